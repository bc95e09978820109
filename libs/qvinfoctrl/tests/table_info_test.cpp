/*
 * Tests IQVTableInfo, which adds up per-table transfer reports by day and id. Reports go into
 * memory for the clock copy's date. SaveInfo writes them to a YYYYMMDD.log file of bar-separated
 * CRLF lines, and GetInfo sums day files and today's memory over a date range. The fixture sets
 * the clock copy to 20260310 and points the info path at a temporary folder; LoadInfo then reads
 * existing day files and deletes empty ones. Rows from GetInfo are released through ReleaseInfo,
 * which also nulls the pointer.
 */
#include "qvinfoctrl/table_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../table_info_line.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvtimer/dates.h"
#include "temp_folder.h"

namespace {

// Sets the clock copy as a Monday at the given time.
void SetClockCopy(unsigned long date, unsigned long time = 120000) { QVIIsUpdate(1, date, time); }

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_EQ(QVFReplaceFile(path.c_str(), text.data(), text.size(), 0644), 1);
}

std::string ReadText(const std::string& path) {
  std::string text;
  QVFReadWholeFile(path.c_str(), &text);
  return text;
}

class TableInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockCopy(20260310);
    stats.SetInfoPath("%s", tmp.Path().c_str());
  }
  TempFolder tmp;
  IQVTableInfo stats;
};

TEST_F(TableInfo, ReportsOfOneDayAddUpAndAreWrittenInNameOrder) {
  stats.LoadInfo();
  uint32_t t1 = QVTGetTMTick(20260310, 90000), t2 = QVTGetTMTick(20260310, 100500);
  stats.ReportInfo("Orders", 1, 1, 10, t2, 5, 0, 0, 0);
  // Table names merge regardless of case and keep the first spelling. Counts and seconds add up
  // (1+1=2, 10+20=30), and lastReport stays the later t2 although t1 arrives second.
  stats.ReportInfo("ORDERS", 1, 1, 20, t1, 0x100000000ull, 0, 0, 7);
  stats.ReportInfo("alpha", 1, 1, 1, t1, 0, 0, 0, 0);  // moved nothing
  stats.ReportInfo("beta", 2, 1, 1, t1, 1, 0, 0, 0);
  // Rejected: an empty name, id 0, and names holding ':', '|' or a tab.
  stats.ReportInfo("", 1, 1, 1, t1, 1, 0, 0, 0);
  stats.ReportInfo("t", 0, 1, 1, t1, 1, 0, 0, 0);
  stats.ReportInfo("db:t", 1, 1, 1, t1, 1, 0, 0, 0);
  stats.ReportInfo("a|b", 1, 1, 1, t1, 1, 0, 0, 0);
  stats.ReportInfo("a\tb", 1, 1, 1, t1, 1, 0, 0, 0);
  ASSERT_EQ(stats.SaveInfo(), 1);
  // 64-bit totals are written as high and low 32-bit halves, so 0x100000005 appears as 1|5. Times
  // are six digits with leading zeros, and alpha, which moved nothing, has 000000 as its moving
  // time.
  EXPECT_EQ(ReadText(tmp / "20260310.log"),
            "alpha|1|1|1|090000|000000|0|0|0|0|0|0|0|0\r\n"
            "beta|2|1|1|090000|090000|0|1|0|0|0|0|0|0\r\n"
            "Orders|1|2|30|100500|100500|1|5|0|0|0|0|0|7\r\n");
  tagTBRPTInfo* rows = nullptr;
  // beta belongs to id 2, so id 1 gets two rows.
  ASSERT_EQ(stats.GetInfo(1, 20260310, 20260310, &rows), 2u);
  EXPECT_EQ(qvm::GetField(rows[0].table), "alpha");
  EXPECT_EQ(+rows[0].lastMoved, 0u);
  EXPECT_EQ(qvm::GetField(rows[1].table), "Orders");
  EXPECT_EQ(+rows[1].count1, 2u);
  EXPECT_EQ(+rows[1].total1, 0x100000005ull);
  EXPECT_EQ(+rows[1].lastReport, t2);
  IQVTableInfo::ReleaseInfo(&rows);
  EXPECT_EQ(rows, nullptr);
}

