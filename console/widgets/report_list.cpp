/*
 * A table control over ReportRows, which holds the text, states, checks and colours. ReportModel
 * presents those rows with GBK text converted to UTF-8, and ReportProxy sorts them with RowLess.
 * Selection and focus live in rows_: SyncSelection copies them into Qt's selection model, and
 * TakeSelection copies user changes back, with syncing_ stopping the two from feeding each other.
 * Structural changes are wrapped in the model's begin and end calls. A single QLineEdit edits one
 * cell at a time and commits its text as GBK.
 */
#include "conwidgets/report_list.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "concore/text_boundary.h"
#include "conwidgets/lock_header.h"

namespace {

QColor FromColourWord(int64_t c) {
  // The low byte is red, then green, then blue. For example, 0xFF8000 gives red 0, green 128 and
  // blue 255.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

Qt::Alignment AlignOf(int align) {
  // 1 means centred and 2 means right-aligned; any other value means left. Every case is centred
  // vertically.
  switch (align) {
    case 1: return Qt::AlignHCenter | Qt::AlignVCenter;
    case 2: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

class ReportModel : public QAbstractTableModel {
 public:
  // Holds references to the control's rows, images and check box flag, so it always reads their
  // current values.
  ReportModel(ReportRows& rows, const ReportImageList& images, const bool& checkBoxes, QObject* parent)
      : QAbstractTableModel(parent), rows_(rows), images_(images), checkBoxes_(checkBoxes) {}

  // A flat table: valid parents have no children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_.RowCount(); }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : rows_.ColumnCount();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || !rows_.IsValidRow(index.row())) return {};
    const ReportCell& cell = rows_.Row(index.row()).cells[index.column()];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        // The tooltip repeats the full cell text.
        return QString::fromStdString(GbkToUtf8(cell.text));
      case Qt::DecorationRole:
        // An image index outside the list shows no icon.
        if (cell.image >= 0 && cell.image < images_.size()) return images_[cell.image];
        return {};
      case Qt::ForegroundRole:
        // The default colour gives an empty value, so the style's colour is used.
        return cell.textColour == kDefaultColour ? QVariant() : QVariant(FromColourWord(cell.textColour));
      case Qt::BackgroundRole:
        return cell.bkColour == kDefaultColour ? QVariant() : QVariant(FromColourWord(cell.bkColour));
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(AlignOf(rows_.ColumnAlign(index.column())));
      case Qt::CheckStateRole:
        // A box appears only in column 0, and only when check boxes are on and a check mode is
        // set.
        if (!checkBoxes_ || rows_.checkMode == kCheckNone || index.column() != 0) return {};
        return rows_.Row(index.row()).checked ? Qt::Checked : Qt::Unchecked;
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= rows_.ColumnCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(GbkToUtf8(rows_.Column(section).title));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignOf(rows_.ColumnAlign(section)));
    return {};
  }

  // Boxes change through the list's own click rules, never through the delegate.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  // These wrappers expose the protected begin and end calls to the control, which edits rows_
  // between them.
  void BeginRows(int first, int last) { beginInsertRows({}, first, last); }
  void EndRows() { endInsertRows(); }
  void BeginColumns(int first, int last) { beginInsertColumns({}, first, last); }
  void EndColumns() { endInsertColumns(); }
  void BeginRemove(int first, int last) { beginRemoveRows({}, first, last); }
  void EndRemove() { endRemoveRows(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void Changed(int firstRow, int lastRow) {
    // Skipped on an empty table, because an index with column -1 would be invalid.
    if (rows_.RowCount() == 0 || rows_.ColumnCount() == 0) return;
    emit dataChanged(index(firstRow, 0), index(lastRow, rows_.ColumnCount() - 1));
  }
  void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, rows_.ColumnCount() - 1); }

 private:
  ReportRows& rows_;
  const ReportImageList& images_;
  const bool& checkBoxes_;
};

class ReportProxy : public QSortFilterProxyModel {
 public:
  ReportProxy(const ReportRows& rows, QObject* parent) : QSortFilterProxyModel(parent), rows_(rows) {
    // The proxy re-sorts when the source data changes.
    setDynamicSortFilter(true);
  }

 protected:
  bool lessThan(const QModelIndex& l, const QModelIndex& r) const override {
    // lessThan receives source indices, so RowLess compares source rows directly.
    return rows_.RowLess(l.row(), r.row(), l.column(), sortOrder() == Qt::AscendingOrder);
  }

 private:
  const ReportRows& rows_;
};

CReportListCtrl::CReportListCtrl(QWidget* parent) : QTableView(parent) {
  header_ = new CLockHeaderCtrl(this);
  setHorizontalHeader(header_);
  // The model and proxy read the control's own members; the view shows the proxy.
  model_ = new ReportModel(rows_, images_, checkBoxes_, this);
  proxy_ = new ReportProxy(rows_, this);
  proxy_->setSourceModel(model_);
  setModel(proxy_);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  // View sorting is off; header clicks call SortItems instead.
  setSortingEnabled(false);
  header_->setSortIndicatorShown(false);
  connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
    if (headerSortOff_) return;
    // A new column sorts ascending; clicking the same column again reverses the order. For
    // example, clicking column 2 while sorted by column 1 gives ascending, and clicking column 2
    // again gives descending.
    SortItems(column, column != sortColumn_ ? true : !ascending_);
  });
  // User selection changes and moves of the current row both copy back into rows_.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { TakeSelection(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { TakeSelection(); });
  // The editor is a hidden child of the viewport; the event filter handles its keys.
  editor_ = new QLineEdit(viewport());
  editor_->hide();
  editor_->installEventFilter(this);
}

