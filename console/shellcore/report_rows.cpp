/*
 * Keeps a report table in memory as columns plus rows; each row holds one cell per column in
 * column order and selected, checked and focused flags that States turns into mask bits. Focusing
 * a row through SetFlags, DeleteRow or UserCheckChange goes through SetFocusRow, which clears
 * focus on every other row. The check mode decides how checks made by code and by the user affect
 * other rows, and RowLess gives the sort order by text or by file record.
 */
#include "shellcore/report_rows.h"

int ReportRows::ColumnAlign(int col) const {
  return col >= 0 && col < ColumnCount() ? columns_[col].align : 0;
}

// Each row gets an empty cell at the same index so cells stay aligned with columns; an index past
// the end appends, and a negative one is refused.
int ReportRows::InsertColumn(int index, const std::string& title, int align, int width) {
  if (index < 0) return -1;
  if (index > ColumnCount()) index = ColumnCount();
  columns_.insert(columns_.begin() + index, ReportColumn{title, align, width});
  for (auto& r : rows_) r.cells.insert(r.cells.begin() + index, ReportCell{});
  return index;
}

bool ReportRows::SetColumnTitle(int col, const std::string& title) {
  if (col < 0 || col >= ColumnCount()) return false;
  columns_[col].title = title;
  return true;
}

int ReportRows::InsertRow(int index, const std::string& text, int image) {
  // Column 0 takes the row's text, so a table without columns refuses rows.
  if (index < 0 || ColumnCount() == 0) return -1;
  if (index > RowCount()) index = RowCount();
  ReportRow row;
  row.cells.resize(columns_.size());
  row.cells[0].text = text;
  row.cells[0].image = image;
  rows_.insert(rows_.begin() + index, std::move(row));
  return index;
}

bool ReportRows::DeleteRow(int row, bool selectNext) {
  if (!IsValidRow(row)) return false;
  bool hadFocus = rows_[row].focused;
  rows_.erase(rows_.begin() + row);
  // The row that followed the deleted one now sits at the same index and becomes the only selected
  // row, taking focus only if the deleted row had it; deleting the last row selects nothing.
  if (selectNext && IsValidRow(row)) {
    for (auto& r : rows_) r.selected = false;
    rows_[row].selected = true;
    if (hadFocus) SetFocusRow(row);
  }
  return true;
}

int ReportRows::DeleteRows(uint32_t mask) {
  if (mask & rstate::kAll) {
    int n = RowCount();
    rows_.clear();
    return n;
  }
  int n = 0;
  for (int i = RowCount() - 1; i >= 0; --i) {
    if (InState(i, mask)) {
      rows_.erase(rows_.begin() + i);
      ++n;
    }
  }
  return n;
}

bool ReportRows::SetCellText(int row, int col, const std::string& text) {
  if (!IsValidRow(row) || col < 0 || col >= ColumnCount()) return false;
  std::string& cell = rows_[row].cells[col].text;
  if (!alwaysWrite && cell == text) return false;
  cell = text;
  return true;
}

// The pointer refers into row storage, so inserting or erasing rows or columns can leave it
// dangling.
const std::string* ReportRows::CellText(int row, int col) const {
  if (!IsValidRow(row) || col < 0 || col >= ColumnCount()) return nullptr;
  return &rows_[row].cells[col].text;
}

int ReportRows::CellImage(int row, int col) const {
  if (!IsValidRow(row) || col < 0 || col >= ColumnCount()) return -1;
  return rows_[row].cells[col].image;
}

bool ReportRows::SetCellImage(int row, int col, int image) {
  if (!IsValidRow(row) || col < 0 || col >= ColumnCount()) return false;
  int& cell = rows_[row].cells[col].image;
  if (cell == image) return false;
  cell = image;
  return true;
}

namespace {
// An out-of-range row or column means all of them: row -1 with column 1 touches column 1 of every
// row.
template <typename F>
void EachCell(std::vector<ReportRow>& rows, int ncols, int row, int col, F f) {
  int nrows = static_cast<int>(rows.size());
  for (int r = 0; r < nrows; ++r) {
    if (row >= 0 && row < nrows && r != row) continue;
    for (int c = 0; c < ncols; ++c) {
      if (col >= 0 && col < ncols && c != col) continue;
      f(rows[r].cells[c]);
    }
  }
}
}  // namespace

void ReportRows::SetTextColour(int row, int col, int64_t colour) {
  EachCell(rows_, ColumnCount(), row, col, [&](ReportCell& c) { c.textColour = colour; });
}

void ReportRows::SetBkColour(int row, int col, int64_t colour) {
  EachCell(rows_, ColumnCount(), row, col, [&](ReportCell& c) { c.bkColour = colour; });
}

bool ReportRows::SetData(int row, uint32_t value) {
  if (!IsValidRow(row)) return false;
  rows_[row].data = value;
  return true;
}

bool ReportRows::SetData64(int row, uint64_t value) {
  if (!IsValidRow(row)) return false;
  rows_[row].data64 = value;
  return true;
}

bool ReportRows::SetFileKey(int row, const ReportFileKey& key) {
  if (!IsValidRow(row)) return false;
  rows_[row].file = key;
  return true;
}

