// Sets the server side's clock for a test: the qvtimer globals and the copy
// that the schedule checks read, as the daemon's main loop hands them over.
#pragma once
#include <cstdint>
#include <ctime>

#include "qvinfoctrl/schedule_checks.h"
#include "qvtimer/clock.h"

// Local date and time (yyyymmdd, hhmmss).
inline void SetTestClock(int yyyymmdd, int hhmmss) {
  std::tm t{};
  t.tm_year = yyyymmdd / 10000 - 1900;
  t.tm_mon = yyyymmdd / 100 % 100 - 1;
  t.tm_mday = yyyymmdd % 100;
  t.tm_hour = hhmmss / 10000;
  t.tm_min = hhmmss / 100 % 100;
  t.tm_sec = hhmmss % 100;
  t.tm_isdst = -1;
  QVTSetClock(static_cast<int64_t>(std::mktime(&t)));
  QVTKeepwatch();
  QVIIsUpdate(static_cast<unsigned long>(WEEK.load()), static_cast<unsigned long>(YYYYMMDD.load()),
              static_cast<unsigned long>(HHMMSS.load()));
}
