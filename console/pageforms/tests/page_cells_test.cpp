// The cells the operator reads off two pages: the database client's table
// status panel and the remote file page's rows, each with values that differ
// from one another so that a cell showing the wrong field cannot agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "pageforms/fileinfo_form.h"
#include "pageforms/online_form.h"

namespace {

TEST(PageCells, TableStatusCountsEachInItsRow) {
  tagTableInfo t{};
  std::strcpy(t.name, "orders");
  t.peerRows = 9001;
  t.localRows = 8002;
  t.inserted = 1234567;
  t.deleted = 2345;
  t.updated = 34;
  t.bytes = 104857600;
  t.seconds = 3725;
  t.speed = 640;
  t.progress = 507;
  const auto cells = TableStatusCells(t, "");
  const struct {
    size_t row;
    const char* text;
  } cases[] = {{2, "1:02:05"}, {3, "9,001"},       {4, "8,002"},    {5, "1,234,567"}, {6, "2,345"},
               {7, "100 M"},   {8, "640 K/S"},     {9, "27 K/S"},   {10, "5.07 %"},   {11, "34"}};
  for (const auto& c : cases) EXPECT_EQ(cells[c.row], c.text) << "row " << c.row;
}

// Local time is the zone's: the cases run in a zone of their own and give the
// process its zone back.
class InZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadZone_ = tz != nullptr;
    if (hadZone_) zone_ = tz;
  }
  void TearDown() override {
    if (hadZone_)
      ::setenv("TZ", zone_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  static void Use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  bool hadZone_ = false;
  std::string zone_;
};

TEST_F(InZone, FileRowShowsTheWriteTimeInLocalTime) {
  const struct {
    const char* zone;
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {"UTC0", 1709618828u, "2024-03-05 06:07:08"},   // 2024-03-05 06:07:08 UTC
      {"UTC0", 1735689599u, "2024-12-31 23:59:59"},   // the last second of a year
      {"UTC0", 1704067200u, "2024-01-01 00:00:00"},   // the first
      {"<+09>-9", 1709618828u, "2024-03-05 15:07:08"},  // nine hours east
      {"<-05>5", 1704067200u, "2023-12-31 19:00:00"},   // five hours west, the year before
  };
  for (const auto& c : cases) {
    Use(c.zone);
    FileEntry e;
    e.kind = 2;
    e.name = "report.txt";
    e.size = 10;
    e.writeTime = c.seconds;
    EXPECT_EQ(FileEntryCells(e)[2], c.text) << c.zone << " " << c.seconds;
  }
}

}  // namespace
