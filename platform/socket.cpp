/*
 * Wraps socket calls for TCP and local-path stream sockets: UniqueFd owns a descriptor and closes
 * it when reset or replaced, the listen functions report which step failed together with errno,
 * and the send and receive helpers retry on EINTR and loop over partial transfers. Connects and
 * accepts take millisecond timeouts built on poll, and the descriptors they return are in blocking
 * mode.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/clock.h"

namespace qvplat {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

ListenResult Failed(ListenResult::Step step) {
  ListenResult r;
  r.failed = step;
  // errno is read here, so Failed must come straight after the failing call.
  r.error = errno;
  return r;
}

}  // namespace

ListenResult TcpListenOn(uint32_t addressHostOrder, uint16_t port, int backlog) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Failed(ListenResult::kSocket);
  // SO_REUSEADDR lets a restarted listener bind the port while old connections linger in
  // TIME_WAIT.
  int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(addressHostOrder);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return Failed(ListenResult::kBind);
  if (::listen(fd.Get(), backlog) != 0) return Failed(ListenResult::kListen);
  ListenResult r;
  r.fd = std::move(fd);
  return r;
}

int MaxListenBacklog() { return SOMAXCONN; }

ListenResult TcpListen(uint16_t port, int backlog) { return TcpListenOn(INADDR_ANY, port, backlog); }

uint16_t LocalPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// One byte is held back for the terminating NUL that FillLocalAddress's memset leaves after the
// path.
size_t LocalPathLimit() { return sizeof(sockaddr_un::sun_path) - 1; }

namespace {

bool FillLocalAddress(const std::string& path, sockaddr_un* addr) {
  if (path.empty() || path.size() > LocalPathLimit()) {
    errno = path.empty() ? EINVAL : ENAMETOOLONG;
    return false;
  }
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

ListenResult LocalListen(const std::string& path, unsigned mode, int backlog) {
  sockaddr_un addr;
  if (!FillLocalAddress(path, &addr)) return Failed(ListenResult::kBind);
  // Missing parent folders are made, reachable by owner and group only.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // Each prefix up to a slash is made in turn; the search starts at index 1, so "/run/app/sock"
    // yields "/run" and then "/run/app", never an empty name. Folders that already exist keep
    // their modes.
    std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0770) != 0 && errno != EEXIST) return Failed(ListenResult::kBind);
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Failed(ListenResult::kSocket);
  struct stat st;
  // Only a socket file is unlinked; any other file at the path stays, and bind then fails.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    // A socket file left by a daemon that died: remove it, unless one still answers.
    if (LocalConnect(path).Valid()) {
      errno = EADDRINUSE;
      return Failed(ListenResult::kBind);
    }
    ::unlink(path.c_str());
  }
  // The mode is set through the umask so the socket never exists with wider rights.
  mode_t old = ::umask(static_cast<mode_t>(~mode & 0777));
  int rc = ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::umask(old);
  if (rc != 0) return Failed(ListenResult::kBind);
  if (::listen(fd.Get(), backlog) != 0) return Failed(ListenResult::kListen);
  ListenResult r;
  r.fd = std::move(fd);
  return r;
}

UniqueFd Accept(int listenFd, int timeoutMs, PeerInfo* peer) {
  // The wait comes first so the timeout bounds the accept; a timeout or error gives an empty
  // UniqueFd.
  if (WaitReadable(listenFd, timeoutMs) != Wait::kReady) return UniqueFd();
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  int fd;
  do {
    fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return UniqueFd();
  if (peer) {
    *peer = PeerInfo();
    if (addr.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
      // ipv4 stays in network byte order, and the text reads its bytes in that order, so it prints
      // as written; peers of other families leave PeerInfo at its defaults.
      peer->ipv4 = in->sin_addr.s_addr;
      const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
      peer->text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                   std::to_string(b[3]);
    }
  }
  return UniqueFd(fd);
}

UniqueFd TcpConnect(const std::string& host, uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
    errno = EHOSTUNREACH;
    return UniqueFd();
  }
  UniqueFd result;
  int lastError = ECONNREFUSED;
  // Addresses are tried in resolver order until one connects, each with the full timeout, so three
  // unreachable ones at 2000 ms can take about 6000 ms.
  for (addrinfo* ai = list; ai && !result.Valid(); ai = ai->ai_next) {
    UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!fd.Valid()) { lastError = errno; continue; }
    int rc = ::connect(fd.Get(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd.Get(), POLLOUT, 0};
      int n;
      do { n = ::poll(&p, 1, timeoutMs); } while (n < 0 && errno == EINTR);
      // If poll times out or fails, soError stays ETIMEDOUT and this address counts as failed.
      int soError = ETIMEDOUT;
      socklen_t len = sizeof(soError);
      if (n == 1) ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len);
      rc = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (rc != 0) { lastError = errno; continue; }
    // Blocking mode is restored, so later reads and writes block as usual.
    int flags = ::fcntl(fd.Get(), F_GETFL);
    ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    result = std::move(fd);
  }
  ::freeaddrinfo(list);
  // errno is set after freeaddrinfo so that call cannot overwrite it.
  if (!result.Valid()) errno = lastError;
  return result;
}

UniqueFd LocalConnect(const std::string& path) {
  sockaddr_un addr;
  if (!FillLocalAddress(path, &addr)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fd;
  int rc;
  do {
    rc = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  // A refused or missing path gives an empty UniqueFd; LocalListen relies on this to tell a live
  // listener from a stale file.
  if (rc != 0) return UniqueFd();
  return fd;
}

Wait WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // The deadline is used only after EINTR: a 1000 ms wait interrupted at 300 ms resumes with 700
  // ms. A negative timeout waits without limit.
  uint64_t deadline = timeoutMs < 0 ? 0 : MonotonicMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    // POLLHUP and POLLERR count as ready, so the next read reports the close or the error;
    // POLLNVAL means the descriptor is not open.
    if (n > 0) return (p.revents & POLLNVAL) ? Wait::kError : Wait::kReady;
    if (n == 0) return Wait::kTimeout;
    if (errno != EINTR) return Wait::kError;
    if (timeoutMs >= 0) {
      uint64_t now = MonotonicMs();
      if (now >= deadline) return Wait::kTimeout;
      timeoutMs = static_cast<int>(deadline - now);
    }
  }
}

long RecvSome(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t got = ::recv(fd, buf, n, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool RecvAll(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    long got = RecvSome(fd, p, n);
    // A close before n bytes arrive fails like an error and leaves buf partly filled.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SendAll(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
    ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (sent == 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool SendAll2(int fd, const void* head, size_t headLength, const void* body, size_t bodyLength) {
  iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(body), bodyLength}};
  iovec* at = parts;
  int count = 2;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = at;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero sent while bytes are pending would loop forever, so it fails; zero with only empty
    // parts left just ends the loop.
    if (sent == 0 && (at[0].iov_len > 0 || (count > 1 && at[1].iov_len > 0))) return false;
    auto left = static_cast<size_t>(sent);
    // Parts sent whole are dropped and the next is trimmed: head 10 and body 20 with 14 sent skip
    // the head and leave the body 4 bytes in, 16 long.
    while (count > 0 && left >= at->iov_len) {
      left -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + left;
      at->iov_len -= left;
    }
  }
  return true;
}

long RecvWaiting(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t got = ::recv(fd, buf, n, MSG_DONTWAIT);
    // Returns at once: -1 with EAGAIN or EWOULDBLOCK when nothing is queued, 0 when the peer has
    // closed.
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool PeerClosed(int fd) {
  char byte;
  for (;;) {
    // Peeking leaves any byte for the next read; data or nothing-yet means open, 0 means an
    // orderly close, and other errors such as a reset count as closed.
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got >= 0) return got == 0;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

bool SetNoDelay(int fd) {
  int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

bool SetTimeouts(int fd, uint32_t ms) { return SetTimeouts(fd, ms, ms); }

bool SetTimeouts(int fd, uint32_t sendMs, uint32_t recvMs) {
  // Milliseconds are split for timeval: 1500 becomes 1 s and 500000 us; 0 means no timeout.
  timeval snd{static_cast<time_t>(sendMs / 1000), static_cast<suseconds_t>((sendMs % 1000) * 1000)};
  timeval rcv{static_cast<time_t>(recvMs / 1000), static_cast<suseconds_t>((recvMs % 1000) * 1000)};
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd)) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv)) == 0;
}

bool ResolveIPv4(const std::string& host, uint32_t* address) {
  if (host.empty()) return false;
  in_addr dotted{};
  // A dotted literal is taken without a lookup, otherwise the first IPv4 answer; both are stored
  // in network byte order.
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    *address = dotted.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return true;
}

void ShutdownBoth(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace qvplat
