// The server side's one notion of "now". The daemon's main loop calls
// QVTKeepwatch on every pass; everything else reads the globals below instead
// of asking the system, so that one pass sees one date and time.
// Only QVTKeepwatch writes them (one thread); any thread reads them without a
// lock. All are zero until the first QVTKeepwatch.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> TIME_TICK;  // seconds since 1970
extern std::atomic<int32_t> YYYYMMDD;    // local date, e.g. 20260704
extern std::atomic<int32_t> HHMMSS;      // local time, e.g. 93005 for 09:30:05
extern std::atomic<int32_t> WEEK;        // 1 Monday ... 7 Sunday
extern std::atomic<int32_t> TMDays;      // year * 400 + month * 32 + day: grows with the date
extern std::atomic<uint32_t> TMTick;     // packed local date and time (see dates.h)
extern std::atomic<uint32_t> TMSecond;   // passes on which the time had changed
extern std::atomic<uint32_t> TMMinute;   // passes on which the minute had changed

// Refreshes the globals from the clock. 1 when the minute differs from the one
// the previous call saw (always on the first call), else 0.
int QVTKeepwatch();

// Tests: a non-zero value makes the clock read that many seconds since 1970;
// 0 goes back to the system clock.
void QVTSetClock(int64_t secondsSince1970);
