// qoradmin as the operator gets it, started through the program's own entry
// against a daemon in a staged install folder: every node of the server tree
// and every tab it shows, each page showing what the daemon holds, every
// button and menu item of every page answering, every sheet with all its
// pages; then an FTP domain with an IP rule and a speed rule, a user with a
// mapped folder, a file-service account and a file transfer account made
// through the dialogs alone and read back from the daemon by the independent
// client; an account with daemon rights only; the walk again in Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "acctpages/flc_pages.h"
#include "acctpages/fls_normal_page.h"
#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "concore/text_boundary.h"
#include "condialogs/access_dialogs.h"
#include "condialogs/rule_pages.h"
#include "condialogs/schedule_dialogs.h"
#include "conforms/rule_list.h"
#include "conpages/main_view.h"
#include "conpages/qorcfg_page.h"
#include "conpages/usercfg_page.h"
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "conshell/root_view.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/my_page.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "framecore/tree_rules.h"
#include "ftpforms/account_form.h"
#include "ftppages/account_page.h"
#include "ftppages/ftp_dir_pages.h"
#include "ftppages/ftp_domain_pages.h"
#include "qoradmin/admin_console.h"
#include "qt_expect.h"
#include "tour_pages.h"
#include "tour_walker.h"

namespace {

// The tabs each node type shows when every right is granted, by language key.
const std::map<uint32_t, std::vector<const char*>> kTabs = {
    {kNodeSystem, {"system1", "system3", "system4", "system5"}},
    {kNodeFileService, {"flsrv1", "flsrv2", "flsrv3", "flsrv4", "flsrv5"}},
    {kNodeFileClient, {"flclt1", "flclt2", "flclt3", "flclt4", "flclt5"}},
    {kNodeDbService, {"dbsrv1", "dbsrv2", "dbsrv3", "dbsrv4", "dbsrv5"}},
    {kNodeDbClient, {"dbclt1", "dbclt2", "dbclt3", "dbclt4", "dbclt5"}},
    {kNodeFtpService, {"ftpdomain1", "ftpdomain2", "ftpdomain3"}},
    {kNodeFtpDomain, {"ftp1", "ftp2", "ftp3", "ftp4", "ftp5", "ftp6"}},
};

// The pages every sheet must have, by its English title.
const std::map<QString, int> kSheetPages = {
    {"Server registration", 2}, {"System User", 6}, {"FTP Domain", 4}, {"FTP User", 6}, {"FTP Group", 5},
    {"File Service Account", 7}, {"File Client Account", 8}, {"Database Service Account", 10},
    {"Database Client Account", 7},
};

// Dialogs some button of the pages or their sheets must open.
const char* const kDialogs[] = {"CDlgRemoteDir", "CDlgFilemask", "CDlgRandPassword", "CDlgIPAccess", "CDlgNetspeed",
                                "CDlgFtpDir", "CDlgNewPassword", "QFileDialog"};

std::vector<std::string> TabTexts(const QTabWidget* tabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < tabs->count(); ++i) texts.push_back(tabs->tabText(i).toStdString());
  return texts;
}

std::vector<std::string> LangTabs(const std::vector<const char*>& keys) {
  std::vector<std::string> texts;
  for (const char* key : keys) texts.push_back(LangText("tab_item", key, key).toStdString());
  return texts;
}

class AdminTour {
 public:
  AdminTour(QWidget* window, DaemonInstall& daemon, const std::string& files)
      : frame_(dynamic_cast<CMainFrame*>(window)), daemon_(daemon), files_(files) {}

