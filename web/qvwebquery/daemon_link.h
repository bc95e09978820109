// The relay's connection to the daemon for one session: opened over TCP to the
// configured host and port, or over the local socket that stands for the pipe;
// carries one request frame and reads one reply frame at a time.
#pragma once
#include <cstddef>

#include "platform/socket.h"
#include "qvwebquery/block_pool.h"
#include "qvwebquery/relay_config.h"

namespace relay {

// The local socket first when the access bits allow it, then TCP; on each the
// first frame names the HTTP client (client: IPv4, network order) that the
// link serves, and a link on which the daemon does not take it is dropped.
// An empty fd when no link could be opened.
qvplat::UniqueFd OpenDaemonLink(const RelayConfig& config, uint32_t client, RelayBlockPool& pool);

// Sends one whole request frame (header and body) and reads the reply frame into
// a block of the pool. False on any send or receive failure, a reply header whose
// lengths do not fit (NETHeaderFits), or no memory.
bool ExchangeFrame(int fd, const char* frame, size_t length, RelayBlockPool& pool, RelayBlock* reply);

}  // namespace relay
