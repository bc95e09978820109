// The online, account, remote file and statistics pages against a daemon
// that runs an FTP domain, with Python's ftplib and curl as its clients.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "conpages/fileinfo_page.h"
#include "conpages/main_view.h"
#include "conpages/online_pages.h"
#include "conpages/stats_pages.h"
#include "conpages/usercfg_page.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/report_list.h"
#include "free_port.h"
#include "gui_env.h"
#include "live_daemon.h"
#include "page_checks.h"
#include "qvftpsrv/ftp_records.h"
#include "shellcore/nav_history.h"

namespace {

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Sessions held by ftplib in a Python process.
class FtpSessions {
 public:
  FtpSessions(int port, const char* user, const char* password, int count) {
    p_.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(PAGES_TESTS_DIR "python/ftp_sessions.py"), QString::number(port),
              QString::fromUtf8(user), QString::fromUtf8(password), QString::number(count)});
    ready_ = p_.waitForReadyRead(20000) && p_.readLine().startsWith("ready");
  }
  ~FtpSessions() {
    p_.closeWriteChannel();
    if (!p_.waitForFinished(10000)) p_.kill();
  }
  bool Ready() const { return ready_; }
  bool Alive(int i) {
    p_.write(QStringLiteral("noop %1\n").arg(i).toUtf8());
    if (!p_.waitForReadyRead(30000)) return false;
    return p_.readLine().startsWith("alive");
  }

 private:
  QProcess p_;
  bool ready_ = false;
};

int Curl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--max-time"),
                                             QStringLiteral("30")} + args);
  p.waitForFinished(60000);
  return p.exitCode();
}

class FtpPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir;
    d_ = new LiveDaemon;
    ftpPort_ = FreeLoopbackPort();
    const QString h = home_->path();
    QDir(h).mkpath(QStringLiteral("A"));
    QDir(h).mkpath(QStringLiteral("b/x/y"));
    WriteFile(h + "/c", "ccc");
    WriteFile(h + QStringLiteral("/運"), "gbk DF 5C");
    WriteFile(h + "/b/x/f1", "one");
    WriteFile(h + "/b/x/f2", "two!");
    const std::string setup = d_->File("ftp_setup.txt");
    std::ofstream(setup) << "[domain main]\nport=" << ftpPort_ << "\nbind=127.0.0.1\n"
                         << "[group main staff]\n"
                         << "[user main ann]\npassword=secret\nkind=0\nhome=" << h.toStdString() << "|0x19\n"
                         << "[user main bob]\npassword=pw\nkind=0\nhome=" << h.toStdString() << "|0x9\n";
    QProcess harness;
    harness.start(QStringLiteral(PAGES_BIN_DIR "ftp_harness"),
                  {QStringLiteral("--setup"), QString::fromStdString(d_->install.Folder()), QString::fromStdString(setup)});
    ASSERT_TRUE(harness.waitForFinished(30000));
    ASSERT_EQ(harness.exitCode(), 0) << harness.readAllStandardError().toStdString();
    ASSERT_TRUE(d_->Start());
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));
    c_ = d_->Logon().release();
    ASSERT_TRUE(c_);
    uint32_t count = 0;
    const ReplyView list = c_->GetFtpDomainList(d_->accountId, &count, nullptr);
    for (const tagFtpDomain& dom : ReadDomainList(list, nullptr))
      if (std::string(dom.name) == "main") domain_ = dom.id;
    ASSERT_NE(domain_, 0u) << count << " " << list.size << ReadFileText(d_->File("config/system.ini")) << ReadFileText(d_->File("daemon.out"));
    // The domain answers once the daemon started it.
    ASSERT_TRUE(QTest::qWaitFor([] { return Curl({QStringLiteral("ftp://ann:secret@127.0.0.1:%1/").arg(ftpPort_)}) == 0; },
                                20000));
  }
  static void TearDownTestSuite() {
    delete c_;
    delete d_;
    delete home_;
  }
  static QString Url(const char* user, const char* password, const QString& path = QStringLiteral("/")) {
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4").arg(QString::fromUtf8(user), QString::fromUtf8(password)).arg(ftpPort_).arg(path);
  }
  template <class Page>
  static void Place(Page& page, uint32_t domain) {
    page.resize(900, 360);
    page.show();
    page.SetConnection(c_);
    page.SetNodeWord(1, domain);
    page.SetActive(true);
  }
  static QTemporaryDir* home_;
  static LiveDaemon* d_;
  static CSrvConnect* c_;
  static int ftpPort_;
  static uint32_t domain_;
};
QTemporaryDir* FtpPages::home_ = nullptr;
LiveDaemon* FtpPages::d_ = nullptr;
CSrvConnect* FtpPages::c_ = nullptr;
int FtpPages::ftpPort_ = 0;
uint32_t FtpPages::domain_ = 0;