  void Run() {
    ASSERT_NE(frame_, nullptr);
    tree_ = frame_->Tree();
    view_ = dynamic_cast<CMainView*>(frame_->PageView()->Widget());
    ASSERT_NE(view_, nullptr);
    ASSERT_NO_FATAL_FAILURE(Connect());
    {
      ConsoleTour en("en", [this] { return Sent(); });
      // Each step fails on its own and the walk goes on, so one run shows every fault.
      DomainlessFtpService(en);
      MakeDomain(en);
      MakeUser(en);
      MakeFileServiceAccount(en);
      MakeFileTransferAccount(en);
      ReadBack();
      Walk(en, true);
      ASSERT_NO_FATAL_FAILURE(Report(en));
    }
    ASSERT_NO_FATAL_FAILURE(DaemonRightsOnly());
    ASSERT_NO_FATAL_FAILURE(ChooseLanguage("qorrschs.lng"));
    ConsoleTour zh("zh", [this] { return Sent(); });
    zh.translated = true;
    ASSERT_NO_FATAL_FAILURE(Walk(zh, false));
    Report(zh);
  }

 private:
  uint64_t Sent() const {
    uint64_t n = 0;
    if (const RootNode* node = tree_->Node(daemon_node_))
      if (node->connection)
        for (const auto& [code, count] : node->connection->Exchanges()) n += count;
    return n;
  }

  NodeKey Child(NodeKey parent, uint32_t type) const {
    for (NodeKey k : tree_->Children(parent))
      if (tree_->Node(k)->type == type) return k;
    return 0;
  }

  // "local", the daemon of the install folder, connected as the operator does: by selecting it.
  void Connect() {
    const std::vector<NodeKey> servers = tree_->Children(tree_->Root());
    ASSERT_FALSE(servers.empty());
    daemon_node_ = servers[0];
    EXPECT_EQ(tree_->Text(daemon_node_), QStringLiteral("local"));
    tree_->SelectNode(daemon_node_, 0);
    EXPECT_SOON(tree_->Children(daemon_node_).size() == 6);
    std::vector<uint32_t> types;
    for (NodeKey k : tree_->Children(daemon_node_)) types.push_back(tree_->Node(k)->type);
    ASSERT_EQ(types, (std::vector<uint32_t>{kNodeSystem, kNodeFileService, kNodeFileClient, kNodeDbService,
                                            kNodeDbClient, kNodeFtpService}));
    EXPECT_TRUE(view_->ChildList()->isVisible());
    EXPECT_EQ(view_->ChildList()->count(), 6);
  }

  // Selects the node and checks its tabs against the node type's full set.
  void Show(NodeKey node, const std::string& where) {
    tree_->SelectNode(node, 0);
    const std::vector<const char*>& keys = kTabs.at(tree_->Node(node)->type);
    EXPECT_SOON_EQ(TabTexts(view_->Tabs()), LangTabs(keys));
    EXPECT_TRUE(view_->Tabs()->isVisible()) << where;
  }

  // The page of tab index, shown; null (a failure) when the node has no such tab.
  CMyPage* ShowTab(int index) {
    if (index >= view_->Tabs()->count()) {
      ADD_FAILURE() << "no tab " << index << " on " << tree_->Text(tree_->Selected()).toStdString();
      return nullptr;
    }
    view_->Tabs()->setCurrentIndex(index);
    auto* page = static_cast<CMyPage*>(view_->Tabs()->widget(index));
    EXPECT_SOON(page->isVisible() && page->IsActive());
    return page;
  }