uint32_t ReportRows::States(int row) const {
  if (!IsValidRow(row)) return 0;
  const ReportRow& r = rows_[row];
  return (r.selected ? rstate::kSelected : rstate::kUnselected) |
         (r.checked ? rstate::kChecked : rstate::kUnchecked) |
         (r.focused ? rstate::kFocused : rstate::kUnfocused);
}

// Every mask bit must be set, so kSelected|kUnselected matches nothing; kAll matches any valid
// row, and an empty mask matches none.
bool ReportRows::InState(int row, uint32_t mask) const {
  if (mask == 0 || !IsValidRow(row)) return false;
  if (mask & rstate::kAll) return true;
  return (States(row) & mask) == mask;
}

int ReportRows::CountByState(uint32_t mask) const {
  if (mask & rstate::kAll) return RowCount();
  int n = 0;
  for (int i = 0; i < RowCount(); ++i) n += InState(i, mask) ? 1 : 0;
  return n;
}

// A negative start searches from row 0, otherwise from the row after start.
int ReportRows::FindNextByState(uint32_t mask, int start) const {
  for (int i = start < 0 ? 0 : start + 1; i < RowCount(); ++i)
    if (InState(i, mask)) return i;
  return -1;
}

void ReportRows::SetFocusRow(int row) {
  for (int i = 0; i < RowCount(); ++i) rows_[i].focused = (i == row);
}

int ReportRows::FocusedRow() const {
  for (int i = 0; i < RowCount(); ++i)
    if (rows_[i].focused) return i;
  return -1;
}

// Flags apply in order, so kSelected|kUnselected leaves the row unselected.
bool ReportRows::SetFlags(int row, uint32_t flags) {
  if (!IsValidRow(row)) return false;
  ReportRow& r = rows_[row];
  if (flags & rstate::kSelected) r.selected = true;
  if (flags & rstate::kUnselected) r.selected = false;
  if (flags & rstate::kChecked) r.checked = true;
  if (flags & rstate::kUnchecked) r.checked = false;
  if (flags & rstate::kFocused) SetFocusRow(row);
  if (flags & rstate::kUnfocused) r.focused = false;
  return true;
}

int ReportRows::SetStateByMask(uint32_t mask, uint32_t flags) {
  // Matches are gathered before any flags change, so the new states cannot alter which rows match;
  // in single-check mode only the first checked row keeps its check afterwards.
  std::vector<int> hit;
  for (int i = 0; i < RowCount(); ++i)
    if (InState(i, mask)) hit.push_back(i);
  for (int i : hit) SetFlags(i, flags);
  if ((flags & rstate::kChecked) && checkMode == kCheckSingle)
    ApplySingleCheck(FindNextByState(rstate::kChecked, -1));
  return static_cast<int>(hit.size());
}

bool ReportRows::SetCheck(int row, bool check) {
  if (!IsValidRow(row)) return false;
  rows_[row].checked = check;
  if (check && checkMode == kCheckSingle) ApplySingleCheck(row);
  return true;
}

void ReportRows::ApplySingleCheck(int keep) {
  for (int i = 0; i < RowCount(); ++i) rows_[i].checked = (i == keep);
}

// nowChecked is the box's new state. Read-only mode puts back the opposite state and refuses the
// change; an accepted change makes the row the only selected one and focuses it.
bool ReportRows::UserCheckChange(int row, bool nowChecked) {
  if (!IsValidRow(row) || checkMode == kCheckNone) return false;
  if (checkMode == kCheckReadOnly) {
    rows_[row].checked = !nowChecked;
    return false;
  }
  rows_[row].checked = nowChecked;
  if (checkMode == kCheckSingle && nowChecked) ApplySingleCheck(row);
  for (int i = 0; i < RowCount(); ++i) rows_[i].selected = (i == row);
  SetFocusRow(row);
  return true;
}

// A missing cell compares as empty text. Kind order holds in both directions: descending calls
// swap the operands, so RowLess(file, folder, false) with kinds 1 and 0 gets c=1 and returns true,
// keeping the folder ahead.
bool ReportRows::RowLess(int a, int b, int column, bool ascending) const {
  if (a == b || !IsValidRow(a) || !IsValidRow(b)) return false;
  const std::string* ta = CellText(a, column);
  const std::string* tb = CellText(b, column);
  std::string_view va = ta ? std::string_view(*ta) : std::string_view();
  std::string_view vb = tb ? std::string_view(*tb) : std::string_view();
  if (!recordCompare) return ReportTextCompare(va, vb) < 0;
  bool kind = false;
  int c = ReportRecordCompare(rows_[a].file, va, rows_[b].file, vb, column, &kind);
  // The caller swaps the operands when descending; a kind order must survive.
  if (kind && !ascending) return c > 0;
  return c < 0;
}

// Key 0 steps to the next column, wrapping from the last column to 0; keys 1 and 2 move up and
// down, and are refused at the edges with the row unchanged.
bool ReportEditMove(int key, int rows, int columns, int* row, int* col) {
  switch (key) {
    case 0:
      if (columns <= 0) return false;
      *col = (*col + 1) % columns;
      return true;
    case 1:
      if (*row <= 0) return false;
      --*row;
      return true;
    case 2:
      if (*row + 1 >= rows) return false;
      ++*row;
      return true;
    default:
      return false;
  }
}