int RowOfText(const CReportListCtrl* list, int column, const std::string& text) {
  for (int r = 0; r < list->GetItemCount(); ++r)
    if (list->GetCellText(r, column) == text) return r;
  return -1;
}

bool Disabled(QMenu* menu, int id) {
  QAction* a = FindMenuCommand(menu, id);
  return a && !a->isEnabled();
}

TEST_F(FtpPages, OnlineSessionsAreShownAndClosed) {
  FtpSessions ftp(ftpPort_, "ann", "secret", 2);
  ASSERT_TRUE(ftp.Ready());
  CPGFtpOnline page;
  Place(page, domain_);
  page.RefreshData();
  CReportListCtrl* list = page.List();
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetCellText(0, 1), "ann");
  EXPECT_EQ(list->GetCellText(0, 2), "127.0.0.1");
  const uint64_t asked = Sent(*c_, 3023);
  page.RefreshData();  // within three seconds
  EXPECT_EQ(Sent(*c_, 3023), asked);
  SaveShots(&page, "ftp_online");

  // The chosen order survives a refresh that brings rows.
  list->SortItems(0, false);
  const uint64_t first = list->GetItemData64(0), second = list->GetItemData64(1);
  ASSERT_GT(first, second);
  page.ResetAndRefresh();
  EXPECT_EQ(list->GetSortColumn(), 0);
  EXPECT_FALSE(list->IsSortAscending());

  // Close the newest session: ftplib sees it end, the other stays.
  std::unique_ptr<QMenu> menu = page.BuildOnlineMenu();
  EXPECT_TRUE(Disabled(menu.get(), kOnlineCloseOne));  // nothing selected
  int newest = 0;
  for (int r = 0; r < 2; ++r)
    if (list->GetItemData64(r) == first) newest = r;
  list->SetItemFlags(newest, rstate::kSelected);
  EXPECT_EQ(page.SelectedSession(), first);
  menu = page.BuildOnlineMenu();
  EXPECT_FALSE(Disabled(menu.get(), kOnlineCloseOne));
  EXPECT_TRUE(page.OnCommand(kOnlineCloseOne));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    page.ResetAndRefresh();
    return list->GetItemCount() == 1;
  }, 10000));
  EXPECT_EQ(list->GetItemData64(0), second);
  const bool firstAlive = ftp.Alive(0), secondAlive = ftp.Alive(1);
  EXPECT_NE(firstAlive, secondAlive);

  // The FTP service node lists every domain's sessions and cannot start or stop them.
  CPGFtpOnline all;
  Place(all, 0);
  all.RefreshData();
  EXPECT_EQ(all.List()->GetItemCount(), 1);
  menu = all.BuildOnlineMenu();
  for (int id : {kOnlineStartService, kOnlineStopService, kOnlineRestartService}) EXPECT_TRUE(Disabled(menu.get(), id)) << id;
}

TEST_F(FtpPages, DaemonStatusGridShowsTheStatusRecord) {
  CPGQorOnline page;
  Place(page, 0);
  page.RefreshData();
  tagSysStatus s{};
  const ReplyView r = c_->GetSysStatus(0);
  ASSERT_TRUE(r.Has(0, sizeof s));
  std::memcpy(&s, r.data, sizeof s);
  for (const StatusGridCell& cell : StatusGridCells(s, "stop", "running")) {
    if (cell.row == 4 || cell.row == 1) continue;  // the console counts move with our own logons
    EXPECT_EQ(page.List()->GetCellText(cell.row, cell.column), cell.text) << cell.row;
  }
  EXPECT_EQ(page.List()->GetCellText(2, 2).substr(0, 7), "running");
  SaveShots(&page, "qor_online");

  // The two state words are cut to 15 bytes between GBK characters.
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "\xD6\xD0";
  ASSERT_TRUE(LangTable().LoadText("[online_system]\r\nstatus2=" + eight + "\r\n"));
  page.SetLangText();
  EXPECT_EQ(page.List()->GetCellText(2, 2).substr(0, 15), eight.substr(0, 14) + " ");
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));
}