CReportListCtrl::~CReportListCtrl() = default;

void CReportListCtrl::SetRecordCompare(bool on) { rows_.recordCompare = on; }
void CReportListCtrl::SetAlwaysWrite(bool on) { rows_.alwaysWrite = on; }

void CReportListCtrl::SetCheckMode(int mode) {
  rows_.checkMode = mode;
  // Check boxes depend on the mode, so every row is repainted.
  if (rows_.RowCount() > 0) model_->Changed(0, rows_.RowCount() - 1);
}

int CReportListCtrl::SourceRow(const QModelIndex& viewIndex) const {
  // An invalid index maps to -1.
  return viewIndex.isValid() ? proxy_->mapToSource(viewIndex).row() : -1;
}

int CReportListCtrl::ViewRow(int row) const {
  // -1 for an invalid row, or when there are no columns, because index(row, 0) needs a column.
  if (!rows_.IsValidRow(row) || rows_.ColumnCount() == 0) return -1;
  return proxy_->mapFromSource(model_->index(row, 0)).row();
}

int CReportListCtrl::InsertColumn(int index, const std::string& text, int align, int width) {
  // A pending edit is committed before columns shift.
  EndSubItemEdit(true);
  if (index < 0) return -1;
  // An index past the end appends the column.
  int at = index > rows_.ColumnCount() ? rows_.ColumnCount() : index;
  model_->BeginColumns(at, at);
  int got = rows_.InsertColumn(at, text, align, width);
  model_->EndColumns();
  if (got >= 0) {
    setColumnWidth(got, width);
    // The column is widened, if needed, to fit its title.
    FitColumnToTitle(got);
  }
  return got;
}

bool CReportListCtrl::SetColumnText(int column, const std::string& text) {
  if (!rows_.SetColumnTitle(column, text)) return false;
  model_->HeaderChanged();
  FitColumnToTitle(column);
  return true;
}

void CReportListCtrl::FitColumnToTitle(int column) {
  // The pixel widths were chosen for narrower fonts; a title is never cut.
  // A hidden column (width 0) stays hidden.
  const int width = columnWidth(column);
  // A hidden column keeps its zero width.
  if (width <= 0) return;
  const int needed = header_->sectionSizeHint(column);
  if (needed > width) setColumnWidth(column, needed);
}

int CReportListCtrl::InsertItem(int index, const std::string& text) { return InsertItem(index, text, -1); }

int CReportListCtrl::InsertItem(int index, const std::string& text, int image) {
  EndSubItemEdit(true);
  // Rows cannot be added while there are no columns.
  if (index < 0 || rows_.ColumnCount() == 0) return -1;
  // An index past the end appends the row.
  int at = index > rows_.RowCount() ? rows_.RowCount() : index;
  model_->BeginRows(at, at);
  int got = rows_.InsertRow(at, text, image);
  model_->EndRows();
  if (editRow_ >= at) ++editRow_;
  return got;
}

