/*
 * Handles SIGTERM and SIGINT synchronously: BlockStopSignals blocks them in the calling thread,
 * threads created afterwards inherit that mask, and WaitStopSignal takes them with sigwait rather
 * than through a handler. SIGPIPE is ignored.
 */
#include "platform/stop_signal.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace qvplat {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int WaitStopSignal(int timeoutMs) {
  sigset_t set = StopSet();
  if (timeoutMs < 0) {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return sig;
  }
  timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  for (;;) {
    int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig > 0) return sig;
    // EINTR: another signal came in; a shorter wait than asked is harmless here.
    if (errno == EINTR) continue;
    // 0 means the timeout passed with no stop signal.
    return 0;
  }
}

}  // namespace qvplat
