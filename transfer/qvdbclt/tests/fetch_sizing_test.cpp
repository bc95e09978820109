// Range sizes: the estimate for the first range, then what the replies measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qvdbclt/fetch_sizing.h"

namespace {

std::vector<tagTableStru> Columns(std::initializer_list<std::pair<uint8_t, uint32_t>> kinds) {
  std::vector<tagTableStru> out;
  for (auto [type, length] : kinds) {
    tagTableStru c{};
    c.type = type;
    c.length = length;
    out.push_back(c);
  }
  return out;
}

// A measured size fills the byte budget of its direction, batch class and
// transport: the stamps it spans take at most the budget at the measured bytes
// per stamp, and one stamp more would pass it.
constexpr uint64_t kDownloadBudget = 500000;  // TCP, large batches
constexpr uint64_t kSoapSmallBudget = 10000;  // SOAP, small batches

struct Case {
  const char* name;
  std::vector<tagTableStru> columns;
  DBSizeRules rules;
  unsigned long first;
  uint64_t measuredBytes, measuredStamps;
  uint64_t budget;      // the measured size fills it; 0: the size is held to a bound
  unsigned long later;  // the bound, when budget is 0
};

TEST(FetchSizing, FirstFromEstimateLaterFromMeasure) {
  DBSizeRules mysql;  // download, batch 0, MySQL peer
  DBSizeRules pair = mysql;
  pair.sqlServerPair = true;
  pair.peerKind = 0;
  DBSizeRules oracle = mysql;
  oracle.peerKind = 2;
  DBSizeRules soapSmall = mysql;
  soapSmall.soap = true;
  soapSmall.batch = 2;
  DBSizeRules upload = mysql;
  upload.download = false;
  const Case cases[] = {
      {"narrow rows to a MySQL peer: 100, then the budget", Columns({{3, 4}, {1, 100}}), mysql, 100, 104000, 1000,
       kDownloadBudget, 0},
      {"tiny rows: the budget, within the wide bound", Columns({{3, 4}}), mysql, 100, 4000, 1000, 0, 20000},
      {"one blob: one stamp, then 2 KB rows fill 500 KB", Columns({{3, 4}, {18, 0}}), mysql, 1, 2100 * 10, 10,
       kDownloadBudget, 0},
      {"two large columns: one stamp, then the budget", Columns({{13, 0}, {18, 0}}), mysql, 1, 1000, 10,
       kDownloadBudget, 0},
      {"Oracle peer with a blob stays at one", Columns({{18, 0}}), oracle, 1, 1000, 10, 0, 1},
      {"SQL Server pair: least 20", Columns({{18, 0}}), pair, 20, 1000000, 10, 0, 20},
      {"SOAP small batch", Columns({{1, 100}}), soapSmall, 100, 1000, 1, kSoapSmallBudget, 0},
      {"upload budget, held to the stamp cap", Columns({{1, 1000}}), upload, 200, 100, 1, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DBRangeSizer sizer(c.rules, QVDBEstimateRow(c.columns.data(), c.columns.size()));
    EXPECT_EQ(sizer.CopySize(), c.first);
    sizer.Measure(c.measuredBytes, c.measuredStamps);
    const uint64_t later = sizer.CopySize();
    if (c.budget == 0) {
      EXPECT_EQ(later, c.later);
      continue;
    }
    EXPECT_LE(later * c.measuredBytes, c.budget * c.measuredStamps);
    EXPECT_GT((later + 1) * c.measuredBytes, c.budget * c.measuredStamps);
  }
}

TEST(FetchSizing, DeleteSizes) {
  DBSizeRules mysql;
  auto narrow = Columns({{3, 500}});
  EXPECT_EQ(DBRangeSizer(mysql, QVDBEstimateRow(narrow.data(), 1)).DeleteSize(), 1000u);
  auto wide = Columns({{13, 0}, {18, 0}});
  EXPECT_EQ(DBRangeSizer(mysql, QVDBEstimateRow(wide.data(), 2)).DeleteSize(), 1u);
}

TEST(FetchSizing, AskEndCoversAboutTheRowsAskedFor) {
  // covers: the ask spans rows times the average spacing of the stamps, to
  // within one spacing; otherwise end is where a bound holds it.
  struct AskCase {
    const char* name;
    int64_t from, min, max;
    uint64_t count, rows;
    bool covers;
    int64_t end;
  } cases[] = {
      {"dense stamps", 1, 1, 1000000, 1000000, 5000, true, 0},
      {"every tenth stamp", 100, 1, 10000000, 1000000, 100, true, 0},
      {"wide stamps", INT64_MIN, INT64_MIN, INT64_MAX, 1u << 20, 1, true, 0},
      {"the rest is shorter", 999000, 1, 1000000, 1000000, 5000, false, 1000000},
      {"at the end", 1000000, 1, 1000000, 1000000, 5000, false, 1000000},
      {"no rows known", 5, 1, 1000000, 0, 5000, false, 1000000},
      {"spacing below one: at least from", 1, 1, 100, 1000, 10, false, 1},
      {"the whole 64-bit range", INT64_MIN, INT64_MIN, INT64_MAX, 2, 1, false, -1},
  };
  for (const AskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t end = QVDBAskEnd(c.from, c.min, c.max, c.count, c.rows);
    if (!c.covers) {
      EXPECT_EQ(end, c.end);
      continue;
    }
    const long double spacing = (static_cast<long double>(c.max) - c.min) / c.count;
    const long double span = static_cast<long double>(end) - c.from + 1;
    EXPECT_LE(std::fabs(span - spacing * c.rows), spacing) << "end " << end;
    EXPECT_LE(end, c.max);
  }
}

}  // namespace

