/*
 * Reads the wall clock in whole seconds and splits a seconds count into local or UTC calendar
 * fields using the reentrant time functions.
 */
#include "platform/wall_clock.h"

#include <ctime>

namespace qvplat {

int64_t WallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool LocalTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

bool UtcTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return gmtime_r(&t, out) != nullptr;
}

}  // namespace qvplat
