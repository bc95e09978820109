// The file and database online pages and the table statistics against daemons
// whose transfers the transfer tests' own fixtures set up
// (python/service_peers.py): held file-service and database-service sessions,
// a slow file download, and a database client run over a peer's tables.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "concore/console_config.h"
#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conpages/online_pages.h"
#include "conpages/stats_pages.h"
#include "conshell/root_view.h"
#include "conwidgets/report_list.h"
#include "framecore/tree_rules.h"
#include "gui_env.h"
#include "page_checks.h"
#include "service_peers.h"

namespace {

constexpr int kWaitMs = 60000;

tagNetConnInfo Registration(const char* name, int port) {
  tagNetConnInfo r{};
  r.flags = QV_CONN_TCP | QV_PROXY_NONE;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::strcpy(r.host, "127.0.0.1");
  r.port = static_cast<uint32_t>(port);
  r.connectTimeout = 5;
  r.sendTimeout = r.recvTimeout = 30;
  std::strcpy(r.user, "admin");
  std::strcpy(r.password, "417263");
  return r;
}

std::unique_ptr<CSrvConnect> Logon(int port) {
  auto c = std::make_unique<CSrvConnect>(nullptr);
  std::string err;
  if (!c->Connect(Registration("", port), &err) || !c->Login("admin", "417263", &err, nullptr)) return nullptr;
  return c;
}

uint64_t Sent(const CSrvConnect& c, uint32_t code) {
  auto it = c.Exchanges().find(code);
  return it == c.Exchanges().end() ? 0 : it->second;
}

void Place(CMyPage& page, CSrvConnect* c) {
  page.resize(900, 420);
  page.show();
  page.SetConnection(c);
  page.SetActive(true);
}

bool Disabled(QMenu* menu, int id) {
  QAction* a = FindMenuCommand(menu, id);
  return a && !a->isEnabled();
}

std::vector<int> RowsOf(const CReportListCtrl* list, int column, const std::string& text) {
  std::vector<int> rows;
  for (int r = 0; r < list->GetItemCount(); ++r)
    if (list->GetCellText(r, column) == text) rows.push_back(r);
  return rows;
}

// Waits, refreshing the page, until the condition holds.
template <class Page, class Cond>
bool RefreshUntil(Page& page, Cond cond, int ms = kWaitMs) {
  return QTest::qWaitFor([&] {
    page.ResetAndRefresh();
    return cond();
  }, ms);
}

// The held sessions of the helper that still answer.
int AliveSessions(ServicePeers& peers) {
  int alive = 0;
  for (int i = 0; i < 2; ++i) alive += peers.Ask("alive " + std::to_string(i)).rfind("alive", 0) == 0;
  return alive;
}

// Selects the row and closes its session with the Delete key: the helper sees
// one session end and the page one row go.
template <class Page>
void DeleteKeyClosesOne(Page& page, ServicePeers& peers, int row) {
  CReportListCtrl* list = page.List();
  const int before = list->GetItemCount();
  list->SetItemFlags(row, rstate::kSelected);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_TRUE(QTest::qWaitFor([&] { return AliveSessions(peers) == 1; }, 20000));
  EXPECT_TRUE(RefreshUntil(page, [&] { return list->GetItemCount() == before - 1; }, 20000));
}

// The helper's daemons of one mode, with a logged-on console on each: the peer
// serving and the local one running the transfer account.
template <const char* kMode>
class PeerPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));
    peers_ = new ServicePeers(PAGES_TESTS_DIR "python/service_peers.py", PAGES_BIN_DIR, PAGES_SOURCE_DIR, kMode);
    ASSERT_TRUE(peers_->Ready());
    peer_ = Logon(peers_->Peer()).release();
    local_ = Logon(peers_->Local()).release();
    ASSERT_TRUE(peer_ && local_);
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete local_;
    delete peers_;
  }
  static inline ServicePeers* peers_ = nullptr;
  static inline CSrvConnect* peer_ = nullptr;
  static inline CSrvConnect* local_ = nullptr;
};
constexpr char kFileMode[] = "files";
constexpr char kDbMode[] = "db";

