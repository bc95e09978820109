// The report list of every console page: a table over ReportRows (rows kept
// in source order; the proxy shows them in the sort order and keeps it while
// pages rewrite cells). Row numbers in this interface are source rows.
// Colours are 0x00BBGGRR words; -1 is the default colour.
#pragma once
#include <QList>
#include <QIcon>
#include <QTableView>
#include <cstdint>
#include <string>

#include "shellcore/report_rows.h"

class CLockHeaderCtrl;
class QLineEdit;
// The model and proxy are held only by pointer, so this header needs their declarations and
// nothing more.
class ReportModel;
class ReportProxy;

using ReportImageList = QList<QIcon>;

// Every row the public members take or return is a row of rows_, in insertion order. ViewRow gives
// the line the proxy shows for it, so a page's indices stay valid when the user sorts.
class CReportListCtrl : public QTableView {
  Q_OBJECT

 public:
  // Extended styles.
  static constexpr uint32_t kGridLines = 0x1, kFullRowSelect = 0x20, kCheckBoxes = 0x4,
                            kInfoTip = 0x400;

  explicit CReportListCtrl(QWidget* parent = nullptr);
  ~CReportListCtrl() override;

  // Options, set before the rows are filled.
  void SetRecordCompare(bool on);
  void SetAlwaysWrite(bool on);
  // headerSortOff_ starts true and editable_ false. These setters only store the flags.
  void SetHeaderSortOff(bool off) { headerSortOff_ = off; }
  void SetEditable(bool on) { editable_ = on; }
  void SetCheckMode(int mode);

  int InsertColumn(int index, const std::string& text, int align, int width);
  bool SetColumnText(int column, const std::string& text);
  int InsertItem(int index, const std::string& text);
  int InsertItem(int index, const std::string& text, int image);
  bool DeleteItem(int row, bool selectNext = false);
  int DeleteItems(uint32_t mask);
  bool SetCellText(int row, int column, const std::string& text);
  std::string GetCellText(int row, int column) const;
  int GetCellImage(int row, int column) const;
  void SetCellImage(int row, int column, int image);
  bool SetItemData(int row, uint32_t value);
  uint32_t GetItemData(int row) const;
  bool SetItemData64(int row, uint64_t value);
  uint64_t GetItemData64(int row) const;
  bool SetItemFileKey(int row, const ReportFileKey& key);
  // The colour is an int64_t, so both -1 (the default colour) and any 0x00BBGGRR word fit. For
  // example, 0x000000FF is pure red.
  void SetItemTextColor(int row, int column, int64_t colour, bool redraw = true);
  void SetItemBkColor(int row, int column, int64_t colour, bool redraw = true);
  void SetImageList(const ReportImageList& images);
  const ReportImageList& GetSmallImageList() const { return images_; }
  void SetExtendedStyle(uint32_t styles);
  // These inline readers ask rows_ directly, so they answer in source rows whatever the sort
  // order.
  bool IsValidItem(int row) const { return rows_.IsValidRow(row); }
  int GetItemCount() const { return rows_.RowCount(); }
  int GetColumnCount() const { return rows_.ColumnCount(); }
  int GetColumnAlign(int column) const { return rows_.ColumnAlign(column); }
  uint32_t GetItemStates(int row) const { return rows_.States(row); }
  bool IsItemInState(int row, uint32_t mask) const { return rows_.InState(row, mask); }
  int CountItemsByState(uint32_t mask) const { return rows_.CountByState(mask); }
  int FindNextItemByState(uint32_t mask, int start = -1) const { return rows_.FindNextByState(mask, start); }
  bool SetItemFlags(int row, uint32_t flags);
  int SetItemsStateByMask(uint32_t mask, uint32_t flags);
  bool SetCheck(int row, bool check);
  // The check mark is the row's rstate::kChecked bit, so CountItemsByState(rstate::kChecked)
  // counts the checked rows.
  bool GetCheck(int row) const { return rows_.InState(row, rstate::kChecked); }
  void SortItems(int column, bool ascending);
  // sortColumn_ starts at -1 and ascending_ at true.
  int GetSortColumn() const { return sortColumn_; }
  bool IsSortAscending() const { return ascending_; }
  bool BeginSubItemEdit(int row, int column);
  bool EndSubItemEdit(bool commit);
  // Editing lasts while editRow_ is 0 or more; editRow_ and editColumn_ both start at -1.
  bool IsEditing() const { return editRow_ >= 0; }
  void LockHeader(bool lock);
  CLockHeaderCtrl* LockHeaderCtrl() const { return header_; }
  QLineEdit* Editor() const { return editor_; }
  // The view row where a source row is shown.
  int ViewRow(int row) const;
  const ReportRows& Rows() const { return rows_; }

 signals:
  void checkChanged(int row, int button);
  void sortDone(int column, bool ascending);
  void editCommitted(int row, int column);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Widens a shown column whose title does not fit in the header font.
  void FitColumnToTitle(int column);
  void OnClick(QMouseEvent* e, bool dbl);
  bool OnCheckIndicator(const QModelIndex& viewIndex, const QPoint& pos);
  void SyncSelection();
  void TakeSelection();
  void RowsChanged(int first, int last);
  // The reverse of ViewRow: from a shown index back to the row of rows_.
  int SourceRow(const QModelIndex& viewIndex) const;

  // rows_ is held by value, so the rows live and die with the list.
  ReportRows rows_;
  ReportModel* model_ = nullptr;
  ReportProxy* proxy_ = nullptr;
  CLockHeaderCtrl* header_ = nullptr;
  QLineEdit* editor_ = nullptr;
  ReportImageList images_;
  bool headerSortOff_ = true;
  bool editable_ = false;
  bool checkBoxes_ = false;
  bool syncing_ = false;
  int editRow_ = -1;
  int editColumn_ = -1;
  int sortColumn_ = -1;
  bool ascending_ = true;
};