std::vector<std::string> Column(const CReportListCtrl* list, int column) {
  std::vector<std::string> out;
  for (const auto& row : ShownRows(list)) out.push_back(row[static_cast<size_t>(column)]);
  return out;
}

uint32_t AccountId(CSrvConnect& c, uint32_t kind, uint32_t domain, const char* name) {
  for (const tagUserList& r : ReadUserList(c.GetUserList(kind, domain)))
    if (std::string(r.account) == name) return r.id;
  return 0;
}

TEST_F(FtpPages, AccountListsShowChangeAndDeleteAccounts) {
  CPGUserCfg users(1, nullptr), groups(2, nullptr), system(0, nullptr), fileClients(4, nullptr), dbClients(6, nullptr);
  Place(users, domain_);
  Place(groups, domain_);
  Place(system, 0);
  users.RefreshData();
  groups.RefreshData();
  system.RefreshData();
  CReportListCtrl* list = users.List();
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_EQ(list->GetCellText(0, 5), "9999-12-31");
  EXPECT_EQ(Column(groups.List(), 1), std::vector<std::string>{"staff"});
  const int admin = RowOfText(system.List(), 1, "admin");
  ASSERT_GE(admin, 0);
  EXPECT_EQ(system.List()->GetCellText(admin, 6), "FFFF");  // the daemon word of the administrator
  SaveShots(&users, "accounts_ftp");
  SaveShot(&system, "accounts_system");

  // Without the account pages' sheets Add, Modify and the account files stay greyed;
  // groups and transfer clients have no password to change.
  list->SetItemFlags(0, rstate::kSelected);
  std::unique_ptr<QMenu> menu = users.BuildMenu();
  for (int id : {kUserAdd, kUserModify, kUserExportConfig, kUserImportConfig}) EXPECT_TRUE(Disabled(menu.get(), id)) << id;
  EXPECT_FALSE(Disabled(menu.get(), kUserPassword));
  EXPECT_FALSE(Disabled(menu.get(), kUserDelete));
  for (CPGUserCfg* page : {&groups, &fileClients, &dbClients}) {
    if (page->List()->GetItemCount() > 0) page->List()->SetItemFlags(0, rstate::kSelected);
    EXPECT_TRUE(Disabled(page->BuildMenu().get(), kUserPassword)) << page->Kind();
  }

  // A reply equal to what is shown leaves the list and its selection alone.
  list->SetItemFlags(1, rstate::kSelected);
  users.ResetAndRefresh();
  EXPECT_TRUE(list->IsItemInState(1, rstate::kSelected));

  // Change password: curl logs on with the new password, no longer with the old.
  list->SetItemFlags(1, rstate::kUnselected);
  list->SetItemFlags(0, rstate::kSelected);
  QString asked;
  users.SetPasswordAsker([&](QWidget*, const QString& name, QString* password) {
    asked = name;
    *password = QStringLiteral("n3w");
    return true;
  });
  std::vector<std::pair<bool, QString>> boxes;
  users.SetResultBox([&](bool ok, const QString& text) { boxes.emplace_back(ok, text); });
  EXPECT_TRUE(users.OnCommand(kUserPassword));
  EXPECT_EQ(asked, QStringLiteral("ann"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].first);
  EXPECT_EQ(boxes[0].second, LangText("config_account", "chgok", QStringLiteral("The password was changed.")));
  EXPECT_EQ(Curl({Url("ann", "n3w")}), 0);
  EXPECT_NE(Curl({Url("ann", "secret")}), 0);
  ASSERT_EQ(c_->SetPassword(1, domain_, AccountId(*c_, 1, domain_, "ann"), "secret"), 0u);

  // Delete asks its question and the account is gone.
  list->SetItemFlags(0, rstate::kUnselected);
  list->SetItemFlags(RowOfText(list, 1, "bob"), rstate::kSelected);
  QString question;
  users.SetConfirm([&](const QString& q) {
    question = q;
    return true;
  });
  EXPECT_TRUE(users.OnCommand(kUserDelete));
  EXPECT_TRUE(question.endsWith(QStringLiteral(" bob[  ]?"))) << question.toStdString();
  EXPECT_EQ(AccountId(*c_, 1, domain_, "bob"), 0u);
  EXPECT_EQ(Column(list, 1), std::vector<std::string>{"ann"});
  EXPECT_EQ(list->FindNextItemByState(rstate::kSelected), -1);  // rebuilt
}

