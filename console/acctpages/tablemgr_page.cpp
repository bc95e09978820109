/*
 * Shows the tables the daemon lists for an account as a checkable list and writes the checked
 * names into the sheet's record. The first showing posts a deferred refresh. OnRefresh asks the
 * source for the connection, requests the tables and fills form_.rows and the list in the same
 * order. ReadChecks copies the boxes back into form_ before any select command or save. In rule
 * mode, OnRule edits one slot of the record's rule list through CDlgTableDown. tables_ and rules_
 * point into the sheet's record, and form_.failed decides whether SaveData may touch the table
 * list.
 */
#include "acctpages/tablemgr_page.h"

#include <QCursor>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>

#include "acctforms/account_tables_reader.h"
#include "acctpages/dbs_pages.h"
#include "concore/console_helpers.h"
#include "concore/srv_connect.h"
#include "condialogs/table_down_dialog.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/list_menus.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"
#include "qvmemory/fields.h"

namespace {

// The language section used for the dialog texts, the column texts and the context menu.
constexpr const char* kSection = "config_table";

// Built once. Ids 33023 to 33028 reach form_.Select through the default branch of OnCommand, while
// refresh and export are handled directly.
const MenuRes& TableMenu() {
  static const MenuRes menu{
      261, QString(),
      {MenuRes{0, QStringLiteral("menu"),
               {MenuRes{33023, QStringLiteral("Select &all items")}, MenuRes{33024, QStringLiteral("&Unselect all items")},
                MenuSeparator(), MenuRes{33025, QStringLiteral("Select all &table items")},
                MenuRes{33026, QStringLiteral("Unselect all ta&ble items")}, MenuSeparator(),
                MenuRes{33027, QStringLiteral("Select all &view items")},
                MenuRes{33028, QStringLiteral("Unselect all vie&w items")}, MenuSeparator(),
                MenuRes{CPGTablemgr::kRefresh, QStringLiteral("&Refresh")},
                MenuRes{CPGTablemgr::kExport, QStringLiteral("&Export to file")}, MenuSeparator(),
                MenuRes{kMenuIdHelp, QStringLiteral("&Help")}}}}};
  return menu;
}

}  // namespace

// All three outputs are cleared first, so a false return leaves them zeroed. Only db is filled, by
// CDBSNormal's GetConnInfo, and there is no page to read when normal_ is null.
bool CDBSTablesSource::TablesRequest(uint32_t* remote, tagNetConnInfo* net, tagDBConnInfo* db) {
  *remote = 0;
  *net = tagNetConnInfo{};
  *db = tagDBConnInfo{};
  return normal_ && normal_->GetConnInfo(db);
}

