// A loopback TCP port that is free right now, for servers a test starts.
//
// Drawn as testsupport/qvports.py draws them, from 20000 to 31999, below the
// kernel's ephemeral range (32768 and up here): a port from bind(0) comes from
// that range, the one outgoing connections take their local ports from, so
// between the probe and the server's own bind another test's client could
// take it. Both helpers draw from the same range and probe every address the
// servers bind, so C++ and Python tests running side by side meet only on a
// port that was free when each probed it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

inline bool PortBindableEverywhere(int port) {
  for (const in_addr_t host : {INADDR_ANY, INADDR_LOOPBACK}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) return false;
  }
  return true;
}

// 0 when none of 200 draws was free.
inline int FreeLoopbackPort() {
  std::random_device seed;
  std::uniform_int_distribution<int> draw(20000, 31999);
  for (int i = 0; i < 200; ++i) {
    const int port = draw(seed);
    if (PortBindableEverywhere(port)) return port;
  }
  return 0;
}
