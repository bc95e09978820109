/*
 * Tests the schedule checks, which all read the shared clock copy that QVIIsUpdate sets, so each
 * case sets the copy before calling a check. Period lists give a thread count when a rule's window
 * is open and its interval has passed since the last run. Speed and net-card lists take the first
 * open rule. Windows match a weekday (0 for any) and an inclusive time range. The clock tests
 * check the getters and the changed flag that QVISetUpdate raises and the next QVIIsUpdate returns
 * exactly once.
 */
#include "qvinfoctrl/schedule_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "qvtimer/dates.h"

namespace {

// Turns a YYYYMMDD date and HHMMSS time into the tick form used for last-run times.
unsigned long Tick(unsigned date, unsigned time) { return QVTGetTMTick(static_cast<int>(date), static_cast<int>(time)); }

constexpr unsigned kToday = 20260708;  // a Wednesday

TEST(ScheduleChecks, PeriodGivesThreadsWhenOpenAndDue) {
  tagDataPeriod rules[16] = {};
  // Any weekday, open 08:00:00 to 18:00:00, rerun every 3600 s, 4 threads.
  rules[0] = {0, 80000, 180000, 3600, 4};
  struct Case {
    unsigned now;
    unsigned lastDate, lastTime;
    unsigned long force;
    unsigned long expected;
  } cases[] = {
      {90000, kToday, 84500, 0, 0},       // open but not due: 3600 s have not passed
      {94500, kToday, 84500, 0, 4},       // due exactly
      {90000, 20260707, 235959, 0, 4},    // last run on an earlier day: due at once
      {70000, 20260707, 0, 0, 0},         // window closed
      {70000, 20260707, 0, 1, 4},         // closed, forced: the first rule's threads
      {180000, kToday, 10000, 0, 4},      // the end is included
      {180001, kToday, 10000, 0, 0},
  };
  for (const Case& c : cases) {
    // Wednesday is weekday 3 in the clock copy.
    QVIIsUpdate(3, kToday, c.now);
    EXPECT_EQ(QVICHKPeriod(rules, 16, c.force, Tick(c.lastDate, c.lastTime)), c.expected)
        << "at " << c.now << " last " << c.lastDate << " " << c.lastTime << " force " << c.force;
  }
}

TEST(ScheduleChecks, PeriodClampsThreadsAndHandlesEmptyLists) {
  QVIIsUpdate(3, kToday, 120000);
  unsigned long old = Tick(20260101, 0);
  struct Case {
    uint32_t threads;
    unsigned long expected;
  } cases[] = {{0, 1}, {1, 1}, {32, 32}, {50, 32}, {99, 32}};
  for (const Case& c : cases) {
    tagDataPeriod rule[1] = {{0, 0, 235959, 0, c.threads}};
    EXPECT_EQ(QVICHKPeriod(rule, 1, 0, old), c.expected) << c.threads;
  }
  tagDataPeriod empty[4] = {};
  // With no usable rule, only a forced check runs, and it runs one thread; a null list with count
  // 0 behaves the same.
  EXPECT_EQ(QVICHKPeriod(empty, 4, 1, old), 1u);
  EXPECT_EQ(QVICHKPeriod(empty, 4, 0, old), 0u);
  EXPECT_EQ(QVICHKPeriod(nullptr, 0, 1, old), 1u);
  EXPECT_EQ(QVICHKPeriodTime(empty, 4), 0);
  EXPECT_EQ(QVICHKPeriodTime(empty, 0), 0);

  // A list ends at its first all-zero record: the open rule behind it is not seen.
  tagDataPeriod gap[3] = {{3, 10000, 20000, 0, 2}, {}, {0, 0, 235959, 0, 9}};
  EXPECT_EQ(QVICHKPeriod(gap, 3, 0, old), 0u);
  EXPECT_EQ(QVICHKPeriodTime(gap, 3), 0);
  // With a real rule filling the gap, the open rule at 11:00 to 13:00 is reached.
  gap[1] = {0, 110000, 130000, 0, 5};
  EXPECT_EQ(QVICHKPeriod(gap, 3, 0, old), 5u);
  EXPECT_EQ(QVICHKPeriodTime(gap, 3), 1);
}

TEST(ScheduleChecks, WindowsByWeekdayAndTime) {
  struct Case {
    uint8_t weekday;
    uint32_t start, end;
    unsigned long nowWeekday, nowTime;
    int holds;
  } cases[] = {
      {0, 80000, 180000, 1, 80000, 1},   {0, 80000, 180000, 7, 180000, 1}, {0, 80000, 180000, 7, 75959, 0},
      {3, 0, 235959, 3, 120000, 1},      {3, 0, 235959, 4, 120000, 0},     {7, 0, 235959, 7, 0, 1},
      {0, 220000, 60000, 3, 230000, 0},  {0, 220000, 60000, 3, 50000, 0},  // never crosses midnight
      {0, 220000, 60000, 3, 220000, 0},
  };
  for (const Case& c : cases) {
    QVIIsUpdate(c.nowWeekday, kToday, c.nowTime);
    tagDataPeriod period[1] = {{c.weekday, c.start, c.end, 0, 3}};
    EXPECT_EQ(QVICHKPeriodTime(period, 1), c.holds) << int(c.weekday) << " " << c.start << "-" << c.end << " at "
                                                    << c.nowWeekday << " " << c.nowTime;
    // On a match, QVICHKSpeed puts the last field (20) in down and the one before it (10) in up;
    // when nothing matches, both are set to 0.
    tagNetSpeed speed[1] = {{0, c.weekday, c.start, c.end, 10, 20}};
    unsigned long down = 99, up = 99;
    EXPECT_EQ(QVICHKSpeed(speed, 1, &down, &up), c.holds);
    EXPECT_EQ(down, c.holds ? 20u : 0u);
    EXPECT_EQ(up, c.holds ? 10u : 0u);
  }
}

TEST(ScheduleChecks, SpeedTakesTheFirstOpenRule) {
  tagNetSpeed rules[64] = {};
  rules[0] = {0, 1, 0, 235959, 1, 2};         // Mondays only
  rules[1] = {0, 0, 90000, 100000, 30, 40};   // every day 9 to 10
  rules[2] = {0, 0, 0, 235959, 50, 60};       // every day
  unsigned long down = 0, up = 0;
  // On Wednesday at 09:30, the Monday rule fails and the 9-to-10 rule is the first that holds.
  QVIIsUpdate(3, kToday, 93000);
  EXPECT_EQ(QVICHKSpeed(rules, 64, &down, &up), 1);
  EXPECT_EQ(down, 40u);
  EXPECT_EQ(up, 30u);
  QVIIsUpdate(1, kToday, 93000);
  EXPECT_EQ(QVICHKSpeed(rules, 64, &down, &up), 1);
  EXPECT_EQ(down, 2u);
  EXPECT_EQ(up, 1u);
  QVIIsUpdate(3, kToday, 120000);
  EXPECT_EQ(QVICHKSpeed(rules, 2, &down, &up), 0);  // the every-day rule is beyond count
  EXPECT_EQ(down, 0u);
  EXPECT_EQ(up, 0u);
}

TEST(ScheduleChecks, NetcardNeedsAnOpenRuleNamingALocalCard) {
  // The local cards, up to 8 addresses of 6 bytes each, with unused slots left zero.
  unsigned char cards[8][6] = {};
  unsigned char first[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  unsigned char second[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(cards[0], first, 6);
  std::memcpy(cards[1], second, 6);
  tagNetcardAccess rules[64] = {};
  rules[0] = {0, 80000, 180000, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  struct Case {
    unsigned long time;
    int def;
    int expected;
  } cases[] = {{120000, 0, 1}, {120000, 1, 1}, {200000, 0, 0}, {200000, 1, 1}};
  for (const Case& c : cases) {
    QVIIsUpdate(3, kToday, c.time);
    EXPECT_EQ(QVICHKNetcard(cards, rules, 64, c.def), c.expected) << c.time << " default " << c.def;
  }
  // An open rule for another card gives the default.
  rules[0].card[5] = 0x5F;
  QVIIsUpdate(3, kToday, 120000);
  EXPECT_EQ(QVICHKNetcard(cards, rules, 64, 0), 0);
}

TEST(ClockHandOff, CopyAndChangedFlag) {
  QVIIsUpdate(5, 20260710, 93005);
  EXPECT_EQ(QVIClockWeekday(), 5u);
  EXPECT_EQ(QVIClockDate(), 20260710u);
  EXPECT_EQ(QVIClockTime(), 93005u);
  // 09:30:05 gives 9*3600 + 30*60 + 5 = 34205 seconds.
  EXPECT_EQ(QVIClockSeconds(), 9u * 3600 + 30 * 60 + 5);
  QVISetUpdate(1);
  EXPECT_EQ(QVIIsUpdate(5, 20260710, 93006), 1u);
  EXPECT_EQ(QVIIsUpdate(5, 20260710, 93007), 0u);
}

// A flag raised while the daemon collects it must never be lost: each raise is
// answered by exactly one collection.
TEST(ClockHandOff, ChangedFlagIsNeverLostUnderRaces) {
  std::atomic<int> collected{0};
  std::atomic<bool> stop{false};
  std::thread collector([&] {
    while (!stop.load()) collected += static_cast<int>(QVIIsUpdate(3, kToday, 120000));
  });
  constexpr int kRaises = 20000;
  bool lost = false;
  for (int i = 1; i <= kRaises && !lost; ++i) {
    QVISetUpdate(1);
    // Each raise must be collected within 10 s before the next one; a missed raise stops the loop
    // as lost.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (collected.load() < i)
      if (std::chrono::steady_clock::now() > deadline) {
        lost = true;
        break;
      }
  }
  stop = true;
  collector.join();
  EXPECT_FALSE(lost);
  EXPECT_EQ(collected.load(), kRaises);
}

}  // namespace