// Rules are kept only for kind 5; for kind 6 rules_ is null even when a list is passed, so the
// rule functions return at once.
CPGTablemgr::CPGTablemgr(uint32_t kind, uint32_t accountId, CPGTablemgrForm::TableList* tables,
                         CPGTablemgrForm::RuleList* rules, QWidget* parent)
    : CMyPage(parent), kind_(kind), accountId_(accountId), tables_(tables), rules_(kind == 5 ? rules : nullptr) {
  // Until a listing arrives the stored list stands: a page never listed writes nothing.
  form_.failed = true;
  // Taken before any editing; SaveData uses it to tell an account that had tables or rules from
  // one that had none.
  storedAtStart_ = StoredAnything();
  refresh_ = new CFlatButton(this);
  refresh_->setText(QStringLiteral("&Refresh"));
  refresh_->SetIcon(LoadResIcon(214), LoadResIcon(214));
  rule_ = new CFlatButton(this);
  rule_->setText(QStringLiteral("&Table Rule"));
  rule_->SetIcon(LoadResIcon(238), LoadResIcon(238));
  for (CFlatButton* b : {refresh_, rule_}) {
    b->SetAlign(0);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  // The buttons go through OnCommand, like the menu commands.
  connect(refresh_, &QToolButton::clicked, this, [this] { OnCommand(kRefresh); });
  connect(rule_, &QToolButton::clicked, this, [this] { OnCommand(kRule); });
  // Before the page is on a sheet Connection() is null, so the mode is decided with protocol 0;
  // OnRefresh calls SetColumns again once connected.
  SetColumns();
  SetLangText();
}

CPGTablemgr::~CPGTablemgr() = default;

void CPGTablemgr::SetSource(std::unique_ptr<CTablemgrSource> source) { source_ = std::move(source); }

// Only the first entry of each list is looked at: a non-empty first table name or first rule name
// counts as something stored.
bool CPGTablemgr::StoredAnything() const {
  return (tables_ && (*tables_)[0][0]) || (rules_ && (*rules_)[0].name[0]);
}

void CPGTablemgr::SetColumns() {
  // The rule mode follows the daemon the sheet is connected to, known once the page is on a sheet.
  const uint32_t protocol = Connection() ? Connection()->Protocol() : 0;
  const bool ruleMode = CPGTablemgrForm::RuleMode(kind_, protocol);
  // With the mode unchanged, the current list and its rows and checks stay. A mode change discards
  // them, so OnRefresh calls this before refilling.
  if (list_ && ruleMode == ruleMode_) return;
  ruleMode_ = ruleMode;
  // The columns differ by mode: a list of the other mode is made anew.
  if (list_) {
    list_->hide();
    list_->deleteLater();  // a command of the old list may be running
  }
  list_ = new CReportListCtrl(this);
  list_->SetExtendedStyle(CReportListCtrl::kGridLines | CReportListCtrl::kCheckBoxes |
                          CReportListCtrl::kFullRowSelect | CReportListCtrl::kInfoTip);
  list_->SetImageList({LoadResIcon(CPGTablemgrForm::kTableImage), LoadResIcon(CPGTablemgrForm::kViewImage)});
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { OnCommand(kRule); });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this] {
    const int command = ShowListContextMenu(list_, TableMenu(), kSection, false);
    if (command) OnCommand(command);
  });
  SetDialogControls(this, {list_, refresh_, rule_});
  // 32 pixels are left below the list for the buttons, which resizeEvent puts at h - 26, 24 high.
  // For example, a height of 300 gives a list 268 high and buttons at y 274.
  list_->setGeometry(0, 0, width(), height() > 32 ? height() - 32 : 0);
  list_->show();
  // Last access is column 4 in rule mode and column 1 otherwise; OnRefresh picks the same index.
  if (ruleMode_) {
    list_->InsertColumn(0, "TABLE NAME", 0, 140);
    list_->InsertColumn(1, "MAPED NAME", 0, 100);
    list_->InsertColumn(2, "FIELDS", 0, 120);
    list_->InsertColumn(3, "CONDITION", 0, 120);
    list_->InsertColumn(4, "LASTACCESS", 0, 126);
    list_->InsertColumn(5, "PERIOD", 0, 200);
  } else {
    list_->InsertColumn(0, "TABLE NAME", 0, 262);
    list_->InsertColumn(1, "LASTACCESS", 0, 126);
  }
  rule_->setVisible(ruleMode_);
  ApplyColumnTexts(list_, kSection, ruleMode_ ? "listn" : "list");
}

void CPGTablemgr::SetLangText() {
  ApplyDialog(this, kSection);
  // list_ already exists here, because the constructor runs SetColumns before SetLangText.
  ApplyColumnTexts(list_, kSection, ruleMode_ ? "listn" : "list");
}

void CPGTablemgr::showEvent(QShowEvent* e) {
  CMyPage::showEvent(e);
  // Only the first showing lists the tables. singleShot(0) runs the refresh on the next pass of
  // the event loop, after the show has finished.
  if (listed_) return;
  listed_ = true;
  QTimer::singleShot(0, this, [this] { OnCommand(kRefresh); });
}

void CPGTablemgr::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  const int w = e->size().width(), h = e->size().height();
  list_->setGeometry(0, 0, w, h > 32 ? h - 32 : 0);
  refresh_->setGeometry(2, h - 26, 100, 24);
  rule_->setGeometry(110, h - 26, 100, 24);
}

void CPGTablemgr::ReadChecks() {
  // Relies on list row i matching form_.rows[i], as OnRefresh inserts them.
  for (size_t i = 0; i < form_.rows.size(); ++i) form_.rows[i].checked = list_->GetCheck(static_cast<int>(i));
}

void CPGTablemgr::OnRefresh() {
  // Set so that a refresh made before the first showing keeps that showing from listing again.
  listed_ = true;
  SetColumns();
  // Cleared before asking, so a refused or failed request leaves an empty list with form_.failed
  // set, and the stored table list stands.
  list_->DeleteItems(rstate::kAll);
  form_.rows.clear();
  uint32_t remote = 0;
  tagNetConnInfo net{};
  tagDBConnInfo db{};
  if (!source_ || !Connection() || !source_->TablesRequest(&remote, &net, &db)) {
    form_.failed = true;
    return;
  }
  const ReplyView reply = Connection()->GetAccountTables(kind_, accountId_, remote, net, db);
  uint32_t result = 0;
  const std::vector<tagAccountTableRow> rows = acctforms::ReadAccountTables(reply, &result);
  // Failure is judged only by whether a reply came back.
  form_.failed = !reply;
  if (form_.failed) return;
  static const CPGTablemgrForm::TableList kNone{};
  form_.SetRows(rows, tables_ ? *tables_ : kNone);
  const int access = ruleMode_ ? 4 : 1;
  for (size_t i = 0; i < form_.rows.size(); ++i) {
    const CPGTablemgrForm::Row& r = form_.rows[i];
    // Kind 1 rows take the second image, kViewImage, and all other rows the table image; the item
    // data keeps the kind.
    const int row = list_->InsertItem(static_cast<int>(i), r.name, r.kind == 1 ? 1 : 0);
    list_->SetItemData(row, r.kind);
    list_->SetCellText(row, access, ListTimeText(r.lastAccess));
    list_->SetCheck(row, r.checked);
  }
  FillRuleColumns();
}

