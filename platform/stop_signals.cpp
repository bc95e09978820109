/*
 * Catches SIGTERM and SIGINT with a handler that only sets a flag, which StopSignalled reads;
 * without SA_RESTART, blocking calls they interrupt fail with EINTR.
 */
#include "platform/stop_signals.h"

#include <csignal>

namespace qvplat {

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool StopSignalled() { return g_stop != 0; }

}  // namespace qvplat
