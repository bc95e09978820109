/*
 * Helpers shared by the console pages: making report lists and filling their headers and rows in
 * place, flat buttons, account combo boxes and GBK conversion of entered text.
 */
#include "conpages/page_lists.h"

#include <QComboBox>
#include <QHeaderView>

#include "concore/text_boundary.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

CReportListCtrl* MakePageList(QWidget* parent) {
  auto* list = new CReportListCtrl(parent);
  // Header sorting starts off and the menu policy is custom, so each page connects
  // customContextMenuRequested itself.
  list->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kFullRowSelect | CReportListCtrl::kInfoTip);
  list->SetHeaderSortOff(true);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

void InsertPageColumns(CReportListCtrl* list, const std::vector<PageColumn>& columns) {
  for (size_t i = 0; i < columns.size(); ++i)
    list->InsertColumn(static_cast<int>(i), columns[i].title, columns[i].align, columns[i].width);
}

void SetPageHeaders(CReportListCtrl* list, const std::vector<PageColumn>& columns, std::string_view section,
                    std::string_view prefix) {
  // Keys are 1-based: prefix "col" gives "col1", "col2" and so on.
  SetPageHeaders(list, columns, section, [&](int i) { return std::string(prefix) + std::to_string(i + 1); });
}

void SetPageHeaders(CReportListCtrl* list, const std::vector<PageColumn>& columns, std::string_view section,
                    const std::function<std::string(int)>& key) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const int c = static_cast<int>(i);
    // The built-in title goes back first, so a column with no language text keeps it.
    list->SetColumnText(c, columns[i].title);
    ApplyColumnText(list, c, section, key(c));
  }
}

// Inserts a missing row, or updates an existing one cell by cell. An image below 0 leaves an
// existing row's image alone. Returns true when anything changed.
bool WritePageRow(CReportListCtrl* list, int row, const std::vector<std::string>& cells, int image) {
  bool changed = false;
  if (!list->IsValidItem(row)) {
    list->InsertItem(row, cells.empty() ? std::string() : cells[0], image);
    changed = true;
  } else if (image >= 0 && list->GetCellImage(row, 0) != image) {
    list->SetCellImage(row, 0, image);
    changed = true;
  }
  for (size_t c = 0; c < cells.size(); ++c)
    if (list->GetCellText(row, static_cast<int>(c)) != cells[c]) {
      list->SetCellText(row, static_cast<int>(c), cells[c]);
      changed = true;
    }
  return changed;
}

void TrimPageRows(CReportListCtrl* list, int keep) {
  while (list->GetItemCount() > keep) list->DeleteItem(list->GetItemCount() - 1);
}

CFlatButton* MakePageButton(QWidget* parent, int iconId, const QString& text) {
  auto* b = new CFlatButton(parent);
  const QIcon icon = LoadResIcon(iconId);
  b->SetIcon(icon, icon);
  b->setText(text);
  b->SetShowText(true);
  return b;
}

void FillAccountCombo(QComboBox* combo, const std::vector<AccountItem>& items, int index) {
  // The blocker stops filling from firing index-change handlers; index -1 leaves nothing selected.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const AccountItem& item : items) combo->addItem(ShownText(item.text), QVariant::fromValue<qlonglong>(item.id));
  combo->setCurrentIndex(index);
}

int64_t SelectedAccountId(const QComboBox* combo, int64_t fallback) {
  // fallback is returned only when nothing is selected.
  return combo->currentIndex() < 0 ? fallback : combo->currentData().toLongLong();
}

std::string Gbk(const QString& text) {
  std::string out;
  // Gives an empty string when conversion fails, so a failure looks like empty input.
  return Utf8ToGbk(text.toStdString(), &out) ? out : std::string();
}
