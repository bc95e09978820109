/*
 * Pages that poll a server connection for live activity and show it in report lists.
 * COnlineListPage asks GetOnlineList for one kind of session list, writes the rows in place with
 * status images and stores each row's session id. Its context menu and the Delete key turn into
 * ServiceControl commands. CPGDBCOnline adds a table list and a 13-row status grid for the
 * selected database-client session; it reloads them after each session poll through the
 * AfterSessions and ListEmptied hooks. CPGQorOnline fills a fixed status grid from a raw status
 * record.
 */
#include "conpages/online_pages.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QHeaderView>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conpages/page_lists.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"
#include "qvmemory/fields.h"
#include "qvmemory/gbk_text.h"

namespace {

// Set by each CPGDBCOnline constructor and cleared only by the destructor of the instance it
// points to.
CPGDBCOnline* g_dbcOnline = nullptr;

// The report lists' shared status images, by status.
ReportImageList StatusImages() {
  // A row's image index is its position in this list; RefreshData passes each row's status as that
  // index.
  ReportImageList images;
  for (int id : {265, 268, 266, 264, 267, 181}) images.push_back(LoadResIcon(id));
  return images;
}

// Ids missing from the menu are ignored.
void DisableIds(QMenu* menu, const std::vector<int>& ids) {
  for (int id : ids)
    if (QAction* a = FindMenuCommand(menu, id)) a->setEnabled(false);
}

// Returns a negative value when no row is selected; callers test for < 0.
int SelectedRow(const CReportListCtrl* list) { return list->FindNextItemByState(rstate::kSelected); }

}  // namespace

// Built once. Sub-menus 0, 1 and 2 are chosen by index in BuildOnlineMenu and BuildTableMenu, and
// the item ids are what OnCommand receives.
const MenuRes& OnlineMenuResource() {
  static const MenuRes menu{243, {}, {
      {0, QStringLiteral("service"), {
          {kOnlineStartService, QStringLiteral("&Start Service")},
          {kOnlineStopService, QStringLiteral("&Stop Service")},
          {kOnlineRestartService, QStringLiteral("&Restart Service")},
          MenuSeparator(),
          {kOnlineCloseAll, QStringLiteral("Close All Connection")},
          {kOnlineCloseOne, QStringLiteral("&Close this connection")},
          MenuSeparator(),
          {33018, QStringLiteral("&Refresh")},
          {1065, QStringLiteral("&Export to file ...")},
          MenuSeparator(),
          {kMenuIdHelp, QStringLiteral("Help ...")}}},
      {0, QStringLiteral("client"), {
          {kOnlineStartTransfer, QStringLiteral("&start transfer")},
          {kOnlineStopTransfer, QStringLiteral("s&top transfer")},
          MenuSeparator(),
          {kOnlineStartAll, QStringLiteral("start all items")},
          {kOnlineStopAll, QStringLiteral("sto&p all items")},
          MenuSeparator(),
          {33018, QStringLiteral("&Refresh")},
          {1065, QStringLiteral("&Export to file ...")},
          MenuSeparator(),
          {kMenuIdHelp, QStringLiteral("Help ...")}}},
      {0, QStringLiteral("table"), {
          {kOnlineTableStart, QStringLiteral("&start transfer")},
          {kOnlineTableStop, QStringLiteral("s&top transfer")},
          MenuSeparator(),
          {kOnlineTableStartAll, QStringLiteral("start all items")},
          {kOnlineTableStopAll, QStringLiteral("sto&p all items")},
          MenuSeparator(),
          {33033, QStringLiteral("&Export to file ...")}}},
  }};
  return menu;
}

COnlineListPage::COnlineListPage(OnlinePageKind page, QWidget* parent) : CMyPage(parent), page_(page) {
  list_ = MakePageList(this);
  list_->SetImageList(StatusImages());
  InsertPageColumns(list_, OnlinePage(page).columns);
  // The FTP sessions keep the order the operator chose by a header click across refreshes.
  list_->SetHeaderSortOff(page != kFtpOnline);
  list_->installEventFilter(this);
  // The menu is rebuilt on each request so its enabled items follow the current rows and
  // selection.
  connect(list_, &QWidget::customContextMenuRequested, this, [this] {
    std::unique_ptr<QMenu> menu = BuildOnlineMenu();
    if (QAction* a = menu->exec(QCursor::pos())) OnCommand(MenuCommand(a));
  });
  SetLangText();
}

