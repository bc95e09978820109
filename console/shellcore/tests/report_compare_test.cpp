/*
 * Tests the sort order of report texts and of rows in file-record mode, by sorting sample lists
 * with the comparators and checking the order that results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shellcore/report_compare.h"
#include "shellcore/report_rows.h"

namespace {

// stable_sort keeps texts that compare equal in their input order.
std::vector<std::string> SortedAscending(std::vector<std::string> v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const std::string& a, const std::string& b) { return ReportTextCompare(a, b) < 0; });
  return v;
}

TEST(ReportCompare, OrdersTextsNumbersFirstBySignThenValue) {
  // Full-width digits are GBK A3B0..A3B9; two GBK names differing only in an
  // ASCII letter's case compare equal, and a trail byte that looks like a
  // letter is never folded.
  const std::string fw12 = "\xA3\xB1\xA3\xB2";  // "12" full width
  const std::string fw3 = "\xA3\xB3";
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"9", "100", "10"}, {"9", "10", "100"}},
      {{"-20", "5", "-10"}, {"-20", "-10", "5"}},
      {{"1.5", "1.25"}, {"1.25", "1.5"}},
      {{"b", "A", "c"}, {"A", "b", "c"}},
      {{"9999", "1,000", "10,001"}, {"1,000", "9999", "10,001"}},
      {{"5%", "40%", "100%"}, {"5%", "40%", "100%"}},
      {{fw12, "5", fw3}, {fw3, "5", fw12}},
      {{"-5", "-20", "0"}, {"-20", "-5", "0"}},
      {{"\xD6\xD0" "b", "\xD6\xD0" "A"}, {"\xD6\xD0" "A", "\xD6\xD0" "b"}},
      {{"\x81" "a", "\x81" "B"}, {"\x81" "B", "\x81" "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SortedAscending(c.in), c.out) << c.in.front();
  EXPECT_EQ(ReportTextCompare("\xB0\xA1" "File", "\xB0\xA1" "fILE"), 0);
  EXPECT_NE(ReportTextCompare("\x81" "a", "\x81" "A"), 0);
}

TEST(ReportCompare, RecordModeKeepsFoldersAheadInBothDirections) {
  ReportRows rows;
  rows.recordCompare = true;
  // Record mode routes RowLess through ReportRecordCompare, so column 1 then means the size key,
  // not the cell text.
  rows.InsertColumn(0, "name", 0, 80);
  rows.InsertColumn(1, "size", 2, 80);
  struct Row {
    const char* name;
    uint32_t kind;
    uint64_t size;
  } data[] = {{"b.txt", 1, 10}, {"dir2", 0, 0}, {"a.txt", 1, 30}, {"dir1", 0, 0}};
  // The dir rows have kind 0 and size 0; the files have kind 1 with sizes 10 and 30.
  for (const Row& r : data) {
    int i = rows.InsertRow(rows.RowCount(), r.name);
    ReportFileKey key;
    key.kind = r.kind;
    key.size = r.size;
    rows.SetFileKey(i, key);
  }
  auto order = [&](int column, bool ascending) {
    std::vector<int> idx{0, 1, 2, 3};
    // A descending sort asks with the operands swapped, as the view's proxy does.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
      return ascending ? rows.RowLess(a, b, column, true) : rows.RowLess(b, a, column, false);
    });
    std::string s;
    // Column 0 holds the name given to InsertRow.
    for (int i : idx) s += std::string(*rows.CellText(i, 0)) + " ";
    return s;
  };
  // Folders stay first in every order. By name, rows sort within their kind. By size, the two
  // folders tie, so stable_sort keeps dir2 before dir1 in both directions, while the files go 10
  // then 30 ascending and 30 then 10 descending.
  EXPECT_EQ(order(0, true), "dir1 dir2 a.txt b.txt ");
  EXPECT_EQ(order(0, false), "dir2 dir1 b.txt a.txt ");
  EXPECT_EQ(order(1, true), "dir2 dir1 b.txt a.txt ");
  EXPECT_EQ(order(1, false), "dir2 dir1 a.txt b.txt ");
}

}  // namespace
