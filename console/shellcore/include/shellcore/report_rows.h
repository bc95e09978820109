// The rows behind a report list: cells, colours, user words, check, selection
// and focus states, the state-mask operations and the check-box rules. The
// widget draws these rows; every decision about them lives here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shellcore/report_compare.h"

namespace rstate {
constexpr uint32_t kAll = 1, kSelected = 2, kUnselected = 4, kChecked = 8, kUnchecked = 16,
                   kFocused = 32, kUnfocused = 64;
}

// Check-box behaviours.
enum ReportCheckMode { kCheckNone = 0, kCheckNormal = 1, kCheckSingle = 2, kCheckReadOnly = 3 };

constexpr int64_t kDefaultColour = -1;  // the system colour of the cell

struct ReportCell {
  std::string text;  // GBK
  int image = -1;
  int64_t textColour = kDefaultColour;
  int64_t bkColour = kDefaultColour;
};

struct ReportRow {
  std::vector<ReportCell> cells;
  uint32_t data = 0;
  uint32_t data2 = 0;
  uint64_t data64 = 0;
  ReportFileKey file;  // what record order compares
  bool selected = false;
  bool checked = false;
  bool focused = false;
};

struct ReportColumn {
  std::string title;
  int align = 0;  // 0 left, 1 centre, 2 right
  int width = 0;
};

class ReportRows {
 public:
  int checkMode = kCheckNormal;
  bool alwaysWrite = false;
  bool recordCompare = false;

  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  bool IsValidRow(int row) const { return row >= 0 && row < RowCount(); }
  const ReportRow& Row(int row) const { return rows_[row]; }
  const ReportColumn& Column(int col) const { return columns_[col]; }
  int ColumnAlign(int col) const;

  // -1 when the index is negative; beyond the end appends.
  int InsertColumn(int index, const std::string& title, int align, int width);
  bool SetColumnTitle(int col, const std::string& title);
  int InsertRow(int index, const std::string& text, int image = -1);
  // selectNext: the row that moves into the place is selected.
  bool DeleteRow(int row, bool selectNext);
  // The rows in the mask's state; returns how many went.
  int DeleteRows(uint32_t mask);

  // True when the text was written (a changed text, or alwaysWrite).
  bool SetCellText(int row, int col, const std::string& text);
  const std::string* CellText(int row, int col) const;
  int CellImage(int row, int col) const;
  bool SetCellImage(int row, int col, int image);  // false: unchanged or outside
  // A row outside the list means every row, a column outside every column.
  void SetTextColour(int row, int col, int64_t colour);
  void SetBkColour(int row, int col, int64_t colour);

  bool SetData(int row, uint32_t value);
  uint32_t Data(int row) const { return IsValidRow(row) ? rows_[row].data : 0; }
  bool SetData64(int row, uint64_t value);
  uint64_t Data64(int row) const { return IsValidRow(row) ? rows_[row].data64 : 0; }
  bool SetFileKey(int row, const ReportFileKey& key);

  uint32_t States(int row) const;
  bool InState(int row, uint32_t mask) const;
  int CountByState(uint32_t mask) const;
  int FindNextByState(uint32_t mask, int start) const;
  // Flags 2 select, 4 deselect, 8 check, 16 uncheck, 32 focus, 64 unfocus, in
  // that order. Checking here is by code: no single-check rule.
  bool SetFlags(int row, uint32_t flags);
  int SetStateByMask(uint32_t mask, uint32_t flags);
  bool SetCheck(int row, bool check);
  int FocusedRow() const;

  // The user's click turned the box of row to nowChecked. Returns true when
  // the owner is told; mode 3 puts the old state back and says nothing.
  bool UserCheckChange(int row, bool nowChecked);
  // The view changed selection or focus.
  void SetSelection(int row, bool selected) {
    if (IsValidRow(row)) rows_[row].selected = selected;
  }
  void SetFocusRow(int row);

  // Ascending sense for the proxy: the result is reversed by the caller in a
  // descending sort, except in record mode where kinds keep their order.
  bool RowLess(int a, int b, int column, bool ascending) const;

 private:
  void ApplySingleCheck(int keep);
  std::vector<ReportColumn> columns_;
  std::vector<ReportRow> rows_;
};

// Where the editor goes for a key while a cell is edited. Returns false when
// it stays. key: 0 Tab, 1 Up, 2 Down.
bool ReportEditMove(int key, int rows, int columns, int* row, int* col);