// ---- file service and file client

using FilePages = PeerPages<kFileMode>;

TEST_F(FilePages, FileServiceSessionsCloseAndTheStoppedServiceReachesTheTree) {
  CPGFLSOnline page;
  Place(page, peer_);
  page.RefreshData();
  CReportListCtrl* list = page.List();
  ASSERT_EQ(list->GetItemCount(), 2);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(list->GetCellText(r, 0), std::to_string(list->GetItemData64(r)));
    EXPECT_EQ(list->GetCellText(r, 1), "reader");
    EXPECT_EQ(list->GetCellText(r, 2), "1");    // the piece read
    EXPECT_EQ(list->GetCellText(r, 3), "5 B");  // its bytes
    EXPECT_EQ(list->GetCellText(r, 4), "0/0");  // qvwire sends no progress word
    EXPECT_EQ(list->GetCellText(r, 5), "5 B");  // the file's length
    EXPECT_EQ(list->GetCellText(r, 6), "100.00 %");
    EXPECT_EQ(list->GetCellText(r, 8), "127.0.0.1");
    EXPECT_NE(list->GetCellText(r, 9), "");  // last access
  }
  SaveShots(&page, "fls_online");
  DeleteKeyClosesOne(page, *peers_, 0);

  // Stop Service on the page's menu, through the tree's own connection: bit
  // 0x08 leaves the daemon's running word and the node's text follows.
  QTemporaryDir home;
  CConsoleConfig config(home.path().toStdString() + "/");
  config.registrations.push_back(Registration("peer", peers_->Peer()));
  CRootView tree(config);
  tree.InitialUpdate();
  const NodeKey daemon = tree.Children(tree.Root())[0];
  ASSERT_FALSE(tree.SelectNode(daemon, 0));
  NodeKey files = 0;
  for (NodeKey k : tree.Children(daemon))
    if (tree.Node(k)->type == kNodeFileService) files = k;
  ASSERT_NE(files, 0u);
  EXPECT_EQ(tree.Text(files), QStringLiteral("File service(running)"));
  CSrvConnect* c = tree.Node(files)->connection;
  page.SetConnection(c);
  page.ResetAndRefresh();
  std::unique_ptr<QMenu> menu = page.BuildOnlineMenu();
  EXPECT_TRUE(Disabled(menu.get(), kOnlineStartService));
  EXPECT_FALSE(Disabled(menu.get(), kOnlineStopService));
  EXPECT_TRUE(page.OnCommand(kOnlineStopService));
  // Sooner than the tree's own 15-second poll.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree.Text(files) == QStringLiteral("File service(stopped)"); }, 10000))
      << tree.Text(files).toStdString();
  tagSysStatus status{};
  const ReplyView s = c->GetSysStatus(0);
  ASSERT_TRUE(s.Has(0, sizeof status));
  std::memcpy(&status, s.data, sizeof status);
  EXPECT_EQ(status.running & kServiceBitFile, 0u);
  EXPECT_NE(status.running & kServiceBitDb, 0u);
  // The running word alone changes the menu.
  page.ResetAndRefresh();
  menu = page.BuildOnlineMenu();
  EXPECT_FALSE(Disabled(menu.get(), kOnlineStartService));
  EXPECT_TRUE(Disabled(menu.get(), kOnlineStopService));
  EXPECT_TRUE(page.OnCommand(kOnlineStartService));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree.Text(files) == QStringLiteral("File service(running)"); }, 10000));
  page.SetConnection(peer_);
}

