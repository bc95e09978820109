// The proxy handshakes a client runs on a connected socket before its first
// frame. Each reads the proxy's answer exactly to its end, so no byte of the
// daemon's first reply is taken for the proxy's.
#pragma once
#include <cstdint>
#include <string>

// HTTP CONNECT: true when the answer's status is 2xx. The answer is read up to its
// blank line (at most 4095 bytes) and no further.
bool NETProxyHttpConnect(int fd, const std::string& host, uint16_t port);
// SOCKS5 (RFC 1928) offering no authentication and user/password (RFC 1929).
bool NETProxySocks5(int fd, uint32_t ipv4, uint16_t port, const std::string& user, const std::string& password);
// SOCKS4: true when the proxy grants the request (90).
bool NETProxySocks4(int fd, uint32_t ipv4, uint16_t port);
