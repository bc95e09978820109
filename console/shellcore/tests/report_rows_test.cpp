/*
 * Tests ReportRows: state masks, counts and searches over a fixed five-row table, how each check
 * mode answers a user's check, and cell text, images, colours, column insertion, row deletion and
 * edit moves.
 */
#include <gtest/gtest.h>

#include "shellcore/report_rows.h"

namespace {

using namespace rstate;

// Five rows: 0 selected+focused, 1 checked, 2 selected+checked, 3 and 4 plain.
ReportRows FiveRows(int mode = kCheckNormal) {
  // The rows hold texts "0" to "4" in column 0 and data 100 to 104.
  ReportRows rows;
  rows.checkMode = mode;
  rows.InsertColumn(0, "a", 0, 50);
  rows.InsertColumn(1, "b", 0, 50);
  for (int i = 0; i < 5; ++i) rows.SetData(rows.InsertRow(i, std::to_string(i)), 100 + i);
  rows.SetFlags(0, kSelected | kFocused);
  rows.SetFlags(1, kChecked);
  rows.SetFlags(2, kSelected | kChecked);
  return rows;
}

TEST(ReportRows, StateMaskOperations) {
  // For each mask: the number of matching rows, the first match from the start, and the first
  // match after row 1.
  struct Case {
    uint32_t mask;
    int count;
    int firstAfterMinus1;
    int nextAfter1;
  } cases[] = {
      {kAll, 5, 0, 2},
      {kSelected, 2, 0, 2},
      {kUnselected, 3, 1, 3},
      {kChecked, 2, 1, 2},
      {kUnchecked, 3, 0, 3},
      {kFocused, 1, 0, -1},
      {kSelected | kChecked, 1, 2, 2},
      {kUnselected | kUnchecked | kUnfocused, 2, 3, 3},
      {0, 0, -1, -1},
  };
  ReportRows rows = FiveRows();
  for (const Case& c : cases) {
    EXPECT_EQ(rows.CountByState(c.mask), c.count) << c.mask;
    EXPECT_EQ(rows.FindNextByState(c.mask, -1), c.firstAfterMinus1) << c.mask;
    EXPECT_EQ(rows.FindNextByState(c.mask, 1), c.nextAfter1) << c.mask;
  }
  EXPECT_EQ(rows.States(2), kSelected | kChecked | kUnfocused);
  EXPECT_FALSE(rows.InState(9, kAll));
  // Rows 0 and 2 are selected, so both become unselected and checked; with row 1 that makes three
  // checked rows.
  EXPECT_EQ(rows.SetStateByMask(kSelected, kUnselected | kChecked), 2);
  EXPECT_EQ(rows.CountByState(kChecked), 3);
  EXPECT_EQ(rows.CountByState(kSelected), 0);
  // Rows 0 to 2 are removed, so the old row 3 with data 103 is now row 0.
  EXPECT_EQ(rows.DeleteRows(kChecked), 3);
  EXPECT_EQ(rows.Data(0), 103u);
  // The test expects data 0 once no row is left.
  EXPECT_EQ(rows.DeleteRows(kAll), 2);
  EXPECT_EQ(rows.Data(0), 0u);
}

// Before the user checks row 3, rows 1 and 2 are checked and rows 0 and 2 are selected. Normal
// mode adds row 3 and selects only it, single mode leaves row 3 as the only check, and read-only
// mode puts the check back.
TEST(ReportRows, CheckModes) {
  struct Case {
    int mode;
    bool told;
    int checkedAfter;  // rows checked after the user checks row 3
    int selectedAfter;
  } cases[] = {
      {kCheckNone, false, 3, 2},
      {kCheckNormal, true, 3, 1},
      {kCheckSingle, true, 1, 1},
      {kCheckReadOnly, false, 2, 2},
  };
  for (const Case& c : cases) {
    ReportRows rows = FiveRows(c.mode);
    if (c.mode != kCheckNone) {
      EXPECT_EQ(rows.UserCheckChange(3, true), c.told) << c.mode;
    } else {
      rows.SetCheck(3, true);  // no boxes: nothing decides, the row just keeps it
      EXPECT_FALSE(rows.UserCheckChange(3, true));
    }
    EXPECT_EQ(rows.CountByState(kChecked), c.checkedAfter) << c.mode;
    EXPECT_EQ(rows.CountByState(kSelected), c.selectedAfter) << c.mode;
  }
  ReportRows single = FiveRows(kCheckSingle);
  // All five rows match and are checked in turn, then only the first checked row, row 0, keeps its
  // check.
  EXPECT_EQ(single.SetStateByMask(kAll, kChecked), 5);
  EXPECT_EQ(single.FindNextByState(kChecked, -1), 0);
  EXPECT_EQ(single.CountByState(kChecked), 1);
  single.SetCheck(4, true);
  EXPECT_EQ(single.FindNextByState(kChecked, -1), 4);
  EXPECT_EQ(single.CountByState(kChecked), 1);
}

TEST(ReportRows, CellsColoursAndEditMoves) {
  ReportRows rows = FiveRows();
  // Row 1 already holds "1", so without alwaysWrite the write reports no change.
  EXPECT_FALSE(rows.SetCellText(1, 0, "1"));
  rows.alwaysWrite = true;
  EXPECT_TRUE(rows.SetCellText(1, 0, "1"));
  EXPECT_FALSE(rows.SetCellText(1, 5, "x"));
  EXPECT_TRUE(rows.SetCellImage(1, 1, 4));
  EXPECT_FALSE(rows.SetCellImage(1, 1, 4));
  EXPECT_EQ(rows.CellImage(1, 1), 4);
  rows.SetBkColour(-1, 1, 0x00FF00);
  rows.SetTextColour(2, 99, 0xFF);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(rows.Row(r).cells[1].bkColour, 0x00FF00);
    EXPECT_EQ(rows.Row(r).cells[0].bkColour, kDefaultColour);
    EXPECT_EQ(rows.Row(r).cells[0].textColour, r == 2 ? 0xFF : kDefaultColour);
  }
  // Inserting at column 1 moves the old column 1, with its colour, to index 2.
  rows.InsertColumn(1, "mid", 1, 40);
  EXPECT_EQ(rows.Row(0).cells[2].bkColour, 0x00FF00);
  EXPECT_EQ(rows.ColumnAlign(1), 1);
  // Row 1 moves up to index 0 and becomes the selected row.
  EXPECT_TRUE(rows.DeleteRow(0, true));
  EXPECT_EQ(rows.FindNextByState(kSelected, -1), 0);
  // Moves on a grid of 4 rows and 3 columns: column 2 wraps to 0, and moves off the top or bottom
  // row are refused.
  struct Move {
    int key, row, col;
    bool moved;
    int toRow, toCol;
  } moves[] = {{0, 1, 0, true, 1, 1}, {0, 1, 2, true, 1, 0}, {1, 0, 1, false, 0, 1},
               {1, 2, 1, true, 1, 1}, {2, 3, 0, false, 3, 0}, {2, 1, 2, true, 2, 2}};
  for (const Move& m : moves) {
    int r = m.row, c = m.col;
    EXPECT_EQ(ReportEditMove(m.key, 4, 3, &r, &c), m.moved);
    EXPECT_EQ(r, m.toRow);
    EXPECT_EQ(c, m.toCol);
  }
}

}  // namespace
