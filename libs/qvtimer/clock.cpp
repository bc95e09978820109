#include "qvtimer/clock.h"

#include "platform/wall_clock.h"
#include "qvtimer/dates.h"

std::atomic<uint32_t> TIME_TICK{0};
std::atomic<int32_t> YYYYMMDD{0};
std::atomic<int32_t> HHMMSS{0};
std::atomic<int32_t> WEEK{0};
std::atomic<int32_t> TMDays{0};
std::atomic<uint32_t> TMTick{0};
std::atomic<uint32_t> TMSecond{0};
std::atomic<uint32_t> TMMinute{0};

namespace {

std::atomic<int64_t> g_setClock{0};
// What the previous pass saw. Whole seconds and whole minutes are compared, not
// the second-of-minute and minute-of-hour fields: a pass that comes exactly a
// minute (or an hour) after the previous one must still refresh the time and
// count the minute.
int64_t g_lastSecond = -1;
int64_t g_lastMinute = -1;

}  // namespace

void QVTSetClock(int64_t secondsSince1970) { g_setClock.store(secondsSince1970); }

int QVTKeepwatch() {
  int64_t set = g_setClock.load();
  int64_t now = set ? set : qvplat::WallClockSeconds();
  std::tm tm{};
  if (!qvplat::LocalTime(now, &tm)) return 0;

  int year = tm.tm_year + 1900;
  int month = tm.tm_mon + 1;
  TIME_TICK.store(static_cast<uint32_t>(now), std::memory_order_relaxed);
  YYYYMMDD.store(year * 10000 + month * 100 + tm.tm_mday, std::memory_order_relaxed);
  WEEK.store(tm.tm_wday == 0 ? 7 : tm.tm_wday, std::memory_order_relaxed);
  TMDays.store(year * 400 + month * 32 + tm.tm_mday, std::memory_order_relaxed);

  if (now != g_lastSecond) {
    int hhmmss = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
    HHMMSS.store(hhmmss, std::memory_order_relaxed);
    TMTick.store(QVTGetTMTick(year * 10000 + month * 100 + tm.tm_mday, hhmmss), std::memory_order_relaxed);
    g_lastSecond = now;
    TMSecond.fetch_add(1, std::memory_order_relaxed);
  }
  // Local minutes, so that a zone offset of a fraction of an hour is followed too.
  int64_t minute = (now - tm.tm_sec) / 60;
  if (minute != g_lastMinute) {
    g_lastMinute = minute;
    TMMinute.fetch_add(1, std::memory_order_relaxed);
    return 1;
  }
  return 0;
}
