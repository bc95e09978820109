// The addresses at both ends of a TCP socket, and waits on several sockets at
// once (a transfer watches its data and its control connection together).
#pragma once
#include <cstdint>

#include "platform/socket.h"

namespace qvplat {

// The IPv4 address of this end (local) or the other end (peer) of a
// connected socket, network byte order; false when it has none.
bool SocketLocalIPv4(int fd, uint32_t* address);
bool SocketPeerIPv4(int fd, uint32_t* address);

// Waits up to timeoutMs (-1: forever) until one of the sockets can be read
// (or has failed or closed). ready[i] tells which. kTimeout when none.
Wait WaitReadableAny(const int* fds, bool* ready, int count, int timeoutMs);

// Waits up to timeoutMs until sendFd can take more bytes or inputFd (-1: not
// watched) has something to read, has failed or closed.
enum class SendWait { kSendReady, kInput, kTimeout, kError };
SendWait WaitSendOrInput(int sendFd, int inputFd, int timeoutMs);

// Keeps urgent (out-of-band) bytes in the normal stream: some FTP clients send
// the whole "ABOR" line as urgent data, whose last byte would otherwise be
// taken out of the line.
bool SetUrgentInline(int fd);

// Receives what is already waiting, without blocking: the count, 0 when the
// peer closed, kRecvWouldBlock when nothing is waiting, -1 on error.
inline constexpr long kRecvWouldBlock = -2;
long RecvAvailable(int fd, void* buf, size_t n);

}  // namespace qvplat
