/*
 * Serves the relay over libmicrohttpd, with one thread per connection that reaches Handle through
 * OnRequest. A GET of the service path returns the WSDL for the Host header's host and the bound
 * port. A POST is gathered across callbacks into a per-connection Request, kept within a size
 * bound, parsed as a SOAP Query, passed to the relay's query object and answered with a result or
 * a fault. OnCompleted frees the Request however the exchange ends.
 */
#include "http_host.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvnetctrl/soap_envelope.h"
#include "qvwebquery/soap_request.h"

// Per-connection state of a POST: made on the first callback, filled by later ones, freed by
// OnCompleted.
struct WebQueryHost::Request {
  std::string body;
};

namespace {

// The text is copied into the response, so a temporary may be passed. The local reference is
// dropped once the response is queued; the server keeps its own.
MHD_Result Queue(MHD_Connection* connection, unsigned status, const std::string& text, const char* type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_Result rc = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return rc;
}

const char kXmlType[] = "text/xml; charset=\"UTF-8\"";
// 1 MiB (1048576 bytes): the most room reserved up front from a declared length.
constexpr unsigned long long kReserveMax = 1u << 20;

MHD_Result TooLarge(MHD_Connection* connection) {
  return Queue(connection, MHD_HTTP_CONTENT_TOO_LARGE, SoapBuildFault("SOAP-ENV:Client", "request too large"),
               kXmlType);
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload, size_t* uploadSize, void** state) {
  return static_cast<WebQueryHost*>(cls)->Handle(connection, url, method, upload, uploadSize, state) ? MHD_YES
                                                                                                      : MHD_NO;
}

// Runs when a request ends, completed or not. For a GET the state stays null, so the delete does
// nothing.
void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<WebQueryHost::Request*>(*state);
  *state = nullptr;
}

// The host part of the Host header, for the WSDL's address.
std::string HostOf(MHD_Connection* connection, const std::string& fallback) {
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (!host || !*host) return fallback;
  std::string text = host;
  if (text[0] == '[') return text.substr(0, text.find(']') + 1);  // an IPv6 literal keeps its brackets
  return text.substr(0, text.find(':'));
}

// The HTTP client's IPv4 address (network order) that the daemon judges its logons by.
uint32_t ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // 0 when the address is unknown or is not IPv4.
  if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return 0;
  return reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr.s_addr;
}

}  // namespace

WebQueryHost::~WebQueryHost() { Stop(); }

bool WebQueryHost::Start(const std::string& bindAddress, uint16_t port, std::string* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
    *error = "not an IPv4 address: " + bindAddress;
    return false;
  }
  // Idle connections close after 120 seconds and at most 1000 are served at once. OnCompleted is
  // registered so that each Request is freed.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, port, nullptr, nullptr,
      &OnRequest, this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, nullptr,
      MHD_OPTION_CONNECTION_TIMEOUT, 120u, MHD_OPTION_CONNECTION_LIMIT, 1000u, MHD_OPTION_END);
  if (!daemon) {
    *error = "cannot listen on " + bindAddress + ":" + std::to_string(port);
    return false;
  }
  daemon_ = daemon;
  // With port 0 the system picks the port, so the bound one is read back; the requested port is
  // kept if the query fails.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : port;
  return true;
}

void WebQueryHost::Stop() {
  // A second Stop, or one after a failed Start, does nothing.
  if (!daemon_) return;
  // The relay goes first so that connection threads blocked in a relay call return before the
  // server is stopped.
  relay_.Stop();
  MHD_stop_daemon(static_cast<MHD_Daemon*>(daemon_));
  daemon_ = nullptr;
}

// A POST arrives in several calls: first with a null state, then once for each uploaded chunk,
// then a last time with nothing uploaded, when the document is parsed and relayed.
int WebQueryHost::Handle(void* conn, const char* url, const char* method, const char* upload, size_t* uploadSize,
                         void** state) {
  auto* connection = static_cast<MHD_Connection*>(conn);
  if (std::strcmp(url, kWebQueryPath) != 0) return Queue(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) == 0) {
    // Nothing is read from a GET; its body, if any, is left to the server.
    return Queue(connection, MHD_HTTP_OK, SoapWsdlText(HostOf(connection, "localhost"), port_.load()), kXmlType);
  }
  if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
    return Queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and POST\n", "text/plain");

  auto* request = static_cast<Request*>(*state);
  if (!request) {
    *state = request = new Request;
    // A declared length over the bound is refused before any byte is taken in;
    // room is reserved only up to a modest size, whatever a client declares.
    const char* declared = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // A missing or unreadable length counts as 0, so a body with no declared length is bounded
    // only by the check on each chunk below.
    unsigned long long length = declared ? std::strtoull(declared, nullptr, 10) : 0;
    if (length > SoapMaxRequestBytes()) return TooLarge(connection);
    // E.g. a declared 5000000 bytes, if within the bound, reserves room for only 1048576; the body
    // grows as chunks arrive.
    request->body.reserve(std::min<unsigned long long>(length, kReserveMax));
    return MHD_YES;
  }
  // Setting *uploadSize to 0 tells the server the chunk was taken. The bound counts every byte so
  // far: e.g. 900 kept plus 200 new fails a bound of 1000.
  if (*uploadSize) {
    size_t n = *uploadSize;
    *uploadSize = 0;
    if (request->body.size() + n > SoapMaxRequestBytes()) return TooLarge(connection);
    request->body.append(upload, n);
    return MHD_YES;
  }
  std::string argument, why;
  // A malformed document gets a client fault that carries the parser's reason.
  if (!SoapParseQuery(request->body.data(), request->body.size(), &argument, &why))
    return Queue(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, SoapBuildFault("SOAP-ENV:Client", why), kXmlType);
  // The raw document is let go before the relay call, which may wait on the daemon for a long
  // time.
  request->body = std::string();  // the argument holds what is still needed
  RelayBlock va;
  // The relay is given the client's IPv4 address, 0 if there is none; any result other than
  // kRelayDone becomes a server fault.
  if (query_.Query(argument.data(), argument.size(), &va, ClientAddress(connection)) != kRelayDone)
    return Queue(connection, MHD_HTTP_INTERNAL_SERVER_ERROR,
                 SoapBuildFault("SOAP-ENV:Server", "the relay call failed"), kXmlType);
  return Queue(connection, MHD_HTTP_OK, SoapBuildAnswer(va.Data(), va.Size()), kXmlType);
}
