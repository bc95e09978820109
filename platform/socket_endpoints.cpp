/*
 * Socket helpers for reading the local or peer IPv4 address of a socket, polling several
 * descriptors at once, and waiting until a socket can take more data or an input descriptor has
 * something to read. Each poll here is retried on EINTR with the full timeout again.
 */
#include "platform/socket_endpoints.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace qvplat {

namespace {

bool IPv4Of(const sockaddr_in& addr, socklen_t len, uint32_t* address) {
  // Sockets of other families, such as IPv6 or local ones, give false rather than a wrong address.
  if (len < sizeof(sockaddr_in) || addr.sin_family != AF_INET) return false;
  *address = addr.sin_addr.s_addr;
  return true;
}

}  // namespace

bool SocketLocalIPv4(int fd, uint32_t* address) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  return IPv4Of(addr, len, address);
}

bool SocketPeerIPv4(int fd, uint32_t* address) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  return IPv4Of(addr, len, address);
}

Wait WaitReadableAny(const int* fds, bool* ready, int count, int timeoutMs) {
  std::vector<pollfd> polls(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    polls[i].fd = fds[i];
    polls[i].events = POLLIN;
    // Flags are cleared first, so on timeout or error every flag reads false; POLLHUP and POLLERR
    // also count as ready so the caller's read sees the close or the error.
    ready[i] = false;
  }
  int n;
  do {
    n = ::poll(polls.data(), polls.size(), timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Wait::kError;
  if (n == 0) return Wait::kTimeout;
  for (int i = 0; i < count; ++i) ready[i] = (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return Wait::kReady;
}

SendWait WaitSendOrInput(int sendFd, int inputFd, int timeoutMs) {
  pollfd polls[2] = {{sendFd, POLLOUT, 0}, {inputFd, POLLIN, 0}};
  int n;
  do {
    n = ::poll(polls, 2, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return SendWait::kError;
  if (n == 0) return SendWait::kTimeout;
  // Input first: an abort must win over more sending.
  if (inputFd >= 0 && (polls[1].revents & (POLLIN | POLLHUP | POLLERR))) return SendWait::kInput;
  // An inputFd of -1 is skipped by poll and by the check above, so only POLLOUT on sendFd decides
  // here.
  if (polls[0].revents & POLLOUT) return SendWait::kSendReady;
  return SendWait::kError;
}

bool SetUrgentInline(int fd) {
  int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof(on)) == 0;
}

long RecvAvailable(int fd, void* buf, size_t n) {
  ssize_t got;
  do {
    got = ::recv(fd, buf, n, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // kRecvWouldBlock tells "nothing yet" apart from a failure; 0 still means the peer closed.
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kRecvWouldBlock : -1;
  return static_cast<long>(got);
}

}  // namespace qvplat
