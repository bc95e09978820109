// Stream sockets (TCP and AF_UNIX) with poll-based waits. Every socket is
// created close-on-exec; sends never raise SIGPIPE. A socket with a receive
// or send time-out that expires reports failure (EAGAIN is a time-out here,
// never "would block"). All functions are thread-safe on distinct sockets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvplat {

// Owns one file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { int fd = fd_; fd_ = -1; return fd; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Which step of setting up a listener failed, with its errno.
struct ListenResult {
  UniqueFd fd;
  enum Step { kOk, kSocket, kBind, kListen } failed = kOk;
  int error = 0;
};

// The largest listen backlog the system takes (SOMAXCONN): bursts of connects
// queue instead of being turned away.
int MaxListenBacklog();

// Listens on every local IPv4 address (SO_REUSEADDR). Port 0 picks a free port.
ListenResult TcpListen(uint16_t port, int backlog);
// The same on one IPv4 address (host byte order; 0 every local address).
ListenResult TcpListenOn(uint32_t addressHostOrder, uint16_t port, int backlog);
// The port a bound socket listens on (0 on error).
uint16_t LocalPort(int fd);

// Listens on an AF_UNIX stream socket at path, created with the given mode;
// missing parent folders are created (mode 0770).
// An existing socket file at path is removed first when nothing answers on it;
// a path that one answers on fails with EADDRINUSE. Paths over the socket-path
// limit fail with ENAMETOOLONG.
ListenResult LocalListen(const std::string& path, unsigned mode, int backlog);

struct PeerInfo {
  uint32_t ipv4 = 0;   // network byte order as accepted; 0 for local sockets
  std::string text;    // "%d.%d.%d.%d", empty for local sockets
};

// Waits up to timeoutMs (-1: forever) for a connection. Returns the new socket,
// or an empty fd on time-out or error (errno tells which).
UniqueFd Accept(int listenFd, int timeoutMs, PeerInfo* peer);

// Connects to host:port (numeric or resolvable name) within timeoutMs.
UniqueFd TcpConnect(const std::string& host, uint16_t port, int timeoutMs);
UniqueFd LocalConnect(const std::string& path);

enum class Wait { kReady, kTimeout, kError };
Wait WaitReadable(int fd, int timeoutMs);

// Receives at most n bytes once. Returns the count, 0 when the peer closed,
// -1 on error or time-out. EINTR is retried.
long RecvSome(int fd, void* buf, size_t n);
// Receives exactly n bytes; false on error, time-out or a close before n bytes.
bool RecvAll(int fd, void* buf, size_t n);
// Sends all n bytes; false on error or time-out.
bool SendAll(int fd, const void* buf, size_t n);
// Sends head then body in one call (one segment where they fit), without
// copying them together first; false on error or time-out.
bool SendAll2(int fd, const void* head, size_t headLength, const void* body, size_t bodyLength);
// Receives at most n bytes of what has arrived already, without waiting. The
// count, 0 when the peer closed, -1 on error, or -1 with errno EAGAIN when
// nothing is there yet.
long RecvWaiting(int fd, void* buf, size_t n);

// Whether the peer has ended the connection (closed or reset) with nothing
// left unread: no further byte will ever come. Does not wait.
bool PeerClosed(int fd);

bool SetNoDelay(int fd);
// Send and receive time-outs in milliseconds (0: none).
bool SetTimeouts(int fd, uint32_t ms);
bool SetTimeouts(int fd, uint32_t sendMs, uint32_t recvMs);

// The IPv4 address of a dotted address or host name (the first one found), in
// network byte order. False when there is none.
bool ResolveIPv4(const std::string& host, uint32_t* address);
// Wakes any thread blocked on fd (poll, recv, accept) without closing it.
void ShutdownBoth(int fd);

// Largest path an AF_UNIX socket can take (without the terminator).
size_t LocalPathLimit();

}  // namespace qvplat
