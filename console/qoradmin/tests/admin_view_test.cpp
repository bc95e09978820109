// qoradmin's right pane beside the server tree, against a daemon with one FTP
// domain: a change made on the FTP domain list reaches the tree at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "acctpages/account_sheets.h"
#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "conpages/main_view.h"
#include "conwidgets/flat_button.h"
#include "conshell/root_view.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "framecore/tree_rules.h"
#include "ftppages/ftp_domain_pages.h"
#include "gui_env.h"
#include "qoradmin/admin_view.h"

namespace {

std::string FtpDomain(int port, const char* action, const char* name) {
  const std::string command =
      "/usr/bin/python3 " ADMIN_FTP_DOMAIN " " + std::to_string(port) + " " + action + " " + name;
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[64];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

NodeKey ChildOfType(const CRootView& tree, NodeKey item, uint32_t type) {
  for (NodeKey k : tree.Children(item))
    if (tree.Node(k)->type == type) return k;
  return 0;
}

// The daemon's administrator as the one registration of a console configuration.
void RegisterAdmin(CConsoleConfig* config, int port) {
  tagNetConnInfo r{};
  r.flags = QV_CONN_TCP | QV_PROXY_NONE;
  std::strcpy(r.name, "daemon");
  std::strcpy(r.host, "127.0.0.1");
  r.port = static_cast<uint32_t>(port);
  r.connectTimeout = 5;
  r.sendTimeout = r.recvTimeout = 20;
  std::strcpy(r.user, "admin");
  std::strcpy(r.password, "417263");
  config->registrations.push_back(r);
}

// Every node below the daemon, the FTP service before and after its first
// domain, shows the tabs of the logon's rights word its type names (the
// administrator has every bit), the domain those of the domain list's word.
TEST(AdminView, EveryNodeShowsTheTabsOfItsRightsWord) {
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", ADMIN_BIN_DIR));
  DaemonInstall daemon(ADMIN_BIN_DIR);
  ASSERT_TRUE(daemon.Start());
  QTemporaryDir home;
  CConsoleConfig config(home.path().toStdString() + "/");
  RegisterAdmin(&config, daemon.Port());
  CRootView tree(config);
  CAccountSheets sheets(config);
  std::unique_ptr<QWidget> pane(MakeAdminPageView(nullptr, sheets)->Widget());
  auto* view = static_cast<CMainView*>(pane.get());
  tree.SetPageView(view);
  tree.InitialUpdate();
  const NodeKey node = tree.Children(tree.Root())[0];
  ASSERT_FALSE(tree.SelectNode(node, 0));
  const struct {
    uint32_t type;
    int tabs;
  } cases[] = {
      {kNodeSystem, 4},   {kNodeFileService, 5}, {kNodeFileClient, 5},
      {kNodeDbService, 5}, {kNodeDbClient, 5},    {kNodeFtpService, 3},
  };
  for (const auto& c : cases) {
    const NodeKey child = ChildOfType(tree, node, c.type);
    ASSERT_NE(child, 0u) << c.type;
    tree.SelectNode(child, 0);
    EXPECT_FALSE(view->Tabs()->isHidden()) << c.type;
    EXPECT_EQ(view->Tabs()->count(), c.tabs) << c.type;
  }
  // Without a domain the FTP service still offers its domain list, whose New makes the first one.
  const NodeKey ftp = ChildOfType(tree, node, kNodeFtpService);
  ASSERT_TRUE(tree.Children(ftp).empty());
  auto* domains = static_cast<CPGFtpdomain*>(view->Page(4));
  EXPECT_EQ(view->Tabs()->widget(0), domains);
  EXPECT_TRUE(domains->Button(0)->isEnabled());

  ASSERT_EQ(FtpDomain(daemon.Port(), "create", "web"), "0");
  tree.RefreshServer(node);
  ASSERT_EQ(tree.Children(ftp).size(), 1u);
  tree.SelectNode(ftp, 0);
  EXPECT_EQ(view->Tabs()->count(), 3);
  tree.SelectNode(tree.Children(ftp)[0], 0);
  EXPECT_EQ(view->Tabs()->count(), 6);
}

TEST(AdminView, ADomainDeletedOnTheDomainListLeavesTheTreeAtOnce) {
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", ADMIN_BIN_DIR));
  DaemonInstall daemon(ADMIN_BIN_DIR);
  ASSERT_TRUE(daemon.Start());
  ASSERT_EQ(FtpDomain(daemon.Port(), "create", "web"), "0");

  QTemporaryDir home;
  CConsoleConfig config(home.path().toStdString() + "/");
  RegisterAdmin(&config, daemon.Port());
  CRootView tree(config);
  CAccountSheets sheets(config);
  std::unique_ptr<QWidget> pane(MakeAdminPageView(nullptr, sheets)->Widget());
  auto* view = static_cast<CMainView*>(pane.get());
  tree.SetPageView(view);
  tree.InitialUpdate();
  const NodeKey node = tree.Children(tree.Root())[0];
  ASSERT_FALSE(tree.SelectNode(node, 0));
  const NodeKey ftp = ChildOfType(tree, node, kNodeFtpService);
  ASSERT_NE(ftp, 0u);
  ASSERT_EQ(tree.Children(ftp).size(), 1u);

  // The FTP service node shows the domain list; delete its one domain.
  tree.SelectNode(ftp, 0);
  auto* domains = static_cast<CPGFtpdomain*>(view->Page(4));
  domains->ResetAndRefresh();
  ASSERT_EQ(domains->List()->GetItemCount(), 1);
  domains->List()->SetItemFlags(0, rstate::kSelected);
  QTimer::singleShot(0, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::Ok)->click();
  });
  domains->OnDelete();
  EXPECT_EQ(domains->List()->GetItemCount(), 0);
  // No event has run since the domain went: the tree read the daemon's domains within the change itself.
  EXPECT_TRUE(tree.Children(ftp).empty());
}

}  // namespace
