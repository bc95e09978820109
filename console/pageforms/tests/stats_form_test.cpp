/*
 * Tests the statistics page helpers: total and per-day transfer cells and their header keys, the
 * date-range helpers, and the table report row.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageforms/stats_form.h"

namespace {

TEST(StatsForm, TotalsSwapColumnsSixAndSevenForDatabaseKinds) {
  tagTotalInfo r{};
  std::strcpy(r.name, "acc");
  r.kind = 2;
  // The day fields in order are the date, 3, 3725 seconds (1:02:05), 20480 bytes (20 K), 4096,
  // 12345 and 7. Kind 1 shows 12,345 then 4,096 B in columns 6 and 7, and kind 5 swaps them and
  // shows both as plain counts.
  r.day = {20261214, 3, 3725, 20480, 4096, 12345, 7};
  EXPECT_EQ(TotalInfoCells(1, r),
            (std::vector<std::string>{"acc", "2026-12-14", "3", "1:02:05", "7", "20 K", "12,345", "4,096 B"}));
  EXPECT_EQ(TotalInfoCells(5, r),
            (std::vector<std::string>{"acc", "2026-12-14", "3", "1:02:05", "7", "20 K", "4,096", "12,345"}));
  EXPECT_EQ(TotalInfoImage(r), 2);
  // Each key is the column index plus one. Page 6 from column 4 and page 5 at column 7 take the
  // "dblist" prefix.
  EXPECT_EQ(TotalInfoHeaderKey(1, 6), "list7");
  EXPECT_EQ(TotalInfoHeaderKey(6, 3), "list4");
  EXPECT_EQ(TotalInfoHeaderKey(6, 4), "dblist5");
  EXPECT_EQ(TotalInfoHeaderKey(5, 7), "dblist8");
}

TEST(StatsForm, TransDaysStopAtTheFirstEmptyDay) {
  std::vector<tagTransDayInfo> days(30);
  std::memset(days.data(), 0, days.size() * sizeof days[0]);
  days[0] = {20261214, 2, 61, 100, 200, 3, 2};
  days[1] = {20261213, 1, 0, 0, 0, 0, 0};
  days[3] = {20261211, 1, 0, 0, 0, 0, 0};
  // The rows stop at days[2], the first day with a zero date, so days[3] is never reached. Row 0
  // shows the sums 3 + 2 and 100 + 200.
  const auto rows = TransInfoRows(days);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"2026-12-14", "2", "0:01:01", "5", "300 B"}));
  EXPECT_EQ(TransInfoHeaderKey(4, 1), "list22");
  EXPECT_EQ(TransInfoHeaderKey(3, 1), "list2");
}

TEST(StatsForm, DatesAndTableRows) {
  EXPECT_EQ(AscendingDates(20261214, 20261201), (std::pair<uint32_t, uint32_t>{20261201, 20261214}));
  EXPECT_EQ(AscendingDates(20261201, 20261214), (std::pair<uint32_t, uint32_t>{20261201, 20261214}));
  // Gives seven days ending on the given date, here crossing the year from 2026-01-02 back to
  // 2025-12-27.
  EXPECT_EQ(LastWeek(20260102), (std::pair<uint32_t, uint32_t>{20251227, 20260102}));
  EXPECT_TRUE(EmptyListFirst(6, 2));
  EXPECT_FALSE(EmptyListFirst(5, 2));
  tagTBRPTInfo t{};
  std::strcpy(t.table, "orders");
  t.count1 = 2;
  t.count2 = 59;
  t.total1 = 1000;
  t.total2 = 20480;
  t.total4 = 1;
  EXPECT_EQ(TableInfoCells(t), (std::vector<std::string>{"orders", "2", "0:00:59", "1,000", "20 K", "0", "1",
                                                         "-------- --:--:--", "-------- --:--:--"}));
}

}  // namespace
