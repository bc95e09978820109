/*
 * Kills the process with SIGKILL when QV_TEST_CRASH_AT names this step.
 */
#include "platform/crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qvplat {

void CrashPoint(const char* step) {
  const char* wanted = std::getenv("QV_TEST_CRASH_AT");
  if (wanted && step && std::strcmp(wanted, step) == 0) kill(getpid(), SIGKILL);
}

}  // namespace qvplat
