// The connection pages' forms: how a tagNetConnInfo record shows in the
// network page and the registration page, and what saving them checks. Texts
// are GBK; a refusal names the control that gets the focus.
#pragma once
#include <cstdint>
#include <string>

#include "qvrecords/conn_info.h"

// Controls a refusal focuses.
enum NetcfgControl : int {
  kNetcfgOk = 0,
  kNetcfgTcp = 1015,
  kNetcfgSoap = 1017,
  kNetcfgPipe = 1019,
  kNetcfgPath = 1021,
  kNetcfgProxy = 1008,
  kNetcfgProxyUser = 1010,
  kConncfgUser = 1006,
};

constexpr uint32_t kDefaultTcpPort = 9981;
constexpr uint32_t kDefaultHttpPort = 80;

struct CPGNetcfgForm {
  int transport = 0;  // 0 TCP, 1 SOAP, 2 pipe, 3 local path
  int proxy = 0;      // 0 none, 1 web proxy tunnel, 2 SOCKS5, 3 SOCKS4
  std::string tcpAddress, soapAddress, pipeName, localPath;
  std::string proxyAddress, proxyUser, proxyPassword;
};

struct CPGConncfgForm {
  std::string name, user, password;
};

struct SplitAddress {
  std::string host;
  uint32_t port = 0;  // 0: no usable port (missing number, 0, above 65535, not a number)
};

// "host" or "host:port", the host cut to 63 bytes; a host alone gets defaultPort.
SplitAddress SplitHostPort(const std::string& text, uint32_t defaultPort);
// The host alone when the port is the default or 0, else "host:port".
std::string JoinHostPort(const char* host, uint32_t port, uint32_t defaultPort);

CPGNetcfgForm NetcfgLoad(const tagNetConnInfo& record, bool localPathAllowed);
// Writes the form into the record; the control to focus on a refusal, else 0.
int NetcfgSave(const CPGNetcfgForm& form, bool localPathAllowed, tagNetConnInfo* record);

CPGConncfgForm ConncfgLoad(const tagNetConnInfo& record);
int ConncfgSave(const CPGConncfgForm& form, tagNetConnInfo* record);
