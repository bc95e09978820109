// CUpdateCheck: asks the update server which package versions are current and
// downloads the newer ones into update/ as pending packages (signed and
// labelled for their kind and version, like packages from peers). A new server
// package raises the restart request, which the minute work turns into a
// hand-over to the updater.
//
// The server is settings.ini [update] server_host and server_port (built-in:
// none and 80): without a host nothing is ever contacted. The route goes
// through the HTTP proxy of [update] proxy ("host[:port]", port 80), else of
// the http_proxy (or HTTP_PROXY) environment variable, with CONNECT; else
// straight to the server.
//
// The thread makes one pass at once and then one a minute until every wanted
// package is in place or a restart is requested. Stop is cooperative: the
// run flag is cleared and the socket in use shut down; a thread that misses
// the bounded wait ends on its own with its state kept alive.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/thread.h"

class CUpdateCheck {
 public:
  CUpdateCheck() = default;
  ~CUpdateCheck() { Stop(); }
  CUpdateCheck(const CUpdateCheck&) = delete;
  CUpdateCheck& operator=(const CUpdateCheck&) = delete;

  // Stops a running check first, then starts one for this identity. False
  // when no update server is configured or the thread cannot be started.
  bool Start(const uint8_t (&cards)[8][6], const std::string& base);
  void Stop();
  bool Running() const;

  // Set when a new server package is pending; read by the minute work.
  bool RestartRequested() const { return state_->restart.load(); }
  void ClearRestartRequest() { state_->restart.store(false); }
  // Queries sent so far (tests and status).
  uint32_t Queries() const { return state_->queries.load(); }

  // Shared with the thread, so that a detached thread never outlives it.
  struct State {
    std::atomic<bool> run{false};
    std::atomic<bool> restart{false};
    std::atomic<uint32_t> queries{0};
    std::mutex socketLock;
    int socket = -1;  // the socket in use, shut down by a stop
  };

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<qvplat::Worker> worker_;
};