TEST_F(FilePages, AFileClientRunStartsAndStopsFromThePage) {
  CPGFlcOnline page;
  Place(page, local_);
  page.RefreshData();
  CReportListCtrl* list = page.List();
  const std::vector<int> rows = RowsOf(list, 1, "slow");
  ASSERT_EQ(rows.size(), 1u);
  const int row = rows[0];
  list->SetItemFlags(row, rstate::kSelected);
  std::unique_ptr<QMenu> menu = page.BuildOnlineMenu();
  EXPECT_FALSE(Disabled(menu.get(), kOnlineStartTransfer));
  EXPECT_TRUE(Disabled(menu.get(), kOnlineStopTransfer));
  ASSERT_TRUE(page.OnCommand(kOnlineStartTransfer));
  // Downloading the 2 MB file, with bytes that come in.
  ASSERT_TRUE(RefreshUntil(page, [&] {
    return OnlineRowRunning(static_cast<uint32_t>(list->GetCellImage(row, 0))) && list->GetCellText(row, 3) != "0 B" &&
           list->GetCellText(row, 5) == FormatByteSize(2 << 20);
  })) << list->GetCellText(row, 7) << " " << list->GetCellText(row, 5);
  const std::string progress = list->GetCellText(row, 6);
  EXPECT_EQ(progress.substr(progress.size() - 2), " %") << progress;
  SaveShots(&page, "flc_online");
  list->SetItemFlags(row, rstate::kSelected);
  menu = page.BuildOnlineMenu();
  EXPECT_TRUE(Disabled(menu.get(), kOnlineStartTransfer));
  EXPECT_FALSE(Disabled(menu.get(), kOnlineStopTransfer));
  ASSERT_TRUE(page.OnCommand(kOnlineStopTransfer));
  EXPECT_TRUE(RefreshUntil(page, [&] { return !OnlineRowRunning(static_cast<uint32_t>(list->GetCellImage(row, 0))); },
                           20000))
      << list->GetCellText(row, 7);
}

// ---- database service and database client

using DbPages = PeerPages<kDbMode>;

TEST_F(DbPages, DatabaseServiceSessionsShowAndClose) {
  CPGDBSOnline page;
  Place(page, peer_);
  page.RefreshData();
  CReportListCtrl* list = page.List();
  const std::vector<int> rows = RowsOf(list, 1, "viewer");
  ASSERT_EQ(rows.size(), 2u);
  for (int r : rows) {
    EXPECT_EQ(list->GetCellText(r, 0), std::to_string(static_cast<int32_t>(list->GetItemData64(r))));
    EXPECT_EQ(list->GetCellText(r, 7), "0.00 %");
    EXPECT_EQ(list->GetCellText(r, 8), "127.0.0.1");
    EXPECT_NE(list->GetCellText(r, 9), "");  // logon time
  }
  SaveShots(&page, "dbs_online");
  DeleteKeyClosesOne(page, *peers_, rows[0]);
}

bool TableBusyAt(const CPGDBCOnline& page, int row) {
  return row < page.TableRows().Count() && TableBusy(page.TableRows().Row(row).state) &&
         page.TableRows().Row(row).busy;
}

// The session's own table list, straight from 3603.
std::vector<tagTableInfo> Tables(CSrvConnect& c, uint64_t session) { return ReadDbcTableList(c.GetDbcTableList(session)); }