TEST_F(FtpPages, RemoteFilesAndStatisticsFollowTransfers) {
  // Three uploads and two downloads of today.
  QTemporaryDir scratch;
  for (const char* name : {"u1", "u2", "u3"}) {
    WriteFile(scratch.filePath(QString::fromUtf8(name)), "uploaded");
    EXPECT_EQ(Curl({QStringLiteral("-T"), scratch.filePath(QString::fromUtf8(name)), Url("ann", "secret", "/")}), 0);
  }
  for (const char* name : {"/b/x/f1", "/b/x/f2"})
    EXPECT_EQ(Curl({QStringLiteral("-o"), scratch.filePath(QStringLiteral("got")), Url("ann", "secret", QString::fromUtf8(name))}), 0);

  CPGFileInfo files(1);
  Place(files, domain_);
  files.RefreshData();
  EXPECT_EQ(files.Accounts()->itemText(0), QStringLiteral("----------------"));
  EXPECT_EQ(Sent(*c_, 2004), 0u);  // no account: nothing asked
  EXPECT_EQ(files.List()->GetItemCount(), 0);
  const int ann = files.Accounts()->findText(QStringLiteral("U:ann"));
  ASSERT_GT(ann, 0);
  EXPECT_GE(files.Accounts()->findText(QStringLiteral("G:staff")), 1);
  files.Accounts()->setCurrentIndex(ann);
  CReportListCtrl* list = files.List();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"A", "b", "c", "u1", "u2", "u3", "\xE9\x81\x8B"}));
  EXPECT_EQ(list->GetCellText(0, 1), "<DIR>");
  EXPECT_EQ(list->GetCellText(2, 1), "3 B");
  SaveShot(&files, "remote_files");
  files.ResetAndRefresh();
  EXPECT_EQ(files.WrittenRows(), 0);  // an unchanged listing rewrites nothing

  files.OpenRow(RowOfText(list, 0, "b"));
  EXPECT_EQ(files.Path(), "/b/");
  files.OpenRow(RowOfText(list, 0, "x"));
  EXPECT_EQ(files.Path(), "/b/x/");
  ASSERT_EQ(list->GetCellText(0, 0), "..");
  const int f1 = RowOfText(list, 0, "f1"), f2 = RowOfText(list, 0, "f2");
  ASSERT_GE(f1, 0);
  EXPECT_EQ(list->GetCellText(f1, 4), "1");
  EXPECT_NE(list->GetCellText(f1, 3), "");
  EXPECT_EQ(list->GetCellText(0, 4), "2");  // the sum of the counts listed
  SaveShots(&files, "remote_files_nested");
  files.OpenRow(0);
  EXPECT_EQ(files.Path(), "/b/");
  files.Up();
  EXPECT_EQ(files.Path(), "/");
  files.OpenRow(RowOfText(list, 0, "A"));
  files.Top();
  EXPECT_EQ(files.Path(), "/");
  (void)f2;

  // Totals of today: all accounts, then ann alone.
  CPGTotalInfo totals(1);
  Place(totals, domain_);
  EXPECT_EQ(totals.First()->date(), QDate::currentDate().addDays(-6));
  EXPECT_EQ(totals.Last()->date(), QDate::currentDate());
  totals.RefreshData();
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  int row = RowOfText(totals.List(), 0, "ann");
  ASSERT_GE(row, 0);
  EXPECT_EQ(totals.List()->GetCellText(row, 1), today.toStdString());
  EXPECT_EQ(totals.List()->GetCellText(row, 4), "2");  // downloads
  EXPECT_EQ(totals.List()->GetCellText(row, 6), "3");  // uploads
  totals.Accounts()->setCurrentIndex(totals.Accounts()->findText(QStringLiteral("U:ann")));
  totals.ResetAndRefresh();
  EXPECT_EQ(Column(totals.List(), 0), std::vector<std::string>{"ann"});
  // The pickers the wrong way round still ask for the range in order.
  totals.First()->setDate(QDate::currentDate());
  totals.Last()->setDate(QDate::currentDate().addDays(-6));
  EXPECT_EQ(Column(totals.List(), 0), std::vector<std::string>{"ann"});
  SaveShots(&totals, "totals");

  // The account's 30 days in its sheet.
  const uint32_t annId = AccountId(*c_, 1, domain_, "ann");
  CPageSheetDlg sheet(c_, QStringLiteral("ann"), QIcon(), annId, 580, 400);
  auto* days = new CPGTransInfo(1, domain_);
  sheet.AddPage(QStringLiteral("Statistics"), days, QIcon(), 1);
  sheet.show();
  days->Fetch();
  ASSERT_GE(days->List()->GetItemCount(), 1);
  EXPECT_EQ(days->List()->GetCellText(0, 0), today.toStdString());
  EXPECT_EQ(days->List()->GetCellText(0, 3), "5");
  SaveShots(&sheet, "trans_info", [&] {
    days->SetLangText();
    days->Fetch();
  });
}