void COnlineListPage::SetLangText() {
  // Sets the poll counter back to 0, the same reset RefreshData makes on a connection or domain
  // change.
  counter_ = 0;
  const OnlinePageInfo& info = OnlinePage(page_);
  SetPageHeaders(list_, info.columns, info.section, info.prefix);
}

void CPGFlcOnline::SetLangText() {
  COnlineListPage::SetLangText();
  // Also forgets the connection, so the next RefreshData treats it as changed and restarts the
  // counter.
  lastConnection_ = nullptr;
}

// The FLC page always sends domain 0; the others use node word 1.
uint32_t COnlineListPage::Domain() const { return page_ == kFlcOnline ? 0 : NodeWord(1); }

int64_t COnlineListPage::RunningState() const {
  // -1 for the FTP page while no domain is chosen; otherwise the running value from the last poll.
  if (page_ == kFtpOnline && NodeWord(1) == 0) return -1;
  return running_;
}

uint64_t COnlineListPage::SelectedSession() const {
  const int row = SelectedRow(list_);
  // 0 when nothing is selected; otherwise the session id stored with the row.
  return row < 0 ? 0 : list_->GetItemData64(row);
}

void COnlineListPage::RefreshData() {
  // A new connection or domain restarts the counter. Only the FTP, DBS and DBC pages also empty
  // their list and run the ListEmptied hook; the others rewrite rows in place.
  if (Connection() != lastConnection_ || NodeWord(1) != lastDomain_) {
    counter_ = 0;
    lastConnection_ = Connection();
    lastDomain_ = NodeWord(1);
    if (page_ == kFtpOnline || page_ == kDbsOnline || page_ == kDbcOnline) {
      list_->DeleteItems(rstate::kAll);
      ListEmptied();
    }
  }
  // A skipped poll also skips AfterSessions.
  if (SkipRefresh(3023, 3)) return;
  const OnlinePageInfo& info = OnlinePage(page_);
  // running_ goes in through a 32-bit local and is stored back after the call.
  uint32_t running = running_;
  const ReplyView reply = Connection()->GetOnlineList(info.kind, NodeWord(1), &counter_, &running);
  running_ = running;
  if (reply) {
    tagOnlineHead head;
    const std::vector<tagOnlineInfo> rows = ReadOnlineList(reply, &head);
    const int sortColumn = list_->GetSortColumn();
    const bool ascending = list_->IsSortAscending();
    // Rows are written at their reply index; WritePageRow touches only changed cells, and the id
    // is rewritten only when it differs.
    for (size_t i = 0; i < rows.size(); ++i) {
      const int row = static_cast<int>(i);
      WritePageRow(list_, row, OnlineRowCells(page_, rows[i]), static_cast<int>(rows[i].status));
      if (list_->GetItemData64(row) != rows[i].id) list_->SetItemData64(row, rows[i].id);
    }
    // Example: 5 rows shown and 3 received deletes rows 4 and 3.
    TrimPageRows(list_, static_cast<int>(rows.size()));
    // The FTP list is sorted again by the column and direction read before the rewrite, because
    // rows arrive in reply order.
    if (page_ == kFtpOnline && sortColumn >= 0) list_->SortItems(sortColumn, ascending);
  }
  // Runs after every poll that was not skipped, even when the reply was empty.
  AfterSessions();
}