  // The FTP service before any domain exists: its three tabs, and New Domain ready.
  void DomainlessFtpService(ConsoleTour& tour) {
    const NodeKey ftp = Child(daemon_node_, kNodeFtpService);
    ASSERT_TRUE(tree_->Children(ftp).empty());
    ASSERT_NO_FATAL_FAILURE(Show(ftp, "ftp service without domains"));
    CMyPage* domains = ShowTab(0);
    if (!domains) return;
    EXPECT_EQ(ListRows(domains), 0);
    auto* list = dynamic_cast<CPGFtpdomain*>(domains);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Button(0)->isVisible() && list->Button(0)->isEnabled());
    tour.Shot(frame_, "ftp_service_without_domains");
    EXPECT_TRUE(tour.MenuOf(tree_, tree_->visualRect(tree_->currentIndex()).center()).empty())
        << "the FTP service node has no menu";
  }

  // Everything the dialogs alone make: the domain with its rules, a user with
  // a mapped folder, a file-service account, a file transfer account.
  void MakeDomain(ConsoleTour& tour) {
    const NodeKey ftp = Child(daemon_node_, kNodeFtpService);
    ftpPort_ = DaemonInstall::FreePort();
    Show(ftp, "ftp service");
    auto* domains = dynamic_cast<CPGFtpdomain*>(ShowTab(0));
    if (!domains) return;
    tour.Expect([this, &tour](QWidget* w) {
      auto* sheet = dynamic_cast<CPageSheetDlg*>(w);
      if (!sheet) return false;
      auto* settings = PageOf<CPGFtpCfgsys>(sheet);
      EXPECT_NE(settings, nullptr);
      if (!settings) return false;
      Type(settings->Name(), "tourweb");
      Type(settings->Port(), QString::number(ftpPort_));
      tour.Expect([](QWidget* d) {
        auto* rule = dynamic_cast<CDlgIPAccess*>(d);
        if (!rule) return false;
        rule->Radio(1)->click();  // allowed
        Type(rule->Address(), "127.0.0.1");
        rule->accept();
        return true;
      });
      if (auto* ip = PageOf<CPGIPConfig>(sheet)) QTest::mouseClick(ip->Button(kRuleAdd), Qt::LeftButton);
      tour.Expect([](QWidget* d) {
        auto* rule = dynamic_cast<CDlgNetspeed*>(d);
        if (!rule) return false;
        rule->Speed(0)->setValue(120);
        rule->Speed(1)->setValue(240);
        rule->accept();
        return true;
      });
      if (auto* speed = PageOf<CPGNetspeed>(sheet)) QTest::mouseClick(speed->Button(kRuleAdd), Qt::LeftButton);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      return true;
    });
    QTest::mouseClick(domains->Button(0), Qt::LeftButton);
    EXPECT_EQ(tour.Pending(), 0u) << "the domain sheet or its rule dialogs never came";
    EXPECT_SOON(ListShows(domains, "tourweb"));
    EXPECT_SOON(tree_->Children(ftp).size() == 1);
  }

  // A user with a mapped folder, on the domain's Users tab.
  void MakeUser(ConsoleTour& tour) {
    const NodeKey ftp = Child(daemon_node_, kNodeFtpService);
    const NodeKey domain = tree_->Children(ftp).empty() ? 0 : tree_->Children(ftp)[0];
    ASSERT_NE(domain, 0u);
    Show(domain, "ftp domain");
    CMyPage* users = ShowTab(1);
    if (!users) return;
    std::filesystem::create_directories(files_ + "/ftp/pub");
    tour.Expect([this, &tour](QWidget* w) {
      auto* sheet = dynamic_cast<CPageSheetDlg*>(w);
      if (!sheet) return false;
      auto* account = PageOf<CPGAccount>(sheet);
      EXPECT_NE(account, nullptr);
      if (!account) return false;
      Type(account->Control(kAccountName), "touruser");
      Type(account->Control(kAccountPassword), "tourpw1");
      if (auto* home = PageOf<CPGFtpcfgHomepath>(sheet)) Type(home->Editor()->Folder(), QString::fromStdString(files_ + "/ftp"));
      tour.Expect([this](QWidget* d) {
        auto* map = dynamic_cast<CDlgFtpDir*>(d);
        if (!map) return false;
        Type(map->Name(), "pub");
        Type(map->Editor()->Folder(), QString::fromStdString(files_ + "/ftp/pub"));
        map->accept();
        return true;
      });
      if (auto* dirs = PageOf<CPGFtpDircfg>(sheet)) QTest::mouseClick(dirs->Button(0), Qt::LeftButton);
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      return true;
    });
    QTest::mouseClick(AddButton(users), Qt::LeftButton);
    EXPECT_EQ(tour.Pending(), 0u) << "the FTP user sheet or its mapping dialog never came";
    EXPECT_SOON(ListShows(users, "touruser"));
  }

  // A file-service account, on the file service's Accounts tab.
  void MakeFileServiceAccount(ConsoleTour& tour) {
    std::filesystem::create_directories(files_ + "/fls");
    Show(Child(daemon_node_, kNodeFileService), "file service");
    CMyPage* flsAccounts = ShowTab(1);
    if (!flsAccounts) return;
    tour.Expect([this](QWidget* w) {
      auto* sheet = dynamic_cast<CPageSheetDlg*>(w);
      if (!sheet) return false;
      auto* account = PageOf<CPGAccount>(sheet);
      auto* normal = PageOf<CPGFlsNormal>(sheet);
      EXPECT_TRUE(account && normal);
      if (!account || !normal) return false;
      Type(account->Control(kAccountName), "tourfls");
      Type(account->Control(kAccountPassword), "tourpw2");
      Type(normal->Control(1083), QString::fromStdString(files_ + "/fls"));
      QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      return true;
    });
    QTest::mouseClick(AddButton(flsAccounts), Qt::LeftButton);
    EXPECT_EQ(tour.Pending(), 0u) << "the file-service account sheet never came";
    EXPECT_SOON(ListShows(flsAccounts, "tourfls"));
  }

  // A file transfer account to the same daemon's file service, on the file client's Accounts tab.
  void MakeFileTransferAccount(ConsoleTour& tour) {
    std::filesystem::create_directories(files_ + "/flc");
    Show(Child(daemon_node_, kNodeFileClient), "file client");
    CMyPage* flcAccounts = ShowTab(1);
    if (!flcAccounts) return;
    tour.Expect([this](QWidget* w) {
      return FillFileTransferSheet(w, "tourflc", "tourfls", "tourpw2", QString::fromStdString(files_ + "/flc"),
                                   daemon_.Port());
    });
    QTest::mouseClick(AddButton(flcAccounts), Qt::LeftButton);
    EXPECT_EQ(tour.Pending(), 0u) << "the file transfer account sheet never came";
    EXPECT_SOON(ListShows(flcAccounts, "tourflc"));
  }

  static QAbstractButton* AddButton(CMyPage* page) {
    auto* accounts = dynamic_cast<CPGUserCfg*>(page);
    EXPECT_NE(accounts, nullptr);
    return accounts ? accounts->addButton : nullptr;
  }

  // What the dialogs made, as the daemon holds it, read by the independent client.
  void ReadBack() {
    const std::string json = TourDaemon(daemon_.Port(), "readback");
    auto has = [&json](const std::string& part) { return json.find(part) != std::string::npos; };
    EXPECT_TRUE(has("\"name\": \"tourweb\", \"port\": " + std::to_string(ftpPort_))) << json;
    EXPECT_TRUE(has("\"ip\": [{\"allow\": 1, \"weekday\": 0, \"start\": 0, \"end\": 235959, \"limit\": 0, "
                    "\"low\": \"127.0.0.1\", \"high\": \"\"}]"))
        << json;
    EXPECT_TRUE(has("\"speed\": [{\"weekday\": 0, \"start\": 0, \"end\": 235959, \"up\": 120, \"down\": 240}]"))
        << json;
    EXPECT_TRUE(has("\"users\": [{\"name\": \"touruser\", \"home\": {")) << json;
    EXPECT_TRUE(has("\"name\": \"pub\", \"path\": \"" + files_ + "/ftp/pub")) << json;
    EXPECT_TRUE(has("\"fls\": [{\"name\": \"tourfls\", \"home\": {")) << json;
    EXPECT_TRUE(has("\"path\": \"" + files_ + "/fls")) << json;
    EXPECT_TRUE(has("\"flc\": [{\"name\": \"tourflc\", \"home\": \"" + files_ + "/flc\", \"host\": \"127.0.0.1\", "
                    "\"port\": " + std::to_string(daemon_.Port()) + ", \"user\": \"tourfls\""))
        << json;
  }

  // What a page must show of the daemon's state, by its tab key.
  void CheckPage(const std::string& key, CMyPage* page) {
    if (key == "system1") { EXPECT_SOON(ListRows(page) > 0) << "the daemon's status grid"; }
    if (key == "system3") {
      auto* settings = dynamic_cast<CPGQorCfg*>(page);
      ASSERT_NE(settings, nullptr);
      EXPECT_SOON_EQ(settings->port->text().toStdString(), std::to_string(daemon_.Port()));
    }
    if (key == "system4") { EXPECT_SOON(ListShows(page, "admin")); }
    if (key == "system5") { EXPECT_SOON(ListRows(page) > 0) << "the daemon's log"; }
    if (key == "flsrv2") { EXPECT_SOON(ListShows(page, "tourfls")); }
    if (key == "flclt2") { EXPECT_SOON(ListShows(page, "tourflc")); }
    if (key == "ftpdomain1") { EXPECT_SOON(ListShows(page, "tourweb")); }
    if (key == "ftp2") { EXPECT_SOON(ListShows(page, "touruser")); }
  }

  // The status grid's domain figure counts the domains that started with the
  // daemon, not those it lists; its label says so in either language.
  void CheckDomainCountLabel(CMyPage* page) {
    const bool chinese = frame_->App().Config().languageFile == "qorrschs.lng";
    const std::string label = chinese ? "随守护进程启动的域" : "domains started with daemon";
    auto* grid = page->findChild<CReportListCtrl*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(QString::fromStdString(GbkToUtf8(grid->GetCellText(7, 1))).trimmed().toStdString(), label);
  }

  // Every node, every tab, every button and menu item; checks when check is set.
  void Walk(ConsoleTour& tour, bool check) {
    tour.Shot(frame_, "root");
    // By type, not by node: the domain poll replaces a daemon's domain nodes as it reads them again.
    std::vector<uint32_t> types = {kNodeRoot, kNodeDaemon};
    for (NodeKey k : tree_->Children(daemon_node_)) types.push_back(tree_->Node(k)->type);
    types.push_back(kNodeFtpDomain);
    for (uint32_t type : types) {
      NodeKey node = type == kNodeRoot ? tree_->Root() : type == kNodeDaemon ? daemon_node_ : Child(daemon_node_, type);
      if (type == kNodeFtpDomain) {
        const std::vector<NodeKey> domains = tree_->Children(Child(daemon_node_, kNodeFtpService));
        node = domains.empty() ? 0 : domains[0];
      }
      if (!tree_->Node(node)) {
        ADD_FAILURE() << "no node of type " << type;
        continue;
      }
      const std::string name = "node" + std::to_string(type);
      // The node's right-click menu: the sheets it opens; nothing that ends links or stops services.
      tree_->SelectNode(node, 0);
      QCoreApplication::processEvents();
      const QPoint spot = tree_->visualRect(tree_->currentIndex()).center();
      const bool menuExpected = type != kNodeSystem && type != kNodeFtpService;
      EXPECT_EQ(!tour.MenuOf(tree_, spot).empty(), menuExpected) << name;
      tour.WalkMenu(tree_, spot, name, [](int id) { return id == kCmdAddServer || id == kCmdEditServer || id == kCmdStart; });
      // A registration sheet cancelled, or its logon test, leaves the daemon connected.
      if (tree_->Children(daemon_node_).size() != 6) {
        ADD_FAILURE() << "the daemon's nodes went after the menu of " << name;
        tree_->SelectNode(daemon_node_, 0);
        EXPECT_SOON(tree_->Children(daemon_node_).size() == 6);
        tree_->SelectNode(node, 0);
      }
      if (!kTabs.count(type)) {
        tour.Shot(frame_, name + "_children");
        if (check) { EXPECT_TRUE(view_->ChildList()->isVisible()) << name; }
        continue;
      }
      Show(node, name);
      const std::vector<const char*>& keys = kTabs.at(type);
      for (int i = 0; i < view_->Tabs()->count() && i < static_cast<int>(keys.size()); ++i) {
        CMyPage* page = ShowTab(i);
        const std::string where = name + "_" + keys[static_cast<size_t>(i)];
        if (!page) break;
        if (check) CheckPage(keys[static_cast<size_t>(i)], page);
        if (std::string(keys[static_cast<size_t>(i)]) == "system1") CheckDomainCountLabel(page);
        std::set<QWidget*> skip;
        // Reboot Now and Update Now end the daemon under the walk; Submit, with nothing changed,
        // must leave it running and this link open, which the check below sees.
        if (auto* settings = dynamic_cast<CPGQorCfg*>(page)) skip = {settings->rebootNow, settings->updateNow};
        tour.WalkPage(page, where, skip);
        // Nothing on a page ends the console's link to its daemon.
        if (tree_->Children(daemon_node_).size() != 6) {
          ADD_FAILURE() << "the daemon's link went during the walk of " << where;
          tree_->SelectNode(daemon_node_, 0);
          EXPECT_SOON(tree_->Children(daemon_node_).size() == 6);
          break;
        }
        tree_->SelectNode(node, 0);
      }
    }
  }

  void Report(const ConsoleTour& tour) {
    // Sheet page counts are those of the English texts' titles.
    const bool english = LangTable().Lookup("tab_item", "system1").find("Online") != std::string::npos;
    tour.Report(frame_->App().Folder(), std::vector<const char*>(std::begin(kDialogs), std::end(kDialogs)),
                english ? &kSheetPages : nullptr);
  }

  // An account whose only rights are daemon word 1 = 0x1D sees the daemon's
  // four tabs and no service's.
  void DaemonRightsOnly() {
    ASSERT_EQ(TourDaemon(daemon_.Port(), "account tourlimited tourpw3 0x1D 0 0 0 0 0"), "0");
    tagNetConnInfo r = *tree_->Node(daemon_node_)->registration;
    std::snprintf(r.name, sizeof r.name, "%s", "limited");
    std::snprintf(r.user, sizeof r.user, "%s", "tourlimited");
    std::snprintf(r.password, sizeof r.password, "%s", "tourpw3");
    tagNetConnInfo* kept = frame_->App().Config().Append(r);
    ASSERT_NE(kept, nullptr);
    const NodeKey limited = tree_->AddServerNode(kept);
    tree_->SelectNode(limited, 0);
    EXPECT_SOON(!tree_->Children(limited).empty());
    const NodeKey system = Child(limited, kNodeSystem);
    ASSERT_NE(system, 0u);
    tree_->SelectNode(system, 0);
    EXPECT_SOON_EQ(TabTexts(view_->Tabs()), LangTabs({"system1", "system3", "system4", "system5"}));
    ConsoleTour shots("en_limited", [] { return uint64_t{0}; });
    shots.Shot(frame_, "daemon_rights_only");
    for (NodeKey k : tree_->Children(limited)) {
      const uint32_t type = tree_->Node(k)->type;
      if (type == kNodeSystem) continue;
      tree_->SelectNode(k, 0);
      QCoreApplication::processEvents();
      EXPECT_EQ(view_->Tabs()->count(), 0) << "service node " << type;
      EXPECT_EQ(view_->ShownPage(), nullptr) << "service node " << type;
    }
    tree_->SelectNode(daemon_node_, 0);
  }

  void ChooseLanguage(const std::string& file) {
    const auto& languages = frame_->App().Config().languages;
    for (size_t i = 0; i < languages.size(); ++i)
      if (languages[i].fileName == file) {
        frame_->ChooseLanguage(static_cast<int>(i));
        EXPECT_EQ(frame_->App().Config().languageFile, file);
        return;
      }
    FAIL() << "no language file " << file;
  }

  CMainFrame* frame_;
  DaemonInstall& daemon_;
  std::string files_;
  CRootView* tree_ = nullptr;
  CMainView* view_ = nullptr;
  NodeKey daemon_node_ = 0;
  int ftpPort_ = 0;
};

TEST(AdminTour, EveryNodeTabButtonAndSheetOfTheProgramAgainstItsDaemon) {
  RunStagedConsole(ADMIN_BIN_DIR, "qoradmin", RunAdminConsole,
                   [](QWidget* window, DaemonInstall& daemon, const std::string& files) {
                     AdminTour(window, daemon, files).Run();
                   });
}

}  // namespace
