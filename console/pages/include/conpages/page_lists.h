// What the daemon pages share in drawing their lists: columns from a form's
// table, rows written from a form's cells (only changed texts reach the
// list), the report list every page uses, and the account drop-downs.
// Threads: the user-interface thread only.
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pageforms/fileinfo_form.h"
#include "pageforms/online_form.h"

class CFlatButton;
class CReportListCtrl;
class QComboBox;
class QWidget;

// A report list with grid lines, full-row selection and info tips, header sorting off.
CReportListCtrl* MakePageList(QWidget* parent);
void InsertPageColumns(CReportListCtrl* list, const std::vector<PageColumn>& columns);
// Headers from "%s%d" (prefix, column + 1) of the section, the built-in text when missing.
void SetPageHeaders(CReportListCtrl* list, const std::vector<PageColumn>& columns, std::string_view section,
                    std::string_view prefix);
void SetPageHeaders(CReportListCtrl* list, const std::vector<PageColumn>& columns, std::string_view section,
                    const std::function<std::string(int)>& key);
// Row `row` from the cells, inserted when it does not exist; true when any text changed.
bool WritePageRow(CReportListCtrl* list, int row, const std::vector<std::string>& cells, int image = -1);
// Deletes the rows from `keep` on.
void TrimPageRows(CReportListCtrl* list, int keep);
// A flat button with a resource icon.
CFlatButton* MakePageButton(QWidget* parent, int iconId, const QString& text);
// Fills the drop-down with the items (GBK texts), each carrying its id, and selects index.
void FillAccountCombo(QComboBox* combo, const std::vector<AccountItem>& items, int index);
// The id the selected item carries (fallback when none is selected).
int64_t SelectedAccountId(const QComboBox* combo, int64_t fallback);
// The display's text as GBK, for texts known to have a GBK form (a dialog that
// checked it); "" otherwise. Texts typed into a page go through TakeGbk.
std::string Gbk(const QString& text);