TEST_F(TableInfo, RangesSumEarlierFilesAndTodaysMemory) {
  WriteText(tmp / "20260309.log",
            "Orders|1|3|30|235900|235900|0|10|0|0|0|0|0|0\r\n"
            "Orders|1|1|1|080000|000000|0|5|0|0|0|0|0|0\r\n"  // no moving time: the report time stands in
            "short|1\r\n"
            "bad:name|1|1|1|080000|000000|0|5|0|0|0|0|0|0\r\n"
            "zero|0|1|1|080000|000000|0|5|0|0|0|0|0|0\r\n");
  WriteText(tmp / "20260303.log", "Orders|1|100|0|120000|120000|0|1|0|0|0|0|0|0\r\n");
  WriteText(tmp / "20250101.log", "Orders|1|100|0|120000|120000|0|1|0|0|0|0|0|0\r\n");  // over a year old
  WriteText(tmp / "20260311.log", "Orders|1|100|0|120000|120000|0|1|0|0|0|0|0|0\r\n");  // tomorrow
  WriteText(tmp / "20260305.log", "");
  stats.LoadInfo();
  EXPECT_EQ(QVFIsExist((tmp / "20260305.log").c_str(), 2), 0);  // empty day files are deleted

  stats.ReportInfo("Orders", 1, 1, 5, QVTGetTMTick(20260310, 80000), 1, 0, 0, 0);
  struct Case {
    unsigned long first, last;
    unsigned long rows, count1;
    uint64_t total1;
  };
  // From 20260309: merged lines give count 3+1=4 and total 10+5=15, and today adds 1 and 1, for 5
  // and 16. The 20260311 file lies after the clock date and adds nothing, and a range over a year
  // back returns no rows and a null pointer.
  for (const Case& c : {Case{20260309, 20260310, 1, 5, 16}, Case{20260309, 20260309, 1, 4, 15},
                        Case{20260301, 20260308, 1, 100, 1}, Case{20260310, 20260311, 1, 1, 1},
                        Case{20240101, 20251231, 0, 0, 0}}) {
    tagTBRPTInfo* rows = nullptr;
    ASSERT_EQ(stats.GetInfo(1, c.first, c.last, &rows), c.rows) << c.first;
    if (c.rows) {
      EXPECT_EQ(+rows[0].count1, c.count1) << c.first;
      EXPECT_EQ(+rows[0].total1, c.total1) << c.first;
    } else {
      EXPECT_EQ(rows, nullptr);
    }
    IQVTableInfo::ReleaseInfo(&rows);
  }
  tagTBRPTInfo* rows = nullptr;
  ASSERT_EQ(stats.GetInfo(1, 20260309, 20260309, &rows), 1u);
  // The later moving time of the merged lines wins.
  EXPECT_EQ(+rows[0].lastMoved, QVTGetTMTick(20260309, 235900));
  IQVTableInfo::ReleaseInfo(&rows);

  // Lookup ignores case, and an unknown table gives 0.
  EXPECT_EQ(stats.GetLastAccess(1, "orders"), QVTGetTMTick(20260310, 80000));
  EXPECT_EQ(stats.GetLastAccess(1, "nothing"), 0u);
}