TEST_F(DbPages, ClientRunShowsItsTablesAndTheTableActionsStopAndStartThem) {
  CPGDBCOnline page;
  Place(page, local_);
  page.RefreshData();
  CReportListCtrl* list = page.List();
  ASSERT_EQ(list->GetItemCount(), 1);
  list->SetItemFlags(0, rstate::kSelected);
  const uint64_t session = page.Session();
  ASSERT_NE(session, 0u);
  CReportListCtrl* tables = page.Tables();
  // The peer's list, read when the worker started.
  ASSERT_TRUE(RefreshUntil(page, [&] { return tables->GetItemCount() == 10; }));
  EXPECT_EQ(tables->GetCellText(9, 0), "t09");
  auto runEnded = [&] {
    if (OnlineRowRunning(static_cast<uint32_t>(list->GetCellImage(0, 0)))) return false;
    for (int i = 0; i < page.TableRows().Count(); ++i)
      if (page.TableRows().Row(i).busy) return false;
    return true;
  };

  // A run whose first table waits on a lock the peer's database holds.
  ASSERT_EQ(peers_->Ask("lock t00"), "locked");
  ASSERT_TRUE(page.OnCommand(kOnlineStartTransfer));
  ASSERT_TRUE(RefreshUntil(page, [&] { return TableBusyAt(page, 0); }));
  tables->SetItemFlags(0, rstate::kSelected);
  ASSERT_EQ(page.SelectedTable(), 0);
  std::unique_ptr<QMenu> menu = page.BuildTableMenu();
  EXPECT_TRUE(Disabled(menu.get(), kOnlineTableStart));
  EXPECT_FALSE(Disabled(menu.get(), kOnlineTableStop));
  EXPECT_EQ(page.Status()->GetCellText(0, 2), "t00");
  SaveShots(&page, "dbc_online");
  // Stop the busy table: the worker marks it to stop.
  ASSERT_TRUE(page.OnCommand(kOnlineTableStop));
  EXPECT_EQ(unsigned{Tables(*local_, session)[0].stop}, 1u);
  // Start a waiting one: it goes first when a thread is free.
  tables->SetItemFlags(0, rstate::kUnselected);
  tables->SetItemFlags(5, rstate::kSelected);
  menu = page.BuildTableMenu();
  EXPECT_FALSE(Disabled(menu.get(), kOnlineTableStart));
  EXPECT_TRUE(Disabled(menu.get(), kOnlineTableStop));
  ASSERT_TRUE(page.OnCommand(kOnlineTableStart));
  EXPECT_EQ(unsigned{Tables(*local_, session)[5].stop}, 2u);
  ASSERT_EQ(peers_->Ask("unlock"), "unlocked");
  ASSERT_TRUE(RefreshUntil(page, runEnded));
  const std::vector<tagTableInfo> after = Tables(*local_, session);
  ASSERT_EQ(after.size(), 10u);
  EXPECT_LT(unsigned{after[0].progress}, 10000u);  // stopped before it was whole
  for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(unsigned{after[i].progress}, 10000u) << i;
  EXPECT_LE(uint32_t{after[5].lastAccess}, uint32_t{after[1].lastAccess});  // started before the tables listed before it

  // The peer lists 14 tables: rows 10 to 13 come after the 10 kept.
  tables->SetItemFlags(5, rstate::kUnselected);
  tables->SetItemFlags(2, rstate::kSelected);
  ASSERT_EQ(peers_->Ask("tables 14"), "tables 14");
  ASSERT_TRUE(page.OnCommand(kOnlineStartTransfer));
  ASSERT_TRUE(RefreshUntil(page, [&] { return tables->GetItemCount() == 14 && runEnded(); }));
  EXPECT_TRUE(tables->IsItemInState(2, rstate::kSelected));  // rows written in place
  EXPECT_EQ(tables->GetCellText(13, 0), "t13");
  // Then 2: the list is rebuilt.
  tables->SetItemFlags(2, rstate::kUnselected);
  tables->SetItemFlags(0, rstate::kSelected);
  ASSERT_EQ(peers_->Ask("tables 2"), "tables 2");
  ASSERT_TRUE(page.OnCommand(kOnlineStartTransfer));
  ASSERT_TRUE(RefreshUntil(page, [&] { return tables->GetItemCount() == 2 && runEnded(); }));
  EXPECT_FALSE(tables->IsItemInState(0, rstate::kSelected));
  EXPECT_EQ(tables->GetCellText(1, 0), "t01");

  // The peer's table statistics of the account the runs used.
  CPGTableInfo info(QVD_KIND_DBSERVICE);
  Place(info, peer_);
  info.RefreshData();
  EXPECT_EQ(Sent(*peer_, 3402), 0u);  // the empty first item asks nothing
  EXPECT_EQ(info.List()->GetItemCount(), 0);
  const int dbw = info.Accounts()->findText(QStringLiteral("dbw"));
  ASSERT_GT(dbw, 0);
  info.Accounts()->setCurrentIndex(dbw);
  EXPECT_EQ(Sent(*peer_, 3402), 1u);
  std::vector<std::string> names;
  for (const auto& row : ShownRows(info.List())) names.push_back(row[0]);
  for (const char* t : {"t00", "t01", "t09", "t13"})
    EXPECT_NE(std::find(names.begin(), names.end(), t), names.end()) << t;
  SaveShots(&info, "table_info");
}