bool CReportListCtrl::DeleteItem(int row, bool selectNext) {
  if (!rows_.IsValidRow(row)) return false;
  // The edit is committed unless it is on the row being deleted.
  EndSubItemEdit(row != editRow_);
  model_->BeginRemove(row, row);
  rows_.DeleteRow(row, selectNext);
  model_->EndRemove();
  SyncSelection();
  return true;
}

int CReportListCtrl::DeleteItems(uint32_t mask) {
  EndSubItemEdit(false);
  setUpdatesEnabled(false);
  // A model reset is used because many rows may go at once; painting is suspended meanwhile.
  model_->BeginReset();
  int n = rows_.DeleteRows(mask);
  model_->EndReset();
  setUpdatesEnabled(true);
  // Selection is copied back to the view after the rows change.
  SyncSelection();
  return n;
}

bool CReportListCtrl::SetCellText(int row, int column, const std::string& text) {
  EndSubItemEdit(true);
  if (rows_.SetCellText(row, column, text)) model_->Changed(row, row);
  return true;
}

std::string CReportListCtrl::GetCellText(int row, int column) const {
  const std::string* t = rows_.CellText(row, column);
  // A missing cell reads as an empty string.
  return t ? *t : std::string();
}

int CReportListCtrl::GetCellImage(int row, int column) const { return rows_.CellImage(row, column); }

void CReportListCtrl::SetCellImage(int row, int column, int image) {
  if (rows_.SetCellImage(row, column, image)) model_->Changed(row, row);
}

bool CReportListCtrl::SetItemData(int row, uint32_t value) { return rows_.SetData(row, value); }
uint32_t CReportListCtrl::GetItemData(int row) const { return rows_.Data(row); }
bool CReportListCtrl::SetItemData64(int row, uint64_t value) { return rows_.SetData64(row, value); }
uint64_t CReportListCtrl::GetItemData64(int row) const { return rows_.Data64(row); }

bool CReportListCtrl::SetItemFileKey(int row, const ReportFileKey& key) {
  if (!rows_.SetFileKey(row, key)) return false;
  model_->Changed(row, row);
  return true;
}

void CReportListCtrl::SetItemTextColor(int row, int column, int64_t colour, bool redraw) {
  rows_.SetTextColour(row, column, colour);
  // With redraw set, every row is repainted.
  if (redraw && rows_.RowCount() > 0) model_->Changed(0, rows_.RowCount() - 1);
}

void CReportListCtrl::SetItemBkColor(int row, int column, int64_t colour, bool redraw) {
  rows_.SetBkColour(row, column, colour);
  if (redraw && rows_.RowCount() > 0) model_->Changed(0, rows_.RowCount() - 1);
}

void CReportListCtrl::SetImageList(const ReportImageList& images) {
  images_ = images;
  // The 16-pixel icon size matches the offset BeginSubItemEdit uses for cells with an image.
  setIconSize(QSize(16, 16));
  if (rows_.RowCount() > 0) model_->Changed(0, rows_.RowCount() - 1);
}