TEST_F(TableInfo, MidnightWritesTheOldDayAndStartsANewList) {
  stats.LoadInfo();
  stats.ReportInfo("T", 1, 1, 1, QVTGetTMTick(20260310, 235959), 1, 0, 0, 0);
  SetClockCopy(20260311, 1);
  // The date has moved on, so SaveInfo writes the old day's list and creates no file for the new
  // day.
  ASSERT_EQ(stats.SaveInfo(), 1);
  EXPECT_NE(ReadText(tmp / "20260310.log"), "");
  EXPECT_EQ(QVFIsExist((tmp / "20260311.log").c_str(), 2), 0);
  tagTBRPTInfo* rows = nullptr;
  EXPECT_EQ(stats.GetInfo(1, 20260311, 20260311, &rows), 0u);
  EXPECT_EQ(stats.GetInfo(1, 20260310, 20260311, &rows), 1u);
  IQVTableInfo::ReleaseInfo(&rows);
  // The last access survives the change of day.
  EXPECT_EQ(stats.GetLastAccess(1, "t"), QVTGetTMTick(20260310, 235959));
}

TEST_F(TableInfo, ClientReportsAddDifferences) {
  stats.LoadInfo();
  tagTableInfo now{}, last{};
  qvm::SetField(now.name, "Stock");
  std::memcpy(&last, &now, sizeof now);
  // Each call adds now minus last and then copies now into last; equal structures and no finish
  // add no row.
  stats.ReportInfo(3, &now, &last, 0);  // unchanged, not finished: nothing
  tagTBRPTInfo* rows = nullptr;
  EXPECT_EQ(stats.GetInfo(3, 20260310, 20260310, &rows), 0u);

  now.seconds = 30;
  now.inserted = 10;
  now.bytes = 4000;
  now.deleted = 2;
  now.updated = 3;
  now.lastAccess = QVTGetTMTick(20260310, 110000);
  stats.ReportInfo(3, &now, &last, 0);
  EXPECT_EQ(std::memcmp(&now, &last, sizeof now), 0);
  now.seconds = 45;
  now.inserted = 12;
  now.updated = 1;  // a new attempt restarted the counter
  now.lastAccess = QVTGetTMTick(20260310, 110500);
  // Counters add their increase, and a counter that fell is added whole. seconds gives 30 + 15 =
  // 45, inserted 10 + 2 = 12, and updated 3 + 1 = 4, because 1 is below the last value 3. A
  // finished call counts one run in count1.
  stats.ReportInfo(3, &now, &last, 1);
  ASSERT_EQ(stats.GetInfo(3, 20260310, 20260310, &rows), 1u);
  EXPECT_EQ(+rows[0].count1, 1u);
  EXPECT_EQ(+rows[0].count2, 45u);
  EXPECT_EQ(+rows[0].total1, 12u);
  EXPECT_EQ(+rows[0].total2, 4000u);
  EXPECT_EQ(+rows[0].total3, 2u);
  EXPECT_EQ(+rows[0].total4, 4u);
  EXPECT_EQ(+rows[0].lastMoved, QVTGetTMTick(20260310, 110500));
  IQVTableInfo::ReleaseInfo(&rows);

  // Finished without any change still counts one run.
  stats.ReportInfo(3, &now, &last, 1);
  ASSERT_EQ(stats.GetInfo(3, 20260310, 20260310, &rows), 1u);
  EXPECT_EQ(+rows[0].count1, 2u);
  EXPECT_EQ(+rows[0].total1, 12u);
  IQVTableInfo::ReleaseInfo(&rows);
}

TEST(TableInfoLine, FormatReadsBack) {
  tagTBRPTInfo n{};
  qvm::SetField(n.table, "Orders");
  n.id = 4;
  n.count1 = 7;
  n.count2 = 0xFFFFFFFF;
  n.lastReport = QVTGetTMTick(20260310, 10203);
  n.lastMoved = QVTGetTMTick(20260310, 10000);
  n.total1 = 0xFFFFFFFFFFFFFFFFull;
  n.total2 = 0x80000000ull;
  n.total4 = 1;
  tagTBRPTInfo back{};
  // The maximum 32-bit and 64-bit values and 0x80000000 must survive the split into halves and the
  // six-digit times.
  ASSERT_TRUE(qvi::ParseTableLine(qvi::FormatTableLine(n), 20260310, &back));
  EXPECT_EQ(std::memcmp(&n, &back, sizeof n), 0);
}

}  // namespace
