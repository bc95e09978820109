// The client end of the frame protocol: one connection to a daemon over TCP
// (directly or through an HTTP CONNECT, SOCKS4 or SOCKS5 proxy), over the local
// socket that stands for the pipe, or through the SOAP relay; one request frame
// and one reply frame per NETCommand. One caller uses an object at a time.
#pragma once
#include <cstdint>
#include <ctime>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/socket.h"
#include "qvmemory/data.h"
#include "qvnetctrl/frame.h"
#include "qvrecords/conn_info.h"

class INETSoap;

class INETClient {
 public:
  explicit INETClient(const tagNetConnInfo* info = nullptr);
  virtual ~INETClient();
  INETClient(const INETClient&) = delete;
  INETClient& operator=(const INETClient&) = delete;

  // A display text of a connection: "PIPE://name", "FILE:path", "SOAP://host[:port]"
  // or "host[:port]" (the port only when it differs from the default). Returns out,
  // which must hold at least 300 bytes.
  static char* GetSrvString(const tagNetConnInfo* info, char* out, unsigned long defaultPort);

  // Opens the transport the record names. dir is the install folder (the SOAP
  // transport writes its WSDL file under it); errText (at least 512 bytes) receives
  // the SOAP path's error text. Non-zero on success.
  int NETConnect(const char* dir, char* errText);
  // Closes whatever is open; non-zero when a socket was open.
  int NETShutdown();
  // Safe from any thread: shuts the socket down without closing it, so that an
  // exchange blocked on it returns at once and fails.
  void NETAbort();
  // The record the next NETConnect uses.
  void SetConnInfo(const tagNetConnInfo& info) { info_ = info; }
  // The receive time-out the next NETConnect gives its socket: the record's,
  // held between 600 and 1800 s (the floor is [network] least_timeout_s).
  uint32_t ReceiveTimeoutMs() const { return TimeoutMs(info_.recvTimeout); }
  // One exchange; the reply's raw length, or 0 on any failure.
  unsigned long NETCommand(unsigned long command, const void* data, unsigned long length, unsigned long minRecv);
  // The same with the request sent raw (compressed length 0): for data that does
  // not compress, such as file pieces, whose deflating would only cost time.
  unsigned long NETCommandRaw(unsigned long command, const void* data, unsigned long length, unsigned long minRecv);
  // The two halves of NETCommandRaw, for a caller that works while the peer
  // answers: NETSendRaw sends the request (over SOAP it only keeps it) and
  // NETReceive reads its reply. Nothing else is exchanged in between; the last
  // reply's body stays readable until NETReceive returns. NETSendRaw is false
  // and NETReceive 0 on any failure.
  bool NETSendRaw(unsigned long command, const void* data, unsigned long length);
  // The first half of NETCommand: the request leaves compressed as NETCommand
  // sends it; NETReceive reads the reply.
  bool NETSend(unsigned long command, const void* data, unsigned long length);
  unsigned long NETReceive(unsigned long minRecv);
  // The last reply's body: at least max(minRecv, raw length) + 1024 bytes, zero past the body.
  char*& GetRecv() { return recv_; }

  bool Connected() const { return fd_.Valid() || soap_ != nullptr; }
  // Wall-clock seconds of construction or of the last NETCommand.
  time_t LastUse() const { return lastUse_; }
  const tagNetConnInfo& Info() const { return info_; }

  // Bytes per millisecond; 0 = no limit. Set by the caller (account speed
  // rules), from any thread.
  std::atomic<uint32_t> recvRateLimit{0};
  std::atomic<uint32_t> sendRateLimit{0};

 private:
  unsigned long Exchange(unsigned long command, const void* data, unsigned long length, unsigned long minRecv,
                         bool compress);
  bool Send(unsigned long command, const void* data, unsigned long length, bool compress);
  bool ConnectTcp();
  bool ConnectLocal();
  unsigned long ReceiveOnSocket(unsigned long minRecv);
  unsigned long ExchangeOnSoap(const tagNetHeader& header, const char* body, unsigned long minRecv);
  // Checks a reply header and puts its body (inflated when compressed) into the reply buffer.
  unsigned long TakeReply(const tagNetHeader& reply, const char* wire, unsigned long minRecv);

  // The socket time-out for a record's value in seconds.
  uint32_t TimeoutMs(uint32_t seconds) const;

  tagNetConnInfo info_{};
  time_t lastUse_;
  qvplat::UniqueFd fd_;
  std::mutex fdLock_;  // fd_ changes against NETAbort from another thread
  uint32_t token_ = 0;
  QVMData reply_;
  QVMData request_;       // the frame sent last; over SOAP it leaves with NETReceive
  bool awaiting_ = false;  // a request went and its reply was not read yet
  char* recv_ = nullptr;
  std::unique_ptr<INETSoap> soap_;
};