void CReportListCtrl::SetExtendedStyle(uint32_t styles) {
  setShowGrid(styles & kGridLines);
  setSelectionBehavior(styles & kFullRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  // Check boxes are shown only while this style bit is set; the model reads the flag on every
  // paint.
  checkBoxes_ = styles & kCheckBoxes;
  if (rows_.RowCount() > 0) model_->Changed(0, rows_.RowCount() - 1);
}

bool CReportListCtrl::SetItemFlags(int row, uint32_t flags) {
  if (!rows_.SetFlags(row, flags)) return false;
  model_->Changed(row, row);
  // The flags can include selection, so the view's selection is synced afterwards.
  SyncSelection();
  return true;
}

int CReportListCtrl::SetItemsStateByMask(uint32_t mask, uint32_t flags) {
  int n = rows_.SetStateByMask(mask, flags);
  if (rows_.RowCount() > 0) model_->Changed(0, rows_.RowCount() - 1);
  SyncSelection();
  return n;
}

bool CReportListCtrl::SetCheck(int row, bool check) {
  if (!rows_.SetCheck(row, check)) return false;
  // Every row is repainted after a check change.
  model_->Changed(0, rows_.RowCount() - 1);
  return true;
}

void CReportListCtrl::SortItems(int column, bool ascending) {
  // A pending edit is committed before rows move.
  EndSubItemEdit(true);
  // Ignored for a column out of range, or while header sorting is off.
  if (column < 0 || column >= rows_.ColumnCount() || headerSortOff_) return;
  sortColumn_ = column;
  ascending_ = ascending;
  Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
  proxy_->sort(column, order);
  header_->setSortIndicatorShown(true);
  header_->setSortIndicator(column, order);
  // sortDone is emitted only after the proxy has sorted and the indicator shows.
  emit sortDone(column, ascending);
}

bool CReportListCtrl::BeginSubItemEdit(int row, int column) {
  if (!editable_ || !rows_.IsValidRow(row) || column < 0 || column >= rows_.ColumnCount()) return false;
  // Asking for the cell already being edited is a no-op that returns true.
  if (row == editRow_ && column == editColumn_) return true;
  EndSubItemEdit(true);
  editRow_ = row;
  editColumn_ = column;
  // The edited row becomes the only selected row and the focused row.
  rows_.SetStateByMask(rstate::kSelected, rstate::kUnselected);
  rows_.SetFlags(row, rstate::kSelected | rstate::kFocused);
  SyncSelection();
  QModelIndex vi = proxy_->index(ViewRow(row), column);
  scrollTo(vi);
  QRect r = visualRect(vi);
  // The editor is moved 16 pixels right, past the cell's icon, except in column 0.
  if (column != 0 && !images_.isEmpty() && rows_.CellImage(row, column) >= 0) r.setLeft(r.left() + 16);
  editor_->setAlignment(AlignOf(rows_.ColumnAlign(column)));
  editor_->setFont(font());
  editor_->setGeometry(r);
  editor_->setText(QString::fromStdString(GbkToUtf8(GetCellText(row, column))));
  editor_->show();
  // All the text is selected, so typing replaces it.
  editor_->selectAll();
  editor_->setFocus();
  return true;
}

bool CReportListCtrl::EndSubItemEdit(bool commit) {
  if (editRow_ < 0) return false;
  int row = editRow_;
  int column = editColumn_;
  // The edit fields are cleared first, so calls made while finishing see no edit in progress.
  editRow_ = editColumn_ = -1;
  bool changed = false;
  std::string gbk;
  // Text that cannot convert to GBK, or that is unchanged, is dropped without writing.
  if (commit && Utf8ToGbk(editor_->text().toStdString(), &gbk) && gbk != GetCellText(row, column)) {
    bool always = rows_.alwaysWrite;
    // alwaysWrite is forced on for this write and then restored to its earlier value.
    rows_.alwaysWrite = true;
    rows_.SetCellText(row, column, gbk);
    rows_.alwaysWrite = always;
    model_->Changed(row, row);
    changed = true;
  }
  bool hadFocus = editor_->hasFocus();
  editor_->hide();
  // The list takes the focus back only if the editor had it.
  if (hadFocus) setFocus();
  if (changed) emit editCommitted(row, column);
  return changed;
}

void CReportListCtrl::LockHeader(bool lock) { header_->SetLock(lock); }

void CReportListCtrl::SyncSelection() {
  // Stops the selection signals below from calling TakeSelection.
  syncing_ = true;
  QItemSelection sel;
  int last = rows_.ColumnCount() - 1;
  for (int r = 0; r < rows_.RowCount() && last >= 0; ++r) {
    if (!rows_.Row(r).selected) continue;
    int v = ViewRow(r);
    // Each selected row is selected across all its columns.
    sel.select(proxy_->index(v, 0), proxy_->index(v, last));
  }
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  int focus = rows_.FocusedRow();
  // The current row is set with NoUpdate, so the selection just made is kept.
  selectionModel()->setCurrentIndex(focus >= 0 ? proxy_->index(ViewRow(focus), 0) : QModelIndex(),
                                    QItemSelectionModel::NoUpdate);
  syncing_ = false;
}

void CReportListCtrl::TakeSelection() {
  if (syncing_) return;
  // Each row's selected state is read from its view row, and the focus row from the current index.
  for (int r = 0; r < rows_.RowCount(); ++r) rows_.SetSelection(r, selectionModel()->isRowSelected(ViewRow(r), {}));
  rows_.SetFocusRow(SourceRow(currentIndex()));
}

bool CReportListCtrl::OnCheckIndicator(const QModelIndex& viewIndex, const QPoint& pos) {
  QStyleOptionViewItem opt;
  // Computes the style's check-indicator rectangle for the cell, then tests whether the click fell
  // inside it.
  initViewItemOption(&opt);
  opt.rect = visualRect(viewIndex);
  opt.index = viewIndex;
  opt.features |= QStyleOptionViewItem::HasCheckIndicator;
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this).contains(pos);
}

