/*
 * Drives QVTKeepwatch through QVTSetClock and checks the globals it publishes and how it counts
 * new seconds and minutes. TZ is set to UTC so the local fields match the UTC second constants.
 * One test instead runs the clock probe under faketime, so the real clock crosses a midnight.
 */
#include "qvtimer/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qvtimer/dates.h"

namespace {

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Returns to the system clock so a set time never leaks into later tests.
  void TearDown() override { QVTSetClock(0); }
};

// Seconds since 1970 for Saturday 2026-07-04 09:30:05 UTC.
constexpr int64_t kSat20260704_093005 = 1783157405;

TEST_F(Clock, GlobalsFollowTheSetClock) {
  QVTSetClock(kSat20260704_093005);
  QVTKeepwatch();
  EXPECT_EQ(TIME_TICK.load(), uint32_t(kSat20260704_093005));
  EXPECT_EQ(YYYYMMDD.load(), 20260704);
  EXPECT_EQ(HHMMSS.load(), 93005);
  EXPECT_EQ(WEEK.load(), 6);
  EXPECT_EQ(TMDays.load(), 2026 * 400 + 7 * 32 + 4);
  EXPECT_EQ(TMTick.load(), QVTGetTMTick(20260704, 93005));

  // tm_wday 0 for Sunday must come out as 7.
  QVTSetClock(kSat20260704_093005 + 86400);  // Sunday
  QVTKeepwatch();
  EXPECT_EQ(WEEK.load(), 7);
  QVTSetClock(kSat20260704_093005 + 2 * 86400);  // Monday
  QVTKeepwatch();
  EXPECT_EQ(WEEK.load(), 1);
  EXPECT_GT(TMDays.load(), 2026 * 400 + 7 * 32 + 4);
}

TEST_F(Clock, CountsSecondsAndMinutesOnce) {
  // A second no earlier test used, so this first call settles the counters before they are
  // sampled.
  QVTSetClock(kSat20260704_093005 + 1000);
  QVTKeepwatch();
  uint32_t seconds = TMSecond.load(), minutes = TMMinute.load();
  EXPECT_EQ(QVTKeepwatch(), 0);  // same second
  EXPECT_EQ(TMSecond.load(), seconds);
  EXPECT_EQ(TMMinute.load(), minutes);

  QVTSetClock(kSat20260704_093005 + 1001);  // next second, same minute
  EXPECT_EQ(QVTKeepwatch(), 0);
  EXPECT_EQ(TMSecond.load(), seconds + 1);
  EXPECT_EQ(TMMinute.load(), minutes);
}

TEST_F(Clock, PassesExactlyAMinuteOrAnHourApartStillRefresh) {
  // Same second-of-minute and same minute-of-hour as the previous pass.
  for (int64_t gap : {60, 3600, 86400}) {
    // Each start lies in a new second and minute, so only the call after the gap is measured.
    int64_t start = kSat20260704_093005 + 5000 + gap * 10;
    QVTSetClock(start);
    QVTKeepwatch();
    uint32_t minutes = TMMinute.load();
    QVTSetClock(start + gap);
    EXPECT_EQ(QVTKeepwatch(), 1) << gap;
    EXPECT_EQ(TMMinute.load(), minutes + 1);
    EXPECT_EQ(TIME_TICK.load(), uint32_t(start + gap));
    std::tm tm{};
    QVTGetTM(start + gap, &tm);
    EXPECT_EQ(HHMMSS.load(), tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec) << gap;
    EXPECT_EQ(QVTGetTimeFromTick(TMTick.load()), HHMMSS.load());
  }
}

// Runs the probe under faketime across midnight of a Sunday: the real clock
// functions of the system, not the set clock, drive the globals.
TEST_F(Clock, DayChangeUnderFaketime) {
  if (system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is not installed";
  // Starts two seconds before Monday 2026-07-06 and runs 30 passes 100 ms apart, about three
  // seconds. faketime preloads its library, so the sanitizer's link-order check is turned off.
  std::string cmd = std::string("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 TZ=UTC faketime -f '@2026-07-05 23:59:58' ") +
                    QVT_PROBE + " 30 100";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char line[256];
  bool sawSunday = false, sawMonday = false;
  int firstResult = -1, mondayResult = -1;
  while (fgets(line, sizeof(line), p)) {
    int ret, date, time, week;
    if (std::sscanf(line, "%d %d %d %d", &ret, &date, &time, &week) != 4) continue;
    if (firstResult < 0) firstResult = ret;
    if (date == 20260705) {
      EXPECT_EQ(week, 7);
      sawSunday = true;
    } else if (date == 20260706) {
      EXPECT_EQ(week, 1);
      // The first printed Monday line is the first pass in minute 00:00, which must report a new
      // minute.
      if (!sawMonday) mondayResult = ret;
      sawMonday = true;
    } else {
      ADD_FAILURE() << "unexpected date " << line;
    }
  }
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(firstResult, 1);  // the first pass always reports a new minute
  EXPECT_TRUE(sawSunday);
  EXPECT_TRUE(sawMonday);
  EXPECT_EQ(mondayResult, 1);
}

}  // namespace
