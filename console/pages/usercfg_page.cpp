/*
 * Shows a daemon node's accounts of one kind in a report list and runs the list's commands,
 * whether they come from the buttons, a double-click or the context menu, through OnCommand.
 * RefreshData reads the user list from the connection into cache_. Rebuild rewrites every row and
 * stores each row's cache index as its item data, which SelectedRecord and SelectedIds map back to
 * records. Add, Delete and ChangePassword work through the connection or the account sheets and
 * then refresh. The confirm, password and result callbacks are members, set in the constructor to
 * this file's dialog functions.
 */
#include "conpages/usercfg_page.h"

#include <QAction>
#include <QCursor>
#include <QMessageBox>

#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "concore/net_progress.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "condialogs/password_dialogs.h"
#include "conpages/page_lists.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

namespace {

constexpr char kSection[] = "config_account";

// Returns false and leaves *password untouched when the dialog is cancelled.
bool AskNewPassword(QWidget* owner, const QString& name, QString* password) {
  CDlgNewPassword dlg(owner);
  dlg.name = name;
  if (dlg.exec() != QDialog::Accepted) return false;
  *password = dlg.password;
  return true;
}

// Both boxes have no parent; ok picks an information box titled OK, otherwise a warning titled
// ERROR.
void ShowResult(bool ok, const QString& text) {
  if (ok)
    QMessageBox::information(nullptr, QStringLiteral("OK"), text);
  else
    QMessageBox::warning(nullptr, QStringLiteral("ERROR"), text);
}

}  // namespace

const MenuRes& UserMenuResource() {
  static const MenuRes menu{259, {}, {{0, QStringLiteral("Popup"), {
      {kUserRefresh, QStringLiteral("&Refresh")},
      {kUserExport, QStringLiteral("&Export to file")},
      MenuSeparator(),
      {kUserExportConfig, QStringLiteral("Export Config")},
      {kUserImportConfig, QStringLiteral("Import Config")},
      MenuSeparator(),
      {kUserAdd, QStringLiteral("&Add New")},
      {kUserModify, QStringLiteral("&Modify")},
      {kUserDelete, QStringLiteral("&Delete")},
      MenuSeparator(),
      {kUserPassword, QStringLiteral("Change password")},
      MenuSeparator(),
      {kMenuIdHelp, QStringLiteral("&Help ...")},
  }}}};
  return menu;
}

// Node word 0 holds the kind. SetLangText runs last because it touches the list and the buttons,
// which must exist by then.
CPGUserCfg::CPGUserCfg(int kind, AccountSheets* sheets, QWidget* parent)
    : CMyPage(parent), kind_(kind), sheets_(sheets), confirm_(ShowConfirmBox), askPassword_(AskNewPassword), resultBox_(ShowResult) {
  SetNodeWord(0, static_cast<uint32_t>(kind));
  addButton = MakePageButton(this, 209, QStringLiteral("&Add New"));
  modifyButton = MakePageButton(this, 156, QStringLiteral("&Modify"));
  deleteButton = MakePageButton(this, 210, QStringLiteral("&Delete"));
  list_ = MakePageList(this);
  list_->SetImageList({LoadResIcon(156), LoadResIcon(173)});
  InsertPageColumns(list_, UserListColumns(kind));
  SetDialogControls(this, {addButton, modifyButton, deleteButton, list_});
  connect(addButton, &QToolButton::clicked, this, [this] { OnCommand(kUserAdd); });
  connect(modifyButton, &QToolButton::clicked, this, [this] { OnCommand(kUserModify); });
  connect(deleteButton, &QToolButton::clicked, this, [this] { OnCommand(kUserDelete); });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { OnCommand(kUserModify); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this] {
    std::unique_ptr<QMenu> menu = BuildMenu();
    if (QAction* a = menu->exec(QCursor::pos())) OnCommand(MenuCommand(a));
  });
  SetLangText();
}

void CPGUserCfg::SetLangText() {
  // Builds the four mode names from keys "flctype1" to "flctype4", each cut to 31 characters. For
  // i = 2 the key is "flctype3", and a missing key gives "MODE3".
  for (int i = 0; i < 4; ++i) {
    const std::string* t = LangTable().Find(kSection, "flctype" + std::to_string(i + 1));
    modes_[i] = t ? t->substr(0, 31) : "MODE" + std::to_string(i + 1);
  }
  SetPageHeaders(list_, UserListColumns(kind_), kSection, UserListPrefix(kind_));
  ApplyDialog(this, kSection);
  // Without sheets only Add and Modify are disabled, because Delete needs just the connection.
  const bool sheets = sheets_ != nullptr;
  addButton->setEnabled(sheets);
  modifyButton->setEnabled(sheets);
}

void CPGUserCfg::RefreshData() {
  // Add and Delete set busy_, so the cache and the list stay as they are while their dialogs are
  // open.
  if (busy_) return;
  if (SkipRefresh(2031, 25)) return;
  const ReplyView reply = Connection()->GetUserList(static_cast<uint32_t>(kind_), NodeWord(1));
  if (!reply) return;
  // Given the fresh rows and the list's current item count, the cache decides whether a rebuild is
  // needed.
  if (cache_.Update(ReadUserList(reply), list_->GetItemCount())) Rebuild();
}

void CPGUserCfg::Rebuild() {
  list_->DeleteItems(rstate::kAll);
  const auto& rows = cache_.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    WritePageRow(list_, row, UserRowCells(kind_, rows[i], modes_), UserRowImage(rows[i]));
    // The item data is the index into cache_.Rows(), not the account id.
    list_->SetItemData(row, static_cast<uint32_t>(i));
  }
}

