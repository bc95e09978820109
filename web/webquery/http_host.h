// The HTTP side of the relay program: a libmicrohttpd server that answers, at the
// address the client's WSDL names (/qorsystem/webquery.WSDL):
//   POST  a SOAP call of "Query": the argument goes through the relay, the answer
//         comes back as the call's result (a malformed call gets a SOAP fault);
//   GET   the WSDL document for this address.
// One thread per HTTP connection; request documents are refused beyond the
// relay's bound before any of them is kept. Non-copyable.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "qvwebquery/relay.h"

constexpr char kWebQueryPath[] = "/qorsystem/webquery.WSDL";

class WebQueryHost {
 public:
  explicit WebQueryHost(CQVWebRelay& relay) : relay_(relay), query_(relay) {}
  ~WebQueryHost();  // Stop
  WebQueryHost(const WebQueryHost&) = delete;
  WebQueryHost& operator=(const WebQueryHost&) = delete;

  // Listens on bindAddress (IPv4 dotted) and port (0: any free port). False with
  // a reason in error.
  bool Start(const std::string& bindAddress, uint16_t port, std::string* error);
  uint16_t Port() const { return port_.load(); }
  // Stops the relay first, so that calls waiting on the daemon end, then the server.
  void Stop();

  // Request handling, reached from the server's callback.
  struct Request;
  int Handle(void* connection, const char* url, const char* method, const char* upload, size_t* uploadSize,
             void** state);

 private:
  CQVWebRelay& relay_;
  QORQuery query_;
  void* daemon_ = nullptr;  // MHD_Daemon*
  // Learnt after the server's threads run (port 0 asks for any free port).
  std::atomic<uint16_t> port_{0};
};