// A table whose values the local table cannot hold: the account shows failed
// with the database's words until a run ends whole, and the table pane's
// figures are what the two tables hold, each under a label that says so.
TEST_F(DbPages, AFailedTableShowsTheAccountFailedInTheDatabasesWordsWithFiguresOfTheTables) {
  CPGDBCOnline page;
  Place(page, local_);
  page.RefreshData();
  CReportListCtrl* list = page.List();
  ASSERT_EQ(list->GetItemCount(), 1);
  list->SetItemFlags(0, rstate::kSelected);
  ASSERT_EQ(peers_->Ask("spoil"), "spoiled");
  auto status = [&] { return static_cast<uint32_t>(list->GetCellImage(0, 0)); };
  auto run = [&] {
    ASSERT_TRUE(page.OnCommand(kOnlineStartTransfer));
    // A run shows busy for a second at least; then every table is left.
    ASSERT_TRUE(RefreshUntil(page, [&] { return status() == 3; }));
    ASSERT_TRUE(RefreshUntil(page, [&] {
      if (OnlineRowRunning(status())) return false;
      for (int i = 0; i < page.TableRows().Count(); ++i)
        if (page.TableRows().Row(i).busy) return false;
      return page.TableRows().Count() == 2;
    }));
  };
  ASSERT_NO_FATAL_FAILURE(run());
  CReportListCtrl* tables = page.Tables();
  ASSERT_EQ(tables->GetCellText(1, 0), "people");
  EXPECT_EQ(tables->GetCellImage(1, 0), 5);
  EXPECT_EQ(tables->GetCellImage(0, 0), 0);
  // The account's row: the failed image, and the database's words where the remark is.
  EXPECT_EQ(status(), 5u);
  const std::string remark = list->GetCellText(0, 6);
  EXPECT_EQ(remark.rfind("[people]:Insert(l):20 rows not stored: Incorrect string value", 0), 0u) << remark;
  SaveShots(&page, "dbc_online_failed");

  // The table's pane: each figure under its label, the figures those of the two tables.
  tables->SetItemFlags(1, rstate::kSelected);
  ASSERT_EQ(page.SelectedTable(), 1);
  CReportListCtrl* pane = page.Status();
  const std::string counts = peers_->Ask("count people");
  ASSERT_EQ(counts, "count 20 0");
  const struct {
    int row;
    const char* label;
    const char* value;
  } figures[] = {{3, "remote rows", "20"}, {4, "local rows", "0"}, {5, "stored", "0"},
                 {6, "deleted", "0"},      {11, "not stored", "20"}};
  for (const auto& f : figures) {
    EXPECT_EQ(pane->GetCellText(f.row, 1), f.label) << f.row;
    EXPECT_EQ(pane->GetCellText(f.row, 2), f.value) << f.label;
  }
  const std::string result = pane->GetCellText(12, 2);
  EXPECT_EQ(result.rfind(LangTable().GetErrorText(403) + ": [people]:Insert(l):20 rows not stored: "
                         "Incorrect string value", 0), 0u) << result;
  SaveShots(&page, "dbc_online_failed_table");

  // The next run that ends whole shows the account idle again.
  ASSERT_EQ(peers_->Ask("mend"), "mended");
  ASSERT_NO_FATAL_FAILURE(run());
  EXPECT_EQ(status(), 0u);
  EXPECT_EQ(list->GetCellText(0, 6), "idle");
  EXPECT_EQ(tables->GetCellImage(1, 0), 0);
  EXPECT_EQ(peers_->Ask("count people"), "count 20 20");
  EXPECT_EQ(pane->GetCellText(3, 2), "20");
  EXPECT_EQ(pane->GetCellText(5, 2), "20");
  EXPECT_EQ(pane->GetCellText(11, 2), "0");
  EXPECT_EQ(pane->GetCellText(12, 2), "");
}

}  // namespace
