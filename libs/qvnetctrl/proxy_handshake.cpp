/*
 * Runs the client side of three proxy handshakes on a socket that is already connected: HTTP
 * CONNECT by host name, and SOCKS5 and SOCKS4 by IPv4 address. Each function sends its request,
 * reads the proxy's reply in full, and returns true only when the proxy reports success.
 */
#include "qvnetctrl/proxy_handshake.h"

#include <cstring>
#include <string>

#include "platform/socket.h"

namespace {

bool Send(int fd, const std::string& bytes) { return qvplat::SendAll(fd, bytes.data(), bytes.size()); }

// Writes the port high byte first, so 8080 (0x1F90) goes out as 0x1F and then 0x90.
void PutPort(std::string* out, uint16_t port) {
  out->push_back(static_cast<char>(port >> 8));
  out->push_back(static_cast<char>(port & 0xFF));
}

// Copies the four bytes in the order they sit in memory, so the wire order is whatever byte order
// the caller stored in ipv4.
void PutAddress(std::string* out, uint32_t ipv4) { out->append(reinterpret_cast<const char*>(&ipv4), 4); }

}  // namespace

bool NETProxyHttpConnect(int fd, const std::string& host, uint16_t port) {
  std::string request = "CONNECT " + host + ":" + std::to_string(port) +
                        " HTTP/1.0\r\nUser-Agent: INETClient/0.1\r\n\r\n";
  if (!Send(fd, request)) return false;
  // One byte at a time: what follows the blank line already belongs to the daemon.
  std::string answer;
  // Caps the reply header at 4095 bytes. A reply with no blank line by then fails the check that
  // follows.
  while (answer.size() < 4095) {
    char c;
    if (qvplat::RecvSome(fd, &c, 1) != 1) return false;
    answer.push_back(c);
    if (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  if (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) return false;
  // "HTTP/1.x NNN reason"
  if (answer.compare(0, 5, "HTTP/") != 0) return false;
  size_t space = answer.find(' ');
  // In "HTTP/1.1 200 OK" the space is at index 8, and indexes 9 to 11 give 200, which passes
  // because it starts with 2.
  if (space == std::string::npos || space + 4 > answer.size()) return false;
  return answer[space + 1] == '2' && isdigit(static_cast<unsigned char>(answer[space + 2])) &&
         isdigit(static_cast<unsigned char>(answer[space + 3]));
}

bool NETProxySocks5(int fd, uint32_t ipv4, uint16_t port, const std::string& user, const std::string& password) {
  // Version 5, offering two methods: none (0) and user/password (2).
  if (!Send(fd, std::string("\x05\x02\x00\x02", 4))) return false;
  unsigned char method[2];
  if (!qvplat::RecvAll(fd, method, 2) || method[0] != 5) return false;
  if (method[1] == 2) {
    if (user.size() > 255 || password.size() > 255) return false;
    // Uses sub-negotiation version 1, with each field prefixed by a one-byte length. Success is
    // the reply 1, 0.
    std::string auth(1, '\x01');
    auth.push_back(static_cast<char>(user.size()));
    auth += user;
    auth.push_back(static_cast<char>(password.size()));
    auth += password;
    unsigned char status[2];
    if (!Send(fd, auth) || !qvplat::RecvAll(fd, status, 2) || status[0] != 1 || status[1] != 0) return false;
  } else if (method[1] != 0) {
    return false;
  }
  std::string connect("\x05\x01\x00\x01", 4);
  PutAddress(&connect, ipv4);
  PutPort(&connect, port);
  unsigned char reply[4];
  if (!Send(fd, connect) || !qvplat::RecvAll(fd, reply, 4) || reply[0] != 5 || reply[1] != 0) return false;
  // The bound address that ends the reply has the length its type gives.
  size_t rest;
  // Type 1 is IPv4, 4 is IPv6, and 3 is a name with a length prefix; each is followed by a
  // two-byte port. A 255-byte name needs 257 bytes, which fits in skip.
  switch (reply[3]) {
    case 1: rest = 4 + 2; break;
    case 4: rest = 16 + 2; break;
    case 3: {
      unsigned char len;
      if (!qvplat::RecvAll(fd, &len, 1)) return false;
      rest = len + 2u;
      break;
    }
    default: return false;
  }
  char skip[260];
  return qvplat::RecvAll(fd, skip, rest);
}

bool NETProxySocks4(int fd, uint32_t ipv4, uint16_t port) {
  // Version 4 and command 1 (connect), with the port placed before the address.
  std::string request("\x04\x01", 2);
  PutPort(&request, port);
  PutAddress(&request, ipv4);
  request.push_back('\0');  // empty user id
  unsigned char reply[8];
  if (!Send(fd, request) || !qvplat::RecvAll(fd, reply, 8)) return false;
  // Granted means version 0 and code 90. The other six bytes are ignored.
  return reply[0] == 0 && reply[1] == 90;
}