std::unique_ptr<QMenu> COnlineListPage::BuildOnlineMenu() {
  const bool service = OnlinePage(page_).service;
  std::unique_ptr<QMenu> menu(BuildSubMenu(OnlineMenuResource(), service ? 0 : 1, nullptr));
  // The keys of the whole menu: the sub-menu's number, then the item's.
  ApplyMenu(menu.get(), "menu_online", service ? "01" : "02");
  const bool rows = list_->GetItemCount() > 0;
  const int selected = SelectedRow(list_);
  if (service) {
    DisableIds(menu.get(), ServiceMenuDisabled(RunningState(), rows, selected >= 0));
  } else {
    // For client pages, the selected row's status is the column-0 image that RefreshData wrote.
    const uint32_t status = selected >= 0 ? static_cast<uint32_t>(list_->GetCellImage(selected, 0)) : 0;
    DisableIds(menu.get(), ClientMenuDisabled(rows, selected >= 0, status));
  }
  return menu;
}

void COnlineListPage::StartAll() {
  // Action 2 with argument 0, for the whole domain.
  Connection()->ServiceControl(OnlinePage(page_).kind, Domain(), 2, 0);
}

bool COnlineListPage::OnCommand(int command) {
  // Refresh and export work regardless of connection or page state.
  if (command == 33018) {
    ResetAndRefresh();
    return true;
  }
  if (command == 1065) return ExportListToFile(this, list_);
  const int action = OnlineCommandAction(command);
  const bool service = OnlinePage(page_).service;
  const bool serviceCommand = command == kOnlineStartService || command == kOnlineStopService ||
                              command == kOnlineRestartService || command == kOnlineCloseAll || command == kOnlineCloseOne;
  // Service commands are accepted only on service pages and client commands only on client pages,
  // and unmapped commands are refused.
  if (action < 0 || serviceCommand != service) return false;
  if (!Connection() || !Connection()->Connected() || !IsActive()) return false;
  if (command == kOnlineStartAll) {
    StartAll();
    return true;
  }
  uint64_t arg = 0;
  // These commands act on one session: the selected row's id, with no selection refused.
  if (command == kOnlineCloseOne || command == kOnlineStartTransfer || command == kOnlineStopTransfer) {
    arg = SelectedSession();
    if (SelectedRow(list_) < 0) return false;
  }
  Connection()->ServiceControl(OnlinePage(page_).kind, Domain(), static_cast<uint32_t>(action), arg);
  return true;
}

bool COnlineListPage::eventFilter(QObject* watched, QEvent* e) {
  // Delete closes the selected connection only on service pages, and the key is consumed even when
  // OnCommand refuses.
  if (watched == list_ && e->type() == QEvent::KeyPress && OnlinePage(page_).service &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    OnCommand(kOnlineCloseOne);
    return true;
  }
  return CMyPage::eventFilter(watched, e);
}

void COnlineListPage::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  list_->setGeometry(rect());
}

// ---- database client

CPGDBCOnline::CPGDBCOnline(QWidget* parent) : COnlineListPage(kDbcOnline, parent) {
  // Registers this page for Instance(). The status grid has 13 fixed rows, a zero-width column 0,
  // labels in column 1 and values in column 2.
  g_dbcOnline = this;
  tables_ = MakePageList(this);
  tables_->SetImageList(StatusImages());
  tables_->InsertColumn(0, "TABLE", 0, 190);
  status_ = MakePageList(this);
  status_->InsertColumn(0, "", 0, 0);
  status_->InsertColumn(1, "ITEM", 2, 140);
  status_->InsertColumn(2, "VALUE", 0, 160);
  for (int i = 0; i < 13; ++i) status_->InsertItem(i, "");
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SessionSelected(); });
  connect(tables_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { TableSelected(); });
  connect(tables_, &QWidget::customContextMenuRequested, this, [this] {
    std::unique_ptr<QMenu> menu = BuildTableMenu();
    if (QAction* a = menu->exec(QCursor::pos())) OnCommand(MenuCommand(a));
  });
  SetLangText();
}

CPGDBCOnline::~CPGDBCOnline() {
  if (g_dbcOnline == this) g_dbcOnline = nullptr;
}

CPGDBCOnline* CPGDBCOnline::Instance() { return g_dbcOnline; }

void CPGDBCOnline::SetLangText() {
  COnlineListPage::SetLangText();
  // While tables_ does not exist yet, only the base headers are set.
  if (!tables_) return;
  ApplyColumnTexts(tables_, "online_dbclient", "table");
  ApplyColumnTexts(status_, "online_dbclient", "status");
  for (int i = 0; i < 13; ++i) {
    const std::string* t = LangTable().Find("online_dbclient", "info" + std::to_string(i + 1));
    status_->SetCellText(i, 1, t ? *t : std::string());
  }
}

