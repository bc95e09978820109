// A TCP listener on one chosen local IPv4 address (the FTP domains bind to the
// address their record names; 0 means every local address).
#pragma once
#include <cstdint>

#include "platform/socket.h"

namespace qvplat {

// Like TcpListen, bound to address (host byte order). Port 0 picks a free port.
ListenResult TcpListenOn(uint32_t address, uint16_t port, int backlog);

// The local IPv4 address of a connected socket, host byte order (0 on error).
uint32_t LocalAddressOf(int fd);

// Waits up to timeoutMs (-1: forever) until one of the sockets can be read.
// ready[i] tells which (ready may be null). kTimeout when none, kError when the
// wait itself failed.
Wait WaitAnyReadable(const int* fds, int count, int timeoutMs, bool* ready);

}  // namespace qvplat
