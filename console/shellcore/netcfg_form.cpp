/*
 * Copies connection settings between tagNetConnInfo's fixed char fields and flag bits and the
 * form's strings. Loading picks one transport (SOAP, then path, then pipe, else TCP) and one proxy
 * (SOCKS5, then SOCKS4, then HTTP) from the flags, and joins each host with its port. Saving
 * splits the addresses, refuses hosts or a proxy user holding '|' or line breaks, and fills a copy
 * of the record. It then checks what the chosen transport and proxy need and writes the copy back
 * only when every check passes.
 */
#include "shellcore/netcfg_form.h"

#include <cstring>

namespace {

// A field copied into its record slot, zeroed over its width.
template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
  // Zeroing first and copying at most N-1 bytes keeps the field NUL-terminated. With N=64, a
  // 70-byte text keeps 63 bytes.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

template <size_t N>
std::string GetText(const char (&field)[N]) {
  // strnlen stops at N, so a field without a NUL still reads no more than its width.
  return std::string(field, strnlen(field, N));
}

// '|' and line breaks would shift the fields of the registrations file.
bool Storable(const std::string& text) { return text.find_first_of("|\r\n") == std::string::npos; }

uint32_t ParsePort(const std::string& digits) {
  // At most five digits keeps v below 100000, so it cannot overflow. "70000" then fails the range
  // check and gives 0.
  if (digits.empty() || digits.size() > 5) return 0;
  uint32_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v <= 65535 ? v : 0;
}

}  // namespace

SplitAddress SplitHostPort(const std::string& text, uint32_t defaultPort) {
  SplitAddress out;
  // Only the host is cut to its field: cutting the whole text first would cut the port.
  size_t colon = text.find(':');
  // With no ':', colon is npos, so the host is the first 63 bytes. "srv:8080" gives "srv" and
  // 8080; "srv:" gives port 0.
  out.host = text.substr(0, colon < 63 ? colon : 63);
  out.port = colon == std::string::npos ? defaultPort : ParsePort(text.substr(colon + 1));
  return out;
}

std::string JoinHostPort(const char* host, uint32_t port, uint32_t defaultPort) {
  if (host == nullptr || *host == '\0') return {};
  if (port == 0 || port == defaultPort) return host;
  return std::string(host) + ":" + std::to_string(port);
}

CPGNetcfgForm NetcfgLoad(const tagNetConnInfo& r, bool localPathAllowed) {
  CPGNetcfgForm f;
  if (r.flags & QV_CONN_SOAP)
    f.transport = 1;
  else if (r.flags & QV_CONN_PATH)
    f.transport = 3;
  else if (r.flags & QV_CONN_PIPE)
    f.transport = 2;
  // A record marked as a local path shows as TCP when local paths are not allowed.
  if (f.transport == 3 && !localPathAllowed) f.transport = 0;
  if (r.flags & QV_PROXY_SOCKS5)
    f.proxy = 2;
  else if (r.flags & QV_PROXY_SOCKS4)
    f.proxy = 3;
  else if (r.flags & QV_PROXY_HTTP)
    f.proxy = 1;
  f.tcpAddress = JoinHostPort(GetText(r.host).c_str(), r.port, kDefaultTcpPort);
  f.soapAddress = JoinHostPort(GetText(r.soapHost).c_str(), r.soapPort, kDefaultHttpPort);
  f.proxyAddress = JoinHostPort(GetText(r.proxyHost).c_str(), r.proxyPort, kDefaultHttpPort);
  f.pipeName = GetText(r.pipeName);
  f.localPath = GetText(r.localPath);
  f.proxyUser = GetText(r.proxyUser);
  f.proxyPassword = GetText(r.proxyPassword);
  return f;
}

int NetcfgSave(const CPGNetcfgForm& f, bool localPathAllowed, tagNetConnInfo* record) {
  // Filled aside: a refusal leaves the record as it was.
  tagNetConnInfo taken = *record;
  tagNetConnInfo* r = &taken;
  SplitAddress tcp = SplitHostPort(f.tcpAddress, kDefaultTcpPort);
  SplitAddress soap = SplitHostPort(f.soapAddress, kDefaultHttpPort);
  SplitAddress proxy = SplitHostPort(f.proxyAddress, kDefaultHttpPort);
  if (!Storable(tcp.host)) return kNetcfgTcp;
  if (!Storable(soap.host)) return kNetcfgSoap;
  if (!Storable(proxy.host)) return kNetcfgProxy;
  if (!Storable(f.proxyUser)) return kNetcfgProxyUser;
  PutText(r->pipeName, f.pipeName);
  PutText(r->proxyUser, f.proxyUser);
  PutText(r->proxyPassword, f.proxyPassword);
  PutText(r->localPath, f.localPath);
  PutText(r->host, tcp.host);
  r->port = tcp.port;
  PutText(r->soapHost, soap.host);
  r->soapPort = soap.port;
  PutText(r->proxyHost, proxy.host);
  r->proxyPort = proxy.port;
  r->flags = 0;
  // A local path without permission, or any transport outside 0..3, reaches default and is refused
  // on the TCP control.
  int transport = f.transport == 3 && !localPathAllowed ? -1 : f.transport;
  switch (transport) {
    case 0:
      // Port 0 is SplitHostPort's unusable port, as from "srv:abc".
      if (tcp.host.empty() || tcp.port == 0) return kNetcfgTcp;
      r->flags = QV_CONN_TCP;
      break;
    case 1:
      if (soap.host.empty() || soap.port == 0) return kNetcfgSoap;
      r->flags = QV_CONN_SOAP;
      break;
    case 2:
      if (f.pipeName.empty()) return kNetcfgPipe;
      r->flags = QV_CONN_PIPE;
      break;
    case 3:
      if (f.localPath.empty()) return kNetcfgPath;
      r->flags = QV_CONN_PATH;
      break;
    default:
      return kNetcfgTcp;
  }
  static const uint32_t kProxyBits[4] = {QV_PROXY_NONE, QV_PROXY_HTTP, QV_PROXY_SOCKS5, QV_PROXY_SOCKS4};
  // A proxy value outside 0..3 counts as none, so kProxyBits is indexed only within its four
  // entries.
  int proxyIndex = f.proxy >= 0 && f.proxy < 4 ? f.proxy : 0;
  r->flags |= kProxyBits[proxyIndex];
  // The proxy address is required only when a proxy is chosen.
  if (proxyIndex != 0 && (proxy.host.empty() || proxy.port == 0)) return kNetcfgProxy;
  *record = taken;
  return kNetcfgOk;
}

CPGConncfgForm ConncfgLoad(const tagNetConnInfo& r) {
  return CPGConncfgForm{GetText(r.name), GetText(r.user), GetText(r.password)};
}

int ConncfgSave(const CPGConncfgForm& f, tagNetConnInfo* r) {
  // This writes into the record itself; its only refusal comes before any write.
  if (!Storable(f.user)) return kConncfgUser;
  PutText(r->name, f.name);
  PutText(r->user, f.user);
  PutText(r->password, f.password);
  return kNetcfgOk;
}
