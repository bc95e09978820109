/*
 * Checks the per-day transfer statistics kept in a QVPTransDays array. Records run newest first;
 * the first update on a day inserts a record for the clock's date, and later updates add to it.
 * Tests set the clock to noon UTC of a chosen date and build arrays by hand. They check shifting
 * on date changes, dates ahead of the clock, merging of two arrays and the user-list row for
 * today.
 */
#include "qvplus/trans_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "qvtimer/clock.h"
#include "qvtimer/dates.h"

namespace {

void SetDate(int date) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::tm tm{};
  tm.tm_year = date / 10000 - 1900;
  tm.tm_mon = date / 100 % 100 - 1;
  tm.tm_mday = date % 100;
  tm.tm_hour = 12;
  // For 20260310 the clock becomes 2026-03-10 12:00:00 UTC.
  QVTSetClock(static_cast<int64_t>(timegm(&tm)));
  QVTKeepwatch();
}

class TransStats : public ::testing::Test {
 protected:
  void TearDown() override { QVTSetClock(0); }
  // Zero-initialized for each test; a record with date 0 is empty.
  QVPTransDays days{};
};

TEST_F(TransStats, FirstLogonOfAnEmptyArray) {
  SetDate(20260310);
  QVPRptTranslogin(days);
  EXPECT_EQ(+days[0].date, 20260310u);
  EXPECT_EQ(+days[0].logons, 1u);
  EXPECT_EQ(+days[1].date, 0u);
}

TEST_F(TransStats, CountingImpliesOneLogon) {
  SetDate(20260310);
  // The first update creates today's record, and creating it counts a logon. Record 0 then holds
  // download bytes 5000000000 + 1, upload 7 + 1, download count 3 + 1, upload count 2 + 1, and
  // online seconds 60 + 30 + 10 = 100.
  QVPSetTransInfoDownload(days, 5000000000ull, 3, 60);
  QVPSetTransInfoUpload(days, 7, 2, 30);
  QVPSetTransInfo(days, 1, 1);
  QVPSetTransNum(days, 1, 1);
  QVPRptTransonline(days, 10);
  EXPECT_EQ(+days[0].logons, 1u);
  EXPECT_EQ(+days[0].downloadBytes, 5000000001ull);
  EXPECT_EQ(+days[0].uploadBytes, 8u);
  EXPECT_EQ(+days[0].downloadCount, 4u);
  EXPECT_EQ(+days[0].uploadCount, 3u);
  EXPECT_EQ(+days[0].onlineSeconds, 100u);
  QVPRptTranslogin(days);
  EXPECT_EQ(+days[0].logons, 2u);
}

TEST_F(TransStats, DateChangesShiftTheDays) {
  // 30 consecutive days ending yesterday, then today: every record moves down one and the oldest is lost.
  for (int i = 0; i < 30; ++i) days[i].date = static_cast<uint32_t>(QVTNextDate(20260309, -i));
  // Record 29 is the oldest, so its 99 logons are dropped while record 28's 28 logons move into
  // record 29.
  days[29].logons = 99;
  days[28].logons = 28;
  SetDate(20260310);
  QVPRptTranslogin(days);
  EXPECT_EQ(+days[0].date, 20260310u);
  EXPECT_EQ(+days[1].date, 20260309u);
  EXPECT_EQ(+days[29].date, static_cast<uint32_t>(QVTNextDate(20260309, -28)));
  EXPECT_EQ(+days[29].logons, 28u);

  // A gap of several days inserts one record for the new day, not one per missing day.
  SetDate(20260316);
  // Six days later one new record goes in front, and the 20260310 record keeps its single logon; a
  // second call on the same day adds 5 to the 10 without shifting.
  QVPSetTransInfo(days, 10, 0);
  EXPECT_EQ(+days[0].date, 20260316u);
  EXPECT_EQ(+days[0].downloadBytes, 10u);
  EXPECT_EQ(+days[1].date, 20260310u);
  EXPECT_EQ(+days[1].logons, 1u);
  EXPECT_EQ(+days[2].date, 20260309u);
  QVPSetTransInfo(days, 5, 0);
  EXPECT_EQ(+days[0].downloadBytes, 15u);
  EXPECT_EQ(+days[1].date, 20260310u);
}

TEST_F(TransStats, ClockSetBackKeepsOrderOrStartsAfresh) {
  SetDate(20260310);
  // A few future days stay in front of today.
  days[0].date = 20260320;
  days[1].date = 20260315;
  days[2].date = 20260301;
  // Today goes in date order, behind the later dates 20260320 and 20260315 and ahead of 20260301.
  QVPRptTranslogin(days);
  EXPECT_EQ(+days[0].date, 20260320u);
  EXPECT_EQ(+days[1].date, 20260315u);
  EXPECT_EQ(+days[2].date, 20260310u);
  EXPECT_EQ(+days[3].date, 20260301u);

  // 25 future days: the array is taken as stale.
  QVPTransDays future{};
  // 25 consecutive dates ending 20260401, all after 20260310, are discarded, and the array
  // restarts with today's record alone.
  for (int i = 0; i < 25; ++i) future[i].date = static_cast<uint32_t>(QVTNextDate(20260401, -i));
  QVPRptTranslogin(future);
  EXPECT_EQ(+future[0].date, 20260310u);
  EXPECT_EQ(+future[0].logons, 1u);
  EXPECT_EQ(+future[1].date, 0u);
}

TEST_F(TransStats, MergeInterleavesDays) {
  QVPTransDays group{}, user{};
  // Fields run date, logons, online seconds and download bytes, then three more. User's date-3
  // record adds 2 logons, 5 seconds and 1 byte to group's; date 2 stays, and date 1 is inserted
  // after it.
  group[0] = {3, 1, 0, 10, 0, 0, 0};
  group[1] = {2, 1, 0, 20, 0, 0, 0};
  user[0] = {3, 2, 5, 1, 1, 1, 1};
  user[1] = {1, 1, 0, 7, 0, 0, 0};
  QVPAddTransInfo(group, user);
  EXPECT_EQ(+group[0].date, 3u);
  EXPECT_EQ(+group[0].logons, 3u);
  EXPECT_EQ(+group[0].downloadBytes, 11u);
  EXPECT_EQ(+group[0].onlineSeconds, 5u);
  EXPECT_EQ(+group[1].date, 2u);
  EXPECT_EQ(+group[1].downloadBytes, 20u);
  EXPECT_EQ(+group[2].date, 1u);
  EXPECT_EQ(+group[2].downloadBytes, 7u);
  EXPECT_EQ(+group[3].date, 0u);

  // Into an empty group the user's days arrive as they are.
  QVPTransDays empty{};
  QVPAddTransInfo(empty, user);
  EXPECT_EQ(+empty[0].date, 3u);
  EXPECT_EQ(+empty[1].date, 1u);
}

TEST_F(TransStats, UserListRowShowsOnlyToday) {
  SetDate(20260310);
  tagUserList row{};
  QVPSetTransInfoUpload(days, 9, 1, 0);
  // The row shows only today's record; after the clock moves to 20260311, with no record for that
  // date, both values read 0.
  QVPFillUserListToday(&row, days);
  EXPECT_EQ(+row.todayUploadBytes, 9u);
  EXPECT_EQ(+row.todayLogons, 1u);
  SetDate(20260311);
  QVPFillUserListToday(&row, days);
  EXPECT_EQ(+row.todayUploadBytes, 0u);
  EXPECT_EQ(+row.todayLogons, 0u);
}

}  // namespace
