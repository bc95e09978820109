// The server tree against two real daemons, a registration whose port is
// closed, and tinyproxy.
#include <gtest/gtest.h>

#include "qt_expect.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "conshell/node_list_view.h"
#include "conshell/root_view.h"
#include "conwidgets/icon_status_bar.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/page_sheet.h"
#include "daemon_install.h"
#include "free_port.h"
#include "shell_env.h"

namespace {

// Runs a command and returns its standard output with trailing CR/LF stripped, so a printed 0
// compares equal to "0". A failed popen gives an empty string.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Creates or deletes an FTP domain on a daemon through the Python helper, outside the console; the
// tests expect its output to be "0" on success.
std::string FtpDomain(int port, const char* action, const char* name) {
  return Shell("/usr/bin/python3 " SHELL_TESTS_DIR "ftp_domain.py " + std::to_string(port) + " " + action + " " + name);
}

tagNetConnInfo Registration(const char* name, int port, const char* user, const char* password) {
  tagNetConnInfo r{};
  r.flags = QV_CONN_TCP | QV_PROXY_NONE;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::strcpy(r.host, "127.0.0.1");
  r.port = static_cast<uint32_t>(port);
  r.soapPort = r.proxyPort = 80;
  r.connectTimeout = 1;
  r.sendTimeout = r.recvTimeout = 20;
  std::snprintf(r.user, sizeof r.user, "%s", user);
  std::snprintf(r.password, sizeof r.password, "%s", password);
  return r;
}

// A port free when it is picked. It serves both as a port nothing listens on and as the port the
// proxy takes.
int ClosedPort() { return FreeLoopbackPort(); }

std::vector<uint32_t> ChildTypes(CRootView* tree, NodeKey item) {
  std::vector<uint32_t> types;
  for (NodeKey k : tree->Children(item)) types.push_back(tree->Node(k)->type);
  return types;
}

// Gives 0 when no child has the type.
NodeKey ChildOfType(CRootView* tree, NodeKey item, uint32_t type) {
  for (NodeKey k : tree->Children(item))
    if (tree->Node(k)->type == type) return k;
  return 0;
}

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Two daemons: A (a system user with only file-service and FTP rights beside
// admin) and B; registrations for A as admin, A as that user, B, and a closed port.
class TreeTest : public ::testing::Test {
 protected:
  // Both daemons start once for the whole suite. An admin session on a_ then adds the limited
  // system account that the "limited" registration logs in with.
  static void SetUpTestSuite() {
    // Each install names itself the process's install folder: start each before the next.
    a_ = new DaemonInstall(SHELL_BIN_DIR);
    ASSERT_TRUE(a_->Start());
    b_ = new DaemonInstall(SHELL_BIN_DIR);
    ASSERT_TRUE(b_->Start());
    CSrvConnect admin(nullptr);
    std::string err;
    ASSERT_TRUE(admin.Connect(Registration("a", a_->Port(), "", ""), &err)) << err;
    ASSERT_TRUE(admin.Login("admin", "417263", &err, nullptr)) << err;
    tagSysAccount limited{};
    std::strcpy(limited.name, "limited");
    std::strcpy(limited.password, "pw-l");
    limited.expiry = 99991231;
    limited.cardPolicy = 1;  // any network card
    // Only file-service and FTP rights are granted, each with every bit set, so the limited login
    // sees just those two service nodes.
    QVDSetRights(limited.rights, QVD_RIGHTS_FLSERVICE, 0xFFFFFFFFu);
    QVDSetRights(limited.rights, QVD_RIGHTS_FTP, 0xFFFFFFFFu);
    ASSERT_EQ(admin.SetAccount(0, limited).Word(0), 0u);
  }
  static void TearDownTestSuite() {
    delete a_;
    delete b_;
  }
  // The registrations become the kept first entry followed by alpha, limited, beta and closed, so
  // Daemon(tree, 0..4) indexes them in that order.
  void SetUp() override {
    CConsoleConfig& config = TestApp().Config();
    config.registrations.resize(1);
    config.treeNode = 0;
    for (const tagNetConnInfo& r : {Registration("alpha", a_->Port(), "admin", "417263"),
                                    Registration("limited", a_->Port(), "limited", "pw-l"),
                                    Registration("beta", b_->Port(), "admin", "417263"),
                                    Registration("closed", ClosedPort(), "admin", "417263")})
      ASSERT_NE(config.Append(r), nullptr);
  }
  // Index 0 is the kept first registration, which the tree shows as "local".
  static NodeKey Daemon(CRootView* tree, int index) { return tree->Children(tree->Root())[index]; }
  static DaemonInstall* a_;
  static DaemonInstall* b_;
};
DaemonInstall* TreeTest::a_ = nullptr;
DaemonInstall* TreeTest::b_ = nullptr;

TEST_F(TreeTest, DaemonsConnectOnceAndShowWhatTheirRightsAllow) {
  // Answers every box that failed connections open, so the test does not block.
  ModalAnswers answers;
  CMainFrame frame(TestApp());
  frame.show();
  CRootView* tree = frame.Tree();
  const NodeKey local = Daemon(tree, 0), alpha = Daemon(tree, 1), limited = Daemon(tree, 2), beta = Daemon(tree, 3),
                closed = Daemon(tree, 4);
  EXPECT_EQ(tree->Text(local), QStringLiteral("local"));
  EXPECT_EQ(tree->SiblingPosition(tree->Root()), 0);
  EXPECT_EQ(tree->SiblingPosition(alpha), 2);
  EXPECT_EQ(tree->NodeId(closed), 5u);
  EXPECT_EQ(tree->Text(tree->Root()), QStringLiteral("Registered servers"));

  // Selecting a daemon connects and logs on; the checks after it confirm the connected image and
  // six child nodes.
  ASSERT_FALSE(tree->SelectNode(alpha, 0));
  EXPECT_FALSE(tree->Refused());
  EXPECT_EQ(tree->Image(alpha), kImageDaemonOn);
  EXPECT_TRUE(tree->Text(alpha).startsWith(QStringLiteral("alpha(")));
  EXPECT_EQ(ChildTypes(tree, alpha).size(), 6u);
  // Selecting it again sends no second logon.
  tree->SelectNode(tree->Root(), 0);
  tree->SelectNode(alpha, 0);
  // The connection counts exchanges by code, and the one checked here must have happened once over
  // both selections.
  EXPECT_EQ(tree->Node(alpha)->connection->Exchanges().at(2041), 1u);
  auto* view = static_cast<CNodeListView*>(frame.PageView());
  EXPECT_EQ(view->ChildList()->count(), 6);

  // The limited login's node shows only the nodes its rights allow: file service, then FTP.
  tree->SelectNode(limited, 0);
  EXPECT_EQ(ChildTypes(tree, limited), (std::vector<uint32_t>{kNodeFileService, kNodeFtpService}));
  const NodeKey fileService = ChildOfType(tree, alpha, kNodeFileService);
  EXPECT_EQ(tree->Text(fileService), QStringLiteral("File service(running)"));
  SaveShot(&frame, "frame_tree_en");

  // A domain made and one deleted outside the console show within one poll.
  ASSERT_EQ(FtpDomain(a_->Port(), "create", "web1"), "0");
  ASSERT_EQ(FtpDomain(a_->Port(), "create", "web2"), "0");
  // A direct call to the refresh does the poll at once, without waiting.
  tree->RefreshAllServers();
  const NodeKey ftp = ChildOfType(tree, alpha, kNodeFtpService);
  ASSERT_EQ(tree->Children(ftp).size(), 2u);
  EXPECT_EQ(tree->Text(tree->Children(ftp)[1]), QStringLiteral("web2"));
  // web1's key is kept to check that deleting web2 leaves web1's existing node in place.
  const NodeKey web1 = tree->Children(ftp)[0];
  ASSERT_EQ(FtpDomain(a_->Port(), "delete", "web2"), "0");
  tree->RefreshAllServers();
  ASSERT_EQ(tree->Children(ftp).size(), 1u);
  EXPECT_EQ(tree->Children(ftp)[0], web1);

  // The stopped file service turns its text to status1 through the tree's own menu.
  tree->SelectNode(fileService, 0);
  // The caller owns the returned menu, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(tree->ContextMenu(fileService));
  ASSERT_TRUE(menu);
  // Start is disabled while the service runs.
  EXPECT_FALSE(FindMenuCommand(menu.get(), kCmdStart)->isEnabled());
  QAction* stop = FindMenuCommand(menu.get(), kCmdStop);
  ASSERT_TRUE(stop->isEnabled());
  EXPECT_EQ(stop->text(), QStringLiteral("&Stop Service"));
  stop->trigger();
  // The stop is checked with the waiting expectation, since the new text can arrive after the
  // command returns.
  EXPECT_SOON_EQ(tree->Text(fileService), QStringLiteral("File service(stopped)"));
  tree->Node(fileService)->connection->ServiceControl(3, 0, 0, 0);  // back on for the next cases
  EXPECT_SOON_EQ(tree->Text(fileService), QStringLiteral("File service(running)"));

  // The root's menu offers no Edit or Delete.
  menu.reset(tree->ContextMenu(tree->Root()));
  for (int id : {kCmdEditServer, kCmdDeleteServer, kCmdConnect, kCmdShutdown})
    EXPECT_FALSE(FindMenuCommand(menu.get(), id)->isEnabled()) << id;
  EXPECT_TRUE(FindMenuCommand(menu.get(), kCmdAddServer)->isEnabled());
  // The system node has no context menu at all: ContextMenu returns null.
  EXPECT_EQ(tree->ContextMenu(ChildOfType(tree, alpha, kNodeSystem)), nullptr);

  // The traffic panes follow 1001 of the selected daemon.
  tree->SelectNode(alpha, 0);
  // OnTimer is called by hand to refresh the status panes at once; pane 3 then ends in a B or K
  // unit.
  frame.OnTimer();
  EXPECT_TRUE(frame.StatusPanes()->PaneText(3).endsWith(QStringLiteral(" B")) ||
              frame.StatusPanes()->PaneText(3).endsWith(QStringLiteral(" K")))
      << frame.StatusPanes()->PaneText(3).toStdString();

  // beta ended with SIGTERM: its node loses its children, the root is selected,
  // alpha is untouched; the next selection after its return connects again.
  tree->SelectNode(beta, 0);
  ASSERT_EQ(ChildTypes(tree, beta).size(), 6u);
  const NodeKey betaSystem = ChildOfType(tree, beta, kNodeSystem);
  // A child of beta is selected, so losing the link also has to move the selection off a node that
  // disappears.
  tree->SelectNode(betaSystem, 0);
  ::kill(b_->Pid(), SIGTERM);
  ::waitpid(b_->Pid(), nullptr, 0);
  tree->PollTraffic();  // the next request finds the link gone
  EXPECT_SOON_EQ(tree->Selected(), tree->Root());
  EXPECT_TRUE(tree->Children(beta).empty());
  EXPECT_EQ(tree->Image(beta), kImageDaemonLost);
  EXPECT_FALSE(tree->Exists(betaSystem));
  EXPECT_EQ(ChildTypes(tree, alpha).size(), 6u);
  EXPECT_EQ(tree->Image(alpha), kImageDaemonOn);
  // Restarting beta and selecting its node must connect anew, rebuild the six children and emit
  // connectionReset once with the node's new connection.
  ASSERT_TRUE(b_->Start());
  // The spy is created before the selection so that it catches the reset emitted during it.
  QSignalSpy resets(tree, &CRootView::connectionReset);
  tree->SelectNode(beta, 0);
  EXPECT_EQ(ChildTypes(tree, beta).size(), 6u);
  ASSERT_EQ(resets.count(), 1);  // the database-client page forgets the old link
  EXPECT_EQ(resets[0][0].value<CSrvConnect*>(), tree->Node(beta)->connection);

  // A port that does not answer: a warning box, the lost image, the root again.
  const size_t boxes = answers.Boxes().size();
  EXPECT_FALSE(tree->SelectNode(closed, 0));
  EXPECT_EQ(tree->Selected(), tree->Root());
  EXPECT_EQ(tree->Image(closed), kImageDaemonLost);
  ASSERT_EQ(answers.Boxes().size(), boxes + 1);
  EXPECT_TRUE(answers.Boxes().back().startsWith(QStringLiteral("Connect failure|"))) << answers.Boxes().back().toStdString();
  // A wrong password: the refusal's language text.
  TestApp().Config().registrations.back() = Registration("closed", a_->Port(), "admin", "wrong");
  EXPECT_FALSE(tree->SelectNode(closed, 0));
  // The box text must match the language table's password refusal exactly.
  EXPECT_EQ(answers.Boxes().back(), QStringLiteral("Connect failure|") +
                                        QString::fromStdString(LangTable().Lookup("error_msg", "password")));
}

TEST_F(TreeTest, TheStoredNodeIsRestoredAndARefusingDaemonEndsAtTheRoot) {
  ModalAnswers answers;
  uint64_t domainId = 0;
  // A domain is made first, so the FTP node has a child to select and store.
  ASSERT_EQ(FtpDomain(a_->Port(), "create", "keep1"), "0");
  {
    CMainFrame frame(TestApp());
    CRootView* tree = frame.Tree();
    const NodeKey alpha = Daemon(tree, 1);
    tree->SelectNode(alpha, 0);
    const NodeKey ftp = ChildOfType(tree, alpha, kNodeFtpService);
    ASSERT_FALSE(tree->Children(ftp).empty());
    // Selecting the last domain must write its node id to the config's treeNode at once.
    const NodeKey domain = tree->Children(ftp).back();
    tree->SelectNode(domain, 0);
    domainId = tree->NodeId(domain);
    EXPECT_EQ(TestApp().Config().treeNode, domainId);
  }
  {
    // A second frame built from the same config is expected to reconnect and select the stored
    // node by its id.
    CMainFrame frame(TestApp());
    CRootView* tree = frame.Tree();
    EXPECT_EQ(tree->NodeId(tree->Selected()), domainId);
    EXPECT_EQ(tree->Text(tree->Selected()), QStringLiteral("keep1"));
  }
  // The same id under a daemon that refuses the logon.
  std::next(TestApp().Config().registrations.begin())->password[0] = 'x';
  {
    // std::next(begin()) is alpha, the entry after the kept first one. With its password altered,
    // the stored id cannot be reached, so the tree falls back to the root and the refusal shows a
    // box.
    CMainFrame frame(TestApp());
    EXPECT_EQ(frame.Tree()->Selected(), frame.Tree()->Root());
  }
  EXPECT_FALSE(answers.Boxes().empty());
  // The domain is removed at the end; the helper's result is not checked here.
  FtpDomain(a_->Port(), "delete", "keep1");
}

// The plain view, telling which connection it was asked to let go.
class ForgettingView : public CNodeListView {
 public:
  using CNodeListView::CNodeListView;
  // Records each connection before the base class lets it go, so the delete test can see which
  // connection was passed here.
  void ForgetConnection(CSrvConnect* connection) override {
    forgotten.push_back(connection);
    CNodeListView::ForgetConnection(connection);
  }
  std::vector<CSrvConnect*> forgotten;
};

TEST_F(TreeTest, RegistrationsAreAddedEditedAndDeletedInTheFileWithTheirPasswordsEnciphered) {
  // Counts sheets so that only the first two are saved as shots. The test replaces fill between
  // the add step and the edit step.
  int sheets = 0;
  std::function<void(CPageSheetDlg*)> fill;
  // Takes only page sheets; message boxes fall through and are recorded and answered with OK.
  ModalAnswers answers([&](QWidget* modal) {
    auto* sheet = dynamic_cast<CPageSheetDlg*>(modal);
    if (!sheet) return false;
    ++sheets;
    if (sheets == 1 || sheets == 2) SaveShot(sheet, sheets == 1 ? "sheet_regsrv_en" : "sheet_regsrv_edit_en");
    fill(sheet);
    return true;
  });
  ForgettingView* view = nullptr;
  // The frame takes a factory for its page view; the lambda also keeps the pointer so the test can
  // read which connections the view forgot.
  CMainFrame frame(TestApp(), [&](QWidget* parent) { return view = new ForgettingView(parent); });
  CRootView* tree = frame.Tree();
  const size_t before = tree->Children(tree->Root()).size();
  fill = [&](CPageSheetDlg* sheet) {
    auto* conn = static_cast<CPGConncfg*>(sheet->GetPage(0));
    auto* net = static_cast<CPGNetcfg*>(sheet->GetPage(1));
    EXPECT_EQ(net->Address(0)->text(), QString());  // a new registration: port 9981 shows no port
    conn->Name()->setText(QStringLiteral("gamma"));
    conn->User()->setText(QStringLiteral("admin"));
    conn->Password()->setText(QStringLiteral("417263"));
    // The address field takes host:port.
    net->Address(0)->setText(QStringLiteral("127.0.0.1:%1").arg(a_->Port()));
    sheet->accept();
  };
  // EditRegistration(0) adds a new registration, whose node goes last under the root.
  ASSERT_TRUE(tree->EditRegistration(0));
  ASSERT_EQ(tree->Children(tree->Root()).size(), before + 1);
  const NodeKey gamma = tree->Children(tree->Root()).back();
  EXPECT_EQ(tree->Text(gamma), QStringLiteral("gamma"));
  // The registrations are saved to config/qoradmin.ini as user|password|name fields.
  std::string ini = ReadFile(InstallFolder() + "config/qoradmin.ini");
  EXPECT_NE(ini.find("|gamma"), std::string::npos);
  EXPECT_EQ(ini.find("417263"), std::string::npos);  // never in clear
  // The stored text is the password as the independent encoder writes it.
  const std::string stored = Shell("/usr/bin/python3 " SHELL_CONSOLE_WIRE " encode 417263");
  EXPECT_NE(ini.find("admin|" + stored + "|gamma"), std::string::npos) << ini;
  tree->SelectNode(gamma, 0);
  EXPECT_EQ(tree->Image(gamma), kImageDaemonOn);

  // The edit sheet only renames; the other fields keep the values of the existing registration.
  fill = [&](CPageSheetDlg* sheet) {
    static_cast<CPGConncfg*>(sheet->GetPage(0))->Name()->setText(QStringLiteral("gamma2"));
    sheet->accept();
  };
  ASSERT_TRUE(tree->EditRegistration(gamma));
  EXPECT_TRUE(tree->Text(gamma).startsWith(QStringLiteral("gamma2")));
  EXPECT_NE(ReadFile(InstallFolder() + "config/qoradmin.ini").find("|gamma2"), std::string::npos);

  // Deleting asks "delete[...]?" and takes the connection from the shown page first.
  tree->SelectNode(gamma, 0);
  CSrvConnect* connection = tree->Node(gamma)->connection;
  // ModalAnswers answers the confirmation box with OK, so the deletion goes ahead.
  ASSERT_TRUE(tree->DeleteSelectedServer());
  EXPECT_TRUE(answers.Boxes().back().contains(QStringLiteral("delete[gamma2")));
  EXPECT_FALSE(tree->Exists(gamma));
  // The view must have been asked to forget exactly that connection, once.
  EXPECT_EQ(view->forgotten, std::vector<CSrvConnect*>{connection});
  EXPECT_EQ(ReadFile(InstallFolder() + "config/qoradmin.ini").find("gamma2"), std::string::npos);
}

TEST_F(TreeTest, BackNextAndParentFollowTheVisitedPagesAndSkipRemovedNodes) {
  ModalAnswers answers;
  CMainFrame frame(TestApp());
  CRootView* tree = frame.Tree();
  EXPECT_FALSE(frame.Command(kCmdBack)->isEnabled());  // one page seen: the root
  const NodeKey alpha = Daemon(tree, 1);
  tree->SelectNode(alpha, 0);
  const NodeKey system = ChildOfType(tree, alpha, kNodeSystem), ftp = ChildOfType(tree, alpha, kNodeFtpService);
  tree->SelectNode(system, 0);
  tree->SelectNode(ftp, 0);
  // UpdateCommands refreshes the enabled states before they are checked.
  frame.UpdateCommands();
  ASSERT_TRUE(frame.Command(kCmdBack)->isEnabled());
  EXPECT_FALSE(frame.Command(kCmdNext)->isEnabled());
  frame.OnBack();
  EXPECT_EQ(tree->Selected(), system);
  frame.OnBack();
  EXPECT_EQ(tree->Selected(), alpha);
  frame.OnNext();
  EXPECT_EQ(tree->Selected(), system);
  EXPECT_TRUE(frame.Command(kCmdNext)->isEnabled());  // ftp is still ahead
  frame.OnNext();
  EXPECT_EQ(tree->Selected(), ftp);
  // After Parent moves to alpha, Next is disabled: the forward entries no longer count.
  frame.OnParent();
  EXPECT_EQ(tree->Selected(), alpha);
  EXPECT_FALSE(frame.Command(kCmdNext)->isEnabled());

  // More than 250 pages: the oldest drop out and Back still works.
  for (int i = 0; i < 130; ++i) {
    // 130 rounds make 260 visits, past the 250 limit; the position then stays at kShiftAt.
    tree->SelectNode(system, 0);
    tree->SelectNode(ftp, 0);
  }
  EXPECT_EQ(frame.History().Position(), NavHistory::kShiftAt);
  frame.OnBack();
  EXPECT_EQ(tree->Selected(), system);

  // An entry of a removed domain is skipped.
  ASSERT_EQ(FtpDomain(a_->Port(), "create", "gone1"), "0");
  tree->RefreshAllServers();
  // The new domain is the FTP node's last child. Visiting ftp, gone, then system leaves gone's
  // entry between system and ftp in the history.
  const NodeKey gone = tree->Children(ftp).back();
  tree->SelectNode(ftp, 0);
  tree->SelectNode(gone, 0);
  tree->SelectNode(system, 0);
  ASSERT_EQ(FtpDomain(a_->Port(), "delete", "gone1"), "0");
  tree->RefreshAllServers();
  ASSERT_FALSE(tree->Exists(gone));
  // Back from system passes over the removed domain's entry and lands on ftp.
  frame.OnBack();
  EXPECT_EQ(tree->Selected(), ftp);
}

TEST_F(TreeTest, LoginTestAgainstTheDaemon) {
  struct Case {
    const char* password;
    QString shown;
  } cases[] = {
      {"417263", QStringLiteral("Success!")},
      {"wrong", QString::fromStdString(LangTable().Lookup("error_msg", "password"))},
  };
  for (const Case& c : cases) {
    tagNetConnInfo record = Registration("test", a_->Port(), "admin", c.password);
    CPageSheetDlg sheet(nullptr, QStringLiteral("Server"), QIcon(), 0, 580, 440);
    auto* conn = new CPGConncfg(&record);
    sheet.AddPage(QStringLiteral("Registration"), conn, QIcon(), 0);
    sheet.AddPage(QStringLiteral("Network"), new CPGNetcfg(&record, false), QIcon(), 0);
    conn->SetSheet(&sheet);
    // LoginTest(false) returns the text it would show: "Success!" for the right password, or the
    // language table's refusal text for a wrong one.
    EXPECT_EQ(conn->LoginTest(false), c.shown) << c.password;
  }
}

TEST_F(TreeTest, ARegistrationTheFileCannotTakeIsShownAndKeptForTheRun) {
  // A folder where the new file would be written makes the rewrite fail.
  const std::string blocker = InstallFolder() + "config/qoradmin.ini.new";
  // The folder is given a child, so it is not empty.
  std::filesystem::create_directories(blocker + "/x");
  ModalAnswers answers([&](QWidget* modal) {
    auto* sheet = dynamic_cast<CPageSheetDlg*>(modal);
    if (!sheet) return false;
    static_cast<CPGConncfg*>(sheet->GetPage(0))->Name()->setText(QStringLiteral("unsaved"));
    static_cast<CPGNetcfg*>(sheet->GetPage(1))->Address(0)->setText(QStringLiteral("127.0.0.1"));
    sheet->accept();
    return true;
  });
  CMainFrame frame(TestApp());
  CRootView* tree = frame.Tree();
  // EditRegistration still reports true: the registration is added for this run even though saving
  // failed.
  EXPECT_TRUE(tree->EditRegistration(0));
  // The blocker is removed at once, so later writes of the file work again.
  std::filesystem::remove_all(blocker);
  ASSERT_FALSE(answers.Boxes().empty());
  // The last box must end with the language table's save-failure text.
  EXPECT_TRUE(answers.Boxes().back().endsWith(QString::fromStdString(LangTable().Lookup("sheet_regsrv", "savefail"))))
      << answers.Boxes().back().toStdString();
  // The node stays for the run, but the file never received the name.
  EXPECT_EQ(tree->Text(tree->Children(tree->Root()).back()), QStringLiteral("unsaved"));
  EXPECT_EQ(ReadFile(InstallFolder() + "config/qoradmin.ini").find("unsaved"), std::string::npos);
}

TEST_F(TreeTest, ARegistrationThroughTinyproxyConnects) {
  TempFolder work;
  const int proxyPort = ClosedPort();
  // ConnectPort limits CONNECT to alpha's port; Listen and Allow keep the proxy on loopback.
  std::ofstream(work / "tinyproxy.conf") << "Port " << proxyPort << "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                                         << "ConnectPort " << a_->Port() << "\nLogLevel Critical\nUser nobody\n"
                                         << "Group nogroup\nPidFile \"" << work.Path() << "tinyproxy.pid\"\n";
  // The child execs tinyproxy in the foreground (-d), so its pid is the one killed at the end. If
  // exec fails, _exit(127) ends the child without running the parent's exit handlers.
  const pid_t proxy = ::fork();
  if (proxy == 0) {
    ::execlp("tinyproxy", "tinyproxy", "-d", "-c", (work / "tinyproxy.conf").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  tagNetConnInfo r = Registration("proxied", a_->Port(), "admin", "417263");
  // An HTTP proxy registration; the target address stays alpha's.
  r.flags = QV_CONN_TCP | QV_PROXY_HTTP;
  std::strcpy(r.proxyHost, "127.0.0.1");
  r.proxyPort = static_cast<uint32_t>(proxyPort);
  // Appended before the frame is built, so it appears as the last daemon node.
  ASSERT_NE(TestApp().Config().Append(r), nullptr);
  ModalAnswers answers;
  CMainFrame frame(TestApp());
  CRootView* tree = frame.Tree();
  const NodeKey proxied = tree->Children(tree->Root()).back();
  bool connected = false;
  // At most 50 tries, 100 ms apart: about five seconds in total.
  for (int i = 0; i < 50 && !connected; ++i) {  // the proxy may still be starting
    tree->SelectNode(proxied, 0);
    connected = tree->Image(proxied) == kImageDaemonOn;
    if (!connected) QTest::qWait(100);
  }
  EXPECT_TRUE(connected);
  ::kill(proxy, SIGTERM);
  ::waitpid(proxy, nullptr, 0);
}

}  // namespace