void CPGDBCOnline::ForgetConnection() {
  // The next RefreshData then sees a changed connection, empties the sessions and drops the
  // tables.
  lastConnection_ = nullptr;
  counter_ = 0;
}

void CPGDBCOnline::DropTables() {
  // Back to no session and no table, with the status grid showing an empty record.
  session_ = 0;
  table_ = -1;
  rows_.Clear();
  tables_->DeleteItems(rstate::kAll);
  ShowStatus(tagTableInfo{});
}

void CPGDBCOnline::ListEmptied() { DropTables(); }

void CPGDBCOnline::AfterSessions() {
  bool present = false;
  for (int r = 0; r < list_->GetItemCount() && !present; ++r) present = list_->GetItemData64(r) == session_;
  // The tables are dropped when the chosen session has left the list; otherwise the chosen
  // session's tables are reloaded after every poll.
  if (list_->GetItemCount() == 0 || !present) DropTables();
  if (session_ != 0) ShowTables();
}

void CPGDBCOnline::SessionSelected() {
  const uint64_t id = SelectedSession();
  // No selection, or re-selecting the same session, keeps the current table choice.
  if (id == 0 || id == session_) return;
  session_ = id;
  table_ = -1;
  ShowTables();
}

void CPGDBCOnline::TableSelected() {
  const int row = SelectedRow(tables_);
  if (row < 0 || row >= rows_.Count()) return;
  // table_ drives the status grid and the table menu's enable state.
  table_ = row;
  ShowStatus(rows_.Row(row), rows_.Failure(row));
}

void CPGDBCOnline::ShowTables() {
  CSrvConnect* c = Connection();
  std::vector<tagTableInfo> tables;
  std::vector<std::string> failures;
  // With no session or connection, Apply receives empty lists.
  if (session_ != 0 && c) {
    const ReplyView reply = c->GetDbcTableList(session_);
    tables = ReadDbcTableList(reply);
    failures = ReadDbcTableFailures(reply);
  }
  // rows_ decides whether to clear, which rows to rewrite and how many to keep.
  const DbcTableRows::Change change = rows_.Apply(tables, failures);
  if (change.cleared) tables_->DeleteItems(rstate::kAll);
  for (int row : change.written) {
    const tagTableInfo& t = rows_.Row(row);
    WritePageRow(tables_, row, {qvm::GetField(t.name)}, t.state);
  }
  TrimPageRows(tables_, change.keep);
  // A remembered table past the new count is forgotten; the status then follows the list's
  // selection.
  if (table_ >= rows_.Count()) table_ = -1;
  if (rows_.Count() == 0) {
    ShowStatus(tagTableInfo{});
    return;
  }
  const int row = table_ >= 0 ? table_ : SelectedRow(tables_);
  if (row >= 0 && row < rows_.Count()) ShowStatus(rows_.Row(row), rows_.Failure(row));
}

void CPGDBCOnline::ShowStatus(const tagTableInfo& table, const std::string& failure) {
  // statusShown_ makes the first call always paint. Later calls repaint only when the record bytes
  // or the failure text differ.
  if (statusShown_ && std::memcmp(&table, &shown_, sizeof table) == 0 && failure == shownFailure_) return;
  shown_ = table;
  shownFailure_ = failure;
  statusShown_ = true;
  const auto cells = TableStatusCells(table, LangTable().GetErrorText(static_cast<int>(table.result)), failure);
  for (int i = 0; i < 13; ++i) status_->SetCellText(i, 2, cells[i]);
}

bool CPGDBCOnline::SessionRunning() const {
  for (int r = 0; r < list_->GetItemCount(); ++r)
    if (list_->GetItemData64(r) == session_) return OnlineRowRunning(static_cast<uint32_t>(list_->GetCellImage(r, 0)));
  return false;
}