void CReportListCtrl::OnClick(QMouseEvent* e, bool dbl) {
  QModelIndex vi = indexAt(e->position().toPoint());
  int row = SourceRow(vi);
  int column = vi.isValid() ? vi.column() : -1;
  // The check, editing and selection states are read before the base handler changes the
  // selection.
  bool wasChecked = rows_.InState(row, rstate::kChecked);
  bool wasEditing = IsEditing();
  bool selectedAndFocused =
      e->button() == Qt::LeftButton && rows_.InState(row, rstate::kSelected | rstate::kFocused);
  bool onBox = checkBoxes_ && rows_.checkMode != kCheckNone && column == 0 &&
               OnCheckIndicator(vi, e->position().toPoint());
  EndSubItemEdit(true);
  if (dbl)
    QTableView::mouseDoubleClickEvent(e);
  else
    QTableView::mousePressEvent(e);
  if (onBox) {
    // UserCheckChange decides whether the toggle is allowed; only an accepted change repaints and
    // emits checkChanged.
    if (rows_.UserCheckChange(row, !wasChecked)) {
      model_->Changed(0, rows_.RowCount() - 1);
      SyncSelection();
      emit checkChanged(row, static_cast<int>(e->button()));
    }
    return;
  }
  // A left click on a row that was already selected and focused starts editing the clicked cell,
  // unless an edit was just running.
  if (e->button() == Qt::LeftButton && selectedAndFocused && !wasEditing && editable_)
    BeginSubItemEdit(row, column);
}

void CReportListCtrl::mousePressEvent(QMouseEvent* e) { OnClick(e, false); }
void CReportListCtrl::mouseDoubleClickEvent(QMouseEvent* e) { OnClick(e, true); }

void CReportListCtrl::keyPressEvent(QKeyEvent* e) {
  // Boxes change only by mouse.
  if (!IsEditing() && e->key() == Qt::Key_Space) {
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}

bool CReportListCtrl::eventFilter(QObject* watched, QEvent* e) {
  // Only key presses in the editor while an edit is running are handled here.
  if (watched != editor_ || e->type() != QEvent::KeyPress || !IsEditing())
    return QTableView::eventFilter(watched, e);
  auto* k = static_cast<QKeyEvent*>(e);
  int key = -1;
  switch (k->key()) {
    // The move codes passed to ReportEditMove are 0 for Tab, 1 for Up and 2 for Down.
    case Qt::Key_Tab: key = 0; break;
    case Qt::Key_Up: key = 1; break;
    case Qt::Key_Down: key = 2; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: EndSubItemEdit(true); return true;
    case Qt::Key_Escape: EndSubItemEdit(false); return true;
    // Other keys go on to the editor.
    default: return false;
  }
  // Up and Down follow the rows as shown; Tab stays in the row.
  int viewRow = ViewRow(editRow_);
  int column = editColumn_;
  if (ReportEditMove(key, rows_.RowCount(), rows_.ColumnCount(), &viewRow, &column)) {
    // The source row is computed before EndSubItemEdit clears the edit position.
    int row = SourceRow(proxy_->index(viewRow, 0));
    EndSubItemEdit(true);
    BeginSubItemEdit(row, column);
  }
  // Tab, Up and Down are consumed even when no move is possible.
  return true;
}