TEST_F(FtpPages, MainViewShowsTheTabsARightsWordAllows) {
  CMainView view(nullptr);
  NavHistory history;
  int64_t count = -1;
  view.SetHistory(&history);
  view.SetCountSink([&](int64_t n) { count = n; });
  view.resize(900, 420);
  view.show();
  view.SetTitle(QStringLiteral("main"), true);
  EXPECT_EQ(view.Title()->text(), QStringLiteral(" [ main ] "));

  // An FTP domain whose rights word has bits 1 and 3: users, then the log.
  view.ShowNodePages(7, 8, c_, domain_, 0, 0x0A);
  QTabWidget* tabs = view.Tabs();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), LangText("tab_item", "ftp2"));
  EXPECT_EQ(tabs->tabText(1), LangText("tab_item", "ftp4"));
  EXPECT_EQ(view.ShownPage(), view.Page(6));
  view.Tick();
  const int users = static_cast<CPGUserCfg*>(view.Page(6))->List()->GetItemCount();
  EXPECT_GE(users, 1);
  EXPECT_EQ(count, users);
  SaveShots(&view, "main_view_domain", [&] { view.RefreshTexts(); });
  const size_t recorded = history.Entries().size();
  view.SelectPage(0);  // the same page again records nothing
  EXPECT_EQ(history.Entries().size(), recorded);
  view.SelectPage(1);
  EXPECT_EQ(view.ShownPage(), view.Page(8));
  EXPECT_EQ(history.Entries().back().page, 2u);

  // A rights word of 0: no tab, no page, a count of 0.
  view.ShowNodePages(7, 8, c_, domain_, 0, 0);
  EXPECT_EQ(tabs->count(), 0);
  view.Tick();
  EXPECT_EQ(count, 0);

  // Returning to a node type shows the page used there last.
  view.ShowNodePages(9, 2, c_, 0, 0, 0x1D);
  ASSERT_EQ(tabs->count(), 4);
  view.SelectPage(3);
  EXPECT_EQ(view.ShownPage(), view.Page(3));
  view.ShowNodePages(7, 8, c_, domain_, 0, 0x0A);
  EXPECT_EQ(view.ShownPage(), view.Page(8));
  view.ShowNodePages(9, 2, c_, 0, 0, 0x1D);
  EXPECT_EQ(view.ShownPage(), view.Page(3));
  SaveShot(&view, "main_view_daemon");

  // The root shows its children and counts nothing.
  view.ShowNodePages(1, 0, nullptr, 0, 0, 0);
  view.AddChildRow(0, QStringLiteral("daemon"), 3, 2);
  EXPECT_TRUE(view.Tabs()->isHidden());
  EXPECT_EQ(view.ChildList()->count(), 1);
  view.Tick();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(history.Entries().back().page, 0u);
}

}  // namespace