std::unique_ptr<QMenu> CPGDBCOnline::BuildTableMenu() {
  std::unique_ptr<QMenu> menu(BuildSubMenu(OnlineMenuResource(), 2, nullptr));
  ApplyMenu(menu.get(), "menu_online", "03");
  const bool table = table_ >= 0 && table_ < rows_.Count();
  // Busy state is read only when table_ is a valid row.
  DisableIds(menu.get(), TableMenuDisabled(session_ != 0, SessionRunning(), table, table && TableBusy(rows_.Row(table_).state)));
  return menu;
}

bool CPGDBCOnline::OnCommand(int command) {
  if (command == 33033) return ExportListToFile(this, tables_);
  int action = -1;
  switch (command) {
    case kOnlineTableStart: action = 0; break;
    case kOnlineTableStop: action = 1; break;
    case kOnlineTableStartAll: action = 2; break;
    case kOnlineTableStopAll: action = 3; break;
    default: return COnlineListPage::OnCommand(command);
  }
  if (session_ == 0 || !Connection()) return false;
  // Start and stop act on table_; the all-table actions send index 0.
  const uint32_t index = action < 2 ? static_cast<uint32_t>(table_) : 0;
  if (action < 2 && table_ < 0) return false;
  Connection()->DbcTableControl(static_cast<uint32_t>(action), session_, index);
  return true;
}

void CPGDBCOnline::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  // Example: h = 600 gives third = 200, so the sessions take y 0–198 and the tables and status
  // fill y 200–600. The value column gets w - 360 px, at least 140.
  const int w = width(), h = height(), third = h / 3;
  list_->setGeometry(0, 0, w, third - 2);
  tables_->setGeometry(0, third, 210, h - third);
  status_->setGeometry(212, third, w - 212, h - third);
  status_->setColumnWidth(2, std::max(w - 360, 140));
}

// ---- daemon status grid

CPGQorOnline::CPGQorOnline(QWidget* parent) : CMyPage(parent) {
  list_ = MakePageList(this);
  list_->InsertColumn(0, "", 0, 0);
  list_->InsertColumn(1, "ITEM", 2, 200);
  list_->InsertColumn(2, "VALUE", 0, 180);
  list_->LockHeader(true);
  // The rows are fixed; each gets its own background and text colour for the whole row.
  for (int r = 0; r < kStatusRows; ++r) {
    list_->InsertItem(r, "");
    list_->SetItemBkColor(r, -1, StatusRowBackground(r), false);
    list_->SetItemTextColor(r, -1, StatusRowText(r), false);
  }
  SetLangText();
}

void CPGQorOnline::SetLangText() {
  ApplyColumnTexts(list_, "online_system", "item");
  for (int r = 0; r < kStatusRows; ++r) {
    const std::string* t = LangTable().Find("online_system", "info" + std::to_string(r + 1));
    // Three spaces pad each label away from its value.
    list_->SetCellText(r, 1, (t ? *t : std::string()) + "   ");
  }
  auto word = [](const char* key, const char* fallback) {
    const std::string* t = LangTable().Find("online_system", key);
    const std::string text = t ? *t : std::string(fallback);
    // Each state word is cut where qvm::CutGbk reports for a limit of 15.
    return text.substr(0, qvm::CutGbk(text, 15));
  };
  off_ = word("status1", "stop");
  on_ = word("status2", "running");
  ResetAndRefresh();
}

void CPGQorOnline::RefreshData() {
  if (SkipRefresh(3020, 3)) return;
  const ReplyView reply = Connection()->GetSysStatus(0);
  tagSysStatus status;
  // Nothing changes unless the reply holds a whole tagSysStatus from offset 0.
  if (!reply.Has(0, sizeof status)) return;
  std::memcpy(&status, reply.data, sizeof status);
  for (const StatusGridCell& c : StatusGridCells(status, off_, on_))
    if (list_->GetCellText(c.row, c.column) != c.text) list_->SetCellText(c.row, c.column, c.text);
}

void CPGQorOnline::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  list_->setGeometry(rect());
  // The value column width changes with the height threshold of 410.
  list_->setColumnWidth(2, height() < 410 ? width() - 220 : width() - 204);
}
