// An echo session and a way to start a pool on a free TCP port, shared by the
// protocol tests, the test server and the benchmarks.
#pragma once
#include <cstdint>

#include "platform/socket.h"
#include "qvnetctrl/pool_service.h"
#include "qvnetctrl/srv_ctrl.h"

// Answers command 1 with the request's body.
class EchoSession : public ISRVCommand {
 public:
  const tagCmdEntry* GetCommandTable() override {
    // 2040 is the frame with which a relay names its client, taken as the daemon takes it.
    static const tagCmdEntry table[] = {{0, 1, static_cast<SRVHandler>(&EchoSession::Echo)},
                                        {8, 2040, static_cast<SRVHandler>(&EchoSession::RelayClient)},
                                        {0, 0, nullptr}};
    return table;
  }

 private:
  bool Echo(char* body) { return PostData(body, ReceivedCount()) != 0; }
  bool RelayClient(char*) {
    const uint32_t code = 0;
    const bool replied = PostData(&code, sizeof code) != 0;
    ChainAfresh();
    return replied;
  }
};

// Starts the pool's listeners on a free TCP port (and on the pipe the pool names);
// another process may take the probed port first, so a few ports are tried.
// Returns the port, or 0 with the pool's error text in err (128 bytes).
inline uint16_t StartOnFreePort(IPoolService* pool, char* err) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    qvplat::ListenResult probe = qvplat::TcpListen(0, 1);
    uint32_t port = qvplat::LocalPort(probe.fd.Get());
    probe.fd.Reset();
    pool->IOPolicy(IPoolService::kTcpPort, &port, 0);
    if (pool->Create(err)) return static_cast<uint16_t>(port);
  }
  return 0;
}