void CPGTablemgr::FillRuleColumns() {
  // Fills alias (1), fields (2), condition (3) and periods (5) and leaves last access (4) alone. A
  // row with no rule gets empty cells.
  if (!ruleMode_ || !rules_) return;
  for (size_t i = 0; i < form_.rows.size(); ++i) {
    const int row = static_cast<int>(i);
    const tagDBTableRule* rule = CPGTablemgrForm::FindRule(*rules_, form_.rows[i].name);
    list_->SetCellText(row, 1, rule ? qvm::GetField(rule->alias) : std::string());
    list_->SetCellText(row, 2, rule ? CPGTablemgrForm::FieldsText(*rule) : std::string());
    list_->SetCellText(row, 3, rule ? qvm::GetField(rule->condition) : std::string());
    list_->SetCellText(row, 5, rule ? CPGTablemgrForm::PeriodsText(*rule) : std::string());
  }
}

void CPGTablemgr::OnRule() {
  if (!ruleMode_ || !rules_) return;
  const int row = list_->FindNextItemByState(rstate::kSelected);
  // Acts only on the first selected row and ignores any index past form_.rows.
  if (row < 0 || static_cast<size_t>(row) >= form_.rows.size()) return;
  const std::string name = form_.rows[row].name;
  const int slot = CPGTablemgrForm::RuleSlot(*rules_, name);
  // A negative slot means the rule list has no free slot, so the over-maximum box is shown
  // instead.
  if (slot < 0) {
    ShowOverMaxBox(QVDB_MAX_RULES);
    return;
  }
  uint32_t remote = 0;
  tagNetConnInfo net{};
  CDlgTableDown dlg(this);
  // The dialog's database connection comes from the sheet's pages; if a page refuses its input, no
  // dialog opens.
  if (!source_ || !source_->TablesRequest(&remote, &net, &dlg.db)) return;
  // The dialog edits the record's rule slot in place.
  dlg.slot = &(*rules_)[slot];
  dlg.connection = Connection();
  dlg.table = name;
  if (dlg.exec() == QDialog::Accepted) {
    // An accepted slot left empty is dropped, and the columns are redrawn from the updated list.
    CPGTablemgrForm::DropIfEmpty(rules_, slot);
    FillRuleColumns();
  }
  // Rules of tables the database no longer lists are not kept.
  form_.PruneRules(rules_);
}

// The same menu as the list's context menu, returned unshown.
std::unique_ptr<QMenu> CPGTablemgr::BuildMenu() { return BuildListContextMenu(list_, TableMenu(), kSection, false); }

void CPGTablemgr::OnCommand(int id) {
  switch (id) {
    case kRefresh: OnRefresh(); return;
    case kRule: OnRule(); return;
    case kExport: ExportListToFile(this, list_); return;
    default: break;
  }
  // The operator's current boxes are read first so that Select works from them. An id Select does
  // not take leaves the list untouched; otherwise every box is rewritten.
  ReadChecks();
  if (!form_.Select(id)) return;
  for (size_t i = 0; i < form_.rows.size(); ++i) list_->SetCheck(static_cast<int>(i), form_.rows[i].checked);
}

int CPGTablemgr::SaveData() {
  // Reset so that it describes only this save. Every path returns 1.
  keepsStored_ = false;
  ReadChecks();
  if (!tables_ || !form_.ToTableList(tables_)) return 1;
  // The daemon takes an empty list as "keep the stored tables and rules" of an
  // existing database-service account: the operator's change would not happen.
  if (kind_ == 5 && accountId_ != 0 && storedAtStart_ && form_.NoneChecked()) {
    keepsStored_ = true;
    ShowPromptBox(LangText(kSection, "keeptables",
                           QStringLiteral("No table is checked: the daemon keeps the account's stored tables and "
                                          "table rules. The other settings are sent when the sheet is confirmed.")));
  }
  return 1;
}