const tagUserList* CPGUserCfg::SelectedRecord() const {
  // Only the first selected row counts. No selection, or an index past the cache's end, gives
  // null.
  const int row = list_->FindNextItemByState(rstate::kSelected);
  if (row < 0) return nullptr;
  const uint32_t i = list_->GetItemData(row);
  return i < cache_.Rows().size() ? &cache_.Rows()[i] : nullptr;
}

std::vector<uint32_t> CPGUserCfg::SelectedIds() const {
  std::vector<uint32_t> ids;
  // Each call searches on from the previous row, and rows whose index is out of range are skipped.
  for (int row = list_->FindNextItemByState(rstate::kSelected); row >= 0;
       row = list_->FindNextItemByState(rstate::kSelected, row)) {
    const uint32_t i = list_->GetItemData(row);
    if (i >= cache_.Rows().size()) continue;
    const uint32_t id = cache_.Rows()[i].id;  // a packed field
    ids.push_back(id);
  }
  return ids;
}

bool CPGUserCfg::LoggedOn() const { return Connection() && Connection()->Connected(); }

std::unique_ptr<QMenu> CPGUserCfg::BuildMenu() {
  std::unique_ptr<QMenu> menu(BuildSubMenu(UserMenuResource(), 0, nullptr));
  ApplyMenu(menu.get(), kSection);
  std::vector<int> ids = UserMenuIds();
  // Which items are off depends on an empty list, on whether the kind has passwords, and on a
  // selection.
  std::vector<int> off = ListMenuDisabledIds(ids, list_->GetItemCount() == 0, UserKindHasPassword(kind_),
                                             SelectedRecord() != nullptr);
  if (!sheets_) off.insert(off.end(), {kUserAdd, kUserModify, kUserExportConfig, kUserImportConfig});
  for (int id : off)
    if (QAction* a = FindMenuCommand(menu.get(), id)) a->setEnabled(false);
  return menu;
}

bool CPGUserCfg::OnCommand(int command) {
  switch (command) {
    // Unknown commands return false. Export returns the export's own result, and every other
    // handled command returns true.
    case kUserRefresh: ResetAndRefresh(); return true;
    case kUserExport: return ExportListToFile(this, list_);
    case kUserAdd: Add(0); return true;
    case kUserModify:
      if (const tagUserList* r = SelectedRecord()) Add(r->id);
      return true;
    case kUserDelete: Delete(); return true;
    case kUserPassword: ChangePassword(); return true;
    case kUserExportConfig:
      // Nothing happens without a selection, sheets and a logged-on connection.
      if (const std::vector<uint32_t> ids = SelectedIds(); !ids.empty() && sheets_ && LoggedOn())
        sheets_->ExportConfig(this, Connection(), kind_, NodeWord(1), ids);
      return true;
    case kUserImportConfig:
      if (sheets_ && LoggedOn()) sheets_->ImportConfig(this, Connection(), kind_, NodeWord(1), cache_.Rows());
      // The refresh runs even when the import was skipped.
      ResetAndRefresh();
      return true;
    default: return false;
  }
}

// Add New passes 0 and Modify passes the selected record's id.
void CPGUserCfg::Add(uint32_t id) {
  if (!LoggedOn() || !sheets_) return;
  busy_ = 1;
  sheets_->OpenSheet(this, Connection(), kind_, NodeWord(1), id);
  busy_ = 0;
  CDlgNetProgress::HideIt();
  ResetAndRefresh();
}

void CPGUserCfg::Delete() {
  const tagUserList* r = SelectedRecord();
  if (!LoggedOn() || !r) return;
  // The id is copied before the confirmation dialog runs.
  const uint32_t id = r->id;
  busy_ = 1;
  const QString question = ShownText(UserDeleteQuestion(LangCached().deleteText, *r));
  // The account is deleted only after confirmation, but the list is refreshed either way.
  if (confirm_(question)) Connection()->DeleteAccount(static_cast<uint32_t>(kind_), NodeWord(1), id);
  busy_ = 0;
  ResetAndRefresh();
}

void CPGUserCfg::ChangePassword() {
  const tagUserList* r = SelectedRecord();
  if (!r || !UserKindHasPassword(kind_) || !LoggedOn()) return;
  const uint32_t id = r->id;
  // The first selected row is found again to read its column-1 text for the dialog.
  const int row = list_->FindNextItemByState(rstate::kSelected);
  QString password;
  // A cancel ends here, with no call to the daemon and no result box.
  if (!askPassword_(this, ShownText(list_->GetCellText(row, 1)), &password)) return;
  const uint32_t result =
      Connection()->SetPassword(static_cast<uint32_t>(kind_), NodeWord(1), id, Gbk(password).c_str());
  // A nonzero result is an error code, and its text comes from the language table.
  if (result != 0)
    resultBox_(false, ShownText(LangTable().GetErrorText(static_cast<int>(result))));
  else
    resultBox_(true, LangText(kSection, "chgok", QStringLiteral("The password was changed.")));
}

void CPGUserCfg::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  const int w = width(), h = height();
  // The list fills all but the bottom 34 pixels, and the buttons sit 28 pixels above the bottom,
  // 100 wide at x 2, 112 and 222. With h = 400, the list is 366 tall and the buttons span y 372 to
  // 396.
  list_->setGeometry(0, 0, w, h - 34);
  addButton->setGeometry(2, h - 28, 100, 24);
  modifyButton->setGeometry(112, h - 28, 100, 24);
  deleteButton->setGeometry(222, h - 28, 100, 24);
}
