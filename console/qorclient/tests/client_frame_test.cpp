// The transfer-client console against a qordaemon of its own install folder:
// the eleven pages through the bar and the commands, one connection made on
// demand, the rights of the logon, the local socket, a lost link, a missing
// daemon program, the language menu and the midnight close.
#include <gtest/gtest.h>

#include "qt_expect.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>

#include "acctpages/account_sheets.h"
#include "acctpages/dbc_pages.h"
#include "acctpages/flc_pages.h"
#include "client_env.h"
#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "conpages/qorcfg_page.h"
#include "conpages/usercfg_page.h"
#include "conshell/console_app.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/icon_status_bar.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "modal_answers.h"
#include "qorclient/client_frame.h"
#include "qorclient/client_pages.h"
#include "qorclient/client_view.h"
#include "qorclient/out_bar.h"
#include "qvflclt/fl_account.h"
#include "qvtimer/clock.h"

using namespace qorclient;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces the line that starts with key (e.g. "access=") in the file, or adds
// it after the section line when there is none.
void SetIniLine(const std::string& path, const std::string& section, const std::string& key, const std::string& value) {
  std::string text = ReadFile(path);
  const size_t at = text.find("\n" + key);
  if (at != std::string::npos) {
    const size_t end = text.find("\r\n", at + 1);
    text.replace(at + 1, end - at - 1, key + value);
  } else {
    const size_t head = text.find(section + "\r\n");
    text.insert(head + section.size() + 2, key + value + "\r\n");
  }
  WriteFile(path, text);
}

uint64_t Sent(const CSrvConnect* c, uint32_t code) {
  auto it = c->Exchanges().find(code);
  return it == c->Exchanges().end() ? 0 : it->second;
}

uint64_t AllSent(const CSrvConnect* c) {
  uint64_t n = 0;
  for (const auto& [code, count] : c->Exchanges()) n += count;
  return n;
}

void SetClock(int hhmmss) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = hhmmss / 10000;
  t.tm_min = hhmmss / 100 % 100;
  t.tm_sec = hhmmss % 100;
  t.tm_isdst = -1;
  QVTSetClock(static_cast<int64_t>(std::mktime(&t)));
}

// Clicks item `item` of bar folder `group`, as the operator does.
void ClickBar(CGfxOutBarCtrl* bar, int group, int item) {
  bar->SetSelFolder(group);
  QListWidget* list = bar->FolderList(group);
  list->doItemsLayout();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(item)).center());
}

// Fills a new transfer-client account's sheet as an operator does: its name,
// the file client's local folder, this daemon as the peer; then OK.
void FillClientSheet(CAccountSheetDlg* sheet, const QString& name) {
  QWidget* first = sheet->GetPage(0);
  QWidget* nameField = nullptr;
  if (auto* flc = dynamic_cast<CFLCAccount*>(first)) nameField = flc->Control(1074);
  if (auto* dbc = dynamic_cast<CDBCAccount*>(first)) nameField = dbc->Control(1074);
  ASSERT_NE(nameField, nullptr);
  static_cast<QLineEdit*>(nameField)->setText(name);
  if (auto* policy = dynamic_cast<CPGFLCPolicy*>(sheet->GetPage(1)))
    static_cast<QLineEdit*>(policy->Control(1083))->setText(QStringLiteral("/tmp"));
  auto* network = dynamic_cast<CPGNetcfg*>(sheet->GetPage(2));
  ASSERT_NE(network, nullptr);
  network->Transport(0)->setChecked(true);
  network->Address(0)->setText(QStringLiteral("127.0.0.1:%1").arg(Daemon().Port()));
  sheet->OkButton()->click();
  if (sheet->isVisible())
    ADD_FAILURE() << "refused on page " << sheet->CurrentIndex() << ", result " << sheet->SetResult();
}

bool ListHolds(const CReportListCtrl* list, const std::string& name) {
  for (int row = 0; row < list->GetItemCount(); ++row)
    if (list->GetCellText(row, 1) == name) return true;
  return false;
}

// The English texts of the bar, as the title shows them.
const char* const kGroupTexts[3] = {"Database client", "File client", "Daemon"};
const char* const kItemTexts[11] = {"Sessions", "Accounts", "Log", "Totals", "Tables",  "Sessions",
                                    "Accounts", "Log",      "Totals", "Files", "Settings"};

class ClientFrameTest : public ::testing::Test {
 protected:
  void TearDown() override {
    frame_.reset();
    QVTSetClock(0);
    Daemon().Kill();
  }
  // (Re)starts the daemon with the [system] access word (-1: every listener)
  // and reads the console's configuration as the program does at start.
  void StartDaemon(int access = -1) {
    Daemon().Kill();
    const std::string system = Daemon() / "config/system.ini";
    SetIniLine(system, "[system]", "access=", std::to_string(access));
    std::filesystem::remove(Daemon() / "run/qorsys/query");
    ASSERT_TRUE(Daemon().Start((access & 1) == 0)) << ReadFile(Daemon() / "daemon.out");
    LoadConfiguration();
  }
  static void LoadConfiguration() {
    TestApp().Config().Load();
    TestApp().Config().languageFile = "qorrseng.lng";
    LangTable().Load("qorrseng.lng", Daemon().Folder());
  }
  // A frame whose first page is on screen.
  CMainFrame* OpenFrame() {
    frame_ = std::make_unique<CMainFrame>(TestApp(), TestSheets());
    frame_->resize(1000, 700);
    frame_->show();
    EXPECT_SOON_EQ(frame_->View()->ShownIndex(), 0);
    return frame_.get();
  }
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(ClientFrameTest, ElevenPagesThroughTheBarAndTheCommandsOverOneConnection) {
  StartDaemon();
  {
    // One file-client account, so a page has a row to count.
    CSrvConnect admin(nullptr);
    std::string err;
    ASSERT_TRUE(admin.Connect(TestApp().Config().registrations.front(), &err)) << err;
    ASSERT_TRUE(admin.Login("admin", "417263", &err, nullptr)) << err;
    tagAccountFLTrans account{};
    account.endpoint = QVFL_PATH;
    account.disabled = 1;
    std::strcpy(account.homepath, "/tmp");
    std::strcpy(account.startpath, "/");
    std::strcpy(account.connection.name, "mirror1");
    ASSERT_EQ(admin.SetFlcUser(0, account), 0u);
  }
  ModalAnswers answers;
  CMainFrame* frame = OpenFrame();
  CMainView* view = frame->View();
  ASSERT_NE(frame->Connection(), nullptr);
  const CSrvConnect* connection = frame->Connection();
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("QOR Client [Database client] - [Sessions]"));

  // The bar: each page with its title, refreshed over the one connection.
  for (int i = 0; i < kClientPages; ++i) {
    const ClientPage& p = ClientPageAt(i);
    ClickBar(frame->Bar(), p.group, ItemOfPage(i));
    ASSERT_EQ(view->ShownIndex(), i);
    EXPECT_TRUE(view->Page(i)->isVisible()) << i;
    EXPECT_FALSE(view->ShowsDenied()) << i;
    for (int other = 0; other < kClientPages; ++other) {
      if (other == i) continue;
      EXPECT_FALSE(view->Page(other)->isVisible()) << i << " " << other;
    }
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QOR Client [%1] - [%2]").arg(kGroupTexts[p.group], kItemTexts[i]));
    EXPECT_EQ(view->Page(i)->Connection(), connection);
    QTest::qWait(300);
    SaveShot(frame, "qorclient_page_" + std::to_string(i));
  }
  // Page 10 shows the daemon's settings.
  auto* settings = static_cast<CPGQorCfg*>(view->Page(10));
  EXPECT_SOON_EQ(settings->port->text(), QString::number(Daemon().Port()));
  EXPECT_TRUE(settings->tcpEnabled->isChecked());

  // The System menu holds the ten client pages and Exit; the toolbar also the settings and close.
  const QList<QAction*> system = frame->menuBar()->actions().front()->menu()->actions();
  ASSERT_EQ(system.size(), 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(MenuCommand(system[i]), CommandOfPage(i)) << i;
  EXPECT_EQ(MenuCommand(system[10]), kCmdExit);
  EXPECT_EQ(system[0]->text(), QStringLiteral("Database client &sessions"));
  for (int id : {int(kCmdSettings), int(kCmdClose)})
    EXPECT_TRUE(frame->ToolBar()->actions().contains(frame->Command(id))) << id;

  // The commands: each opens its page's group in the bar and shows the page.
  for (int i = 0; i < kClientPages; ++i) {
    frame->Command(CommandOfPage(i))->trigger();
    ASSERT_EQ(view->ShownIndex(), i);
    EXPECT_EQ(frame->Bar()->GetSelFolder(), ClientPageAt(i).group);
    EXPECT_TRUE(view->Page(i)->isVisible());
  }

  // The page on screen chosen again asks nothing, even once its interval is over.
  ClickBar(frame->Bar(), 0, 0);
  EXPECT_SOON(Sent(connection, 3023) > 0);
  view->Timer()->stop();
  const uint64_t online = Sent(connection, 3023);
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));  // past the online list's 3 s
  ClickBar(frame->Bar(), 0, 0);
  EXPECT_EQ(Sent(connection, 3023), online);
  ClickBar(frame->Bar(), 0, 1);
  ClickBar(frame->Bar(), 0, 0);
  EXPECT_EQ(Sent(connection, 3023), online + 1);  // a real change does ask
  view->Timer()->start(1000);

  // The count pane follows the list of the page; the traffic panes stay at zero.
  frame->Command(32777)->trigger();
  auto* accounts = static_cast<CPGUserCfg*>(view->Page(6));
  EXPECT_SOON_EQ(accounts->List()->GetItemCount(), 1);
  EXPECT_SOON_EQ(frame->StatusPanes()->PaneText(1), QStringLiteral("1"));
  frame->Command(32771)->trigger();
  EXPECT_SOON_EQ(frame->StatusPanes()->PaneText(1), QStringLiteral("0"));
  EXPECT_EQ(frame->StatusPanes()->PaneText(2), QStringLiteral("0 B"));
  EXPECT_EQ(frame->StatusPanes()->PaneText(3), QStringLiteral("0 B"));

  EXPECT_EQ(frame->Connection(), connection);
  EXPECT_EQ(Sent(connection, 2041), 1u);
  EXPECT_TRUE(answers.Boxes().empty());
}

TEST_F(ClientFrameTest, PagesOutsideTheRightsOfTheFirstAccountSendNothingAndShowDenied) {
  StartDaemon();
  Daemon().Kill();
  // The first system account (the local registration's) keeps only the database client's rights.
  const std::string admin = Daemon() / "config/system/admin.ini";
  const std::string before = ReadFile(admin);
  SetIniLine(admin, "[account]", "property=", "0|0|0|0|0|0|-1");
  StartDaemon();
  ModalAnswers answers;
  CMainFrame* frame = OpenFrame();
  CMainView* view = frame->View();
  const CSrvConnect* connection = frame->Connection();
  ASSERT_NE(connection, nullptr);
  EXPECT_SOON(Sent(connection, 3023) > 0);

  const uint64_t sent = AllSent(connection);
  for (int i = 5; i < kClientPages; ++i) {
    frame->Command(CommandOfPage(i))->trigger();
    EXPECT_TRUE(view->ShowsDenied()) << i;
    EXPECT_TRUE(view->DeniedText()->isVisible()) << i;
    EXPECT_EQ(view->DeniedText()->text(), QStringLiteral("Access denied"));
    EXPECT_FALSE(view->Page(i)->isVisible()) << i;
    QTest::qWait(1200);  // the page's once-a-second refresh
  }
  SaveShot(frame, "qorclient_denied");
  EXPECT_EQ(AllSent(connection), sent);
  EXPECT_EQ(frame->StatusPanes()->PaneText(1), QStringLiteral("0"));

  // The database client's pages go on over the same connection.
  const uint64_t names = Sent(connection, 2032), totals = Sent(connection, 2022);
  for (int i = 0; i < 5; ++i) {
    frame->Command(CommandOfPage(i))->trigger();
    EXPECT_FALSE(view->ShowsDenied()) << i;
    EXPECT_TRUE(view->Page(i)->isVisible()) << i;
  }
  EXPECT_SOON(Sent(connection, 2032) > names);
  EXPECT_GT(Sent(connection, 2022), totals);
  QTest::qWait(1500);
  EXPECT_EQ(frame->Connection(), connection);
  EXPECT_TRUE(frame->Connection()->Connected());
  EXPECT_TRUE(answers.Boxes().empty());

  frame_.reset();
  Daemon().Kill();
  WriteFile(admin, before);
}

TEST_F(ClientFrameTest, WithTcpOffTheConsoleReachesTheDaemonThroughTheLocalSocket) {
  StartDaemon(-2);  // every listener but TCP
  ASSERT_EQ(TestApp().Config().registrations.front().flags & 0x04u, 0x04u);
  ModalAnswers answers;
  CMainFrame* frame = OpenFrame();
  ASSERT_NE(frame->Connection(), nullptr);
  frame->Command(kCmdSettings)->trigger();
  auto* settings = static_cast<CPGQorCfg*>(frame->View()->Page(10));
  EXPECT_SOON(settings->pipeEnabled->isChecked());
  EXPECT_FALSE(settings->tcpEnabled->isChecked());
  EXPECT_TRUE(answers.Boxes().empty());
}

TEST_F(ClientFrameTest, ALostLinkLeavesThePageAndTheNextPageChangeConnectsAgain) {
  StartDaemon();
  ModalAnswers answers;
  CMainFrame* frame = OpenFrame();
  CMainView* view = frame->View();
  ASSERT_NE(frame->Connection(), nullptr);
  ::kill(Daemon().Pid(), SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->Connection() == nullptr; }, 15000));
  EXPECT_EQ(view->ShownIndex(), 0);
  EXPECT_TRUE(view->Page(0)->isVisible());
  for (int i = 0; i < kClientPages; ++i) EXPECT_EQ(view->Page(i)->Connection(), nullptr) << i;
  EXPECT_TRUE(answers.Boxes().empty());

  ASSERT_TRUE(Daemon().Start());
  ClickBar(frame->Bar(), 1, 0);
  ASSERT_NE(frame->Connection(), nullptr);
  EXPECT_EQ(view->Page(5)->Connection(), frame->Connection());
  EXPECT_SOON(Sent(frame->Connection(), 3023) > 0);
  EXPECT_TRUE(answers.Boxes().empty());

  // With the daemon's program gone nothing can start it: the connect error is shown and the pages show nothing.
  Daemon().Kill();
  const std::string program = Daemon() / "qordaemon";
  std::filesystem::rename(program, program + ".away");
  StartDaemonService("qordaemon");
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->Connection() == nullptr; }, 15000));
  const size_t boxes = answers.Boxes().size();
  frame->Command(32777)->trigger();
  EXPECT_SOON(answers.Boxes().size() > boxes);
  ASSERT_FALSE(answers.Boxes().empty());
  EXPECT_TRUE(answers.Boxes().back().contains(QStringLiteral("|Error: "))) << answers.Boxes().back().toStdString();
  EXPECT_EQ(frame->Connection(), nullptr);
  EXPECT_EQ(view->ShownIndex(), 6);
  EXPECT_EQ(view->Page(6)->Connection(), nullptr);
  EXPECT_EQ(static_cast<CPGUserCfg*>(view->Page(6))->List()->GetItemCount(), 0);
  SaveShot(frame, "qorclient_no_daemon");
  frame_.reset();
  std::filesystem::rename(program + ".away", program);
}

TEST_F(ClientFrameTest, ADaemonThatWroteItsAccountAfterTheConsoleStartedIsReached) {
  // A first start: the console reads the configuration before the daemon has written its account file.
  Daemon().Kill();
  std::filesystem::remove_all(Daemon() / "config/system");
  WriteFile(Daemon() / "config/system.ini",
            "[system]\r\nlisten=" + std::to_string(Daemon().Port()) + "|\\\\.\\pipe\\qorsys\\query\r\n");
  LoadConfiguration();
  ASSERT_STREQ(TestApp().Config().registrations.front().password, "");
  ASSERT_TRUE(Daemon().Start());
  ModalAnswers answers;
  CMainFrame* frame = OpenFrame();
  EXPECT_NE(frame->Connection(), nullptr);
  EXPECT_TRUE(answers.Boxes().empty()) << answers.Boxes().front().toStdString();
}

TEST_F(ClientFrameTest, AccountsMadeThroughTheSheetsOfPagesSixAndOneAppearInTheirLists) {
  StartDaemon();
  std::vector<QWidget*> sheets;
  QString name;
  bool filling = false;  // the OK may wait in an event loop of its own
  ModalAnswers answers([&](QWidget* modal) {
    auto* sheet = dynamic_cast<CAccountSheetDlg*>(modal);
    if (!sheet || filling) return sheet != nullptr;
    if (std::find(sheets.begin(), sheets.end(), sheet) != sheets.end()) {
      sheet->reject();
      return true;
    }
    sheets.push_back(sheet);
    filling = true;
    SaveShot(sheet, "qorclient_sheet_" + name.toStdString());
    FillClientSheet(sheet, name);
    filling = false;
    return true;
  });
  CMainFrame* frame = OpenFrame();
  const struct {
    int command;
    const char* name;
  } cases[] = {{32777, "flc-mirror"}, {32772, "dbc-orders"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame->Command(c.command)->trigger();
    auto* page = static_cast<CPGUserCfg*>(frame->View()->Page(PageOfCommand(c.command)));
    ASSERT_TRUE(page->addButton->isEnabled());
    name = QString::fromUtf8(c.name);
    sheets.clear();  // a new sheet may take a closed one's address
    page->addButton->click();
    EXPECT_EQ(sheets.size(), 1u);
    EXPECT_SOON(ListHolds(page->List(), c.name));
    SaveShot(frame, std::string("qorclient_accounts_") + c.name);
  }
  for (const QString& box : answers.Boxes()) ADD_FAILURE() << box.toStdString();
}

TEST_F(ClientFrameTest, TheLanguageMenuSwitchesMenusBarTitleAndPages) {
  StartDaemon();
  ModalAnswers answers;
  CMainFrame* frame = OpenFrame();
  frame->Command(kCmdSettings)->trigger();
  auto* settings = static_cast<CPGQorCfg*>(frame->View()->Page(10));
  const QString englishSubmit = settings->submit->text();
  QAction* chinese = nullptr;
  QAction* english = nullptr;
  for (QAction* a : frame->LanguageMenu()->actions()) {
    if (a->text() == QStringLiteral("简体中文(GB2312)")) chinese = a;
    if (a->text() == QStringLiteral("English")) english = a;
  }
  ASSERT_TRUE(chinese && english);
  EXPECT_TRUE(english->isChecked());
  chinese->trigger();
  EXPECT_TRUE(chinese->isChecked());
  EXPECT_EQ(frame->menuBar()->actions().front()->text(), QStringLiteral("系统(&S)"));
  EXPECT_EQ(frame->Bar()->FolderText(0), QStringLiteral("数据库客户端"));
  EXPECT_EQ(frame->Bar()->ItemText(2, 0), QStringLiteral("系统设置"));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("QOR数据传输客户端 [服务器] - [系统设置]"));
  EXPECT_NE(settings->submit->text(), englishSubmit);
  frame->Command(32776)->trigger();
  QTest::qWait(300);
  SaveShot(frame, "qorclient_chinese");
  english->trigger();
  EXPECT_EQ(frame->menuBar()->actions().front()->text(), QStringLiteral("&System"));
  EXPECT_EQ(frame->Bar()->ItemText(1, 0), QStringLiteral("Sessions"));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("QOR Client [File client] - [Sessions]"));
}

TEST_F(ClientFrameTest, MidnightClosesTheConsoleOnlyAfterTheOpenSheetIsClosed) {
  StartDaemon();
  ModalAnswers answers([](QWidget*) { return true; });  // the sheet stays until the test closes it
  SetClock(235958);
  CMainFrame* frame = OpenFrame();
  QPointer<CMainFrame> alive(frame);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame_.release();
  TestApp().updateFlag = false;
  SetClock(235959);
  frame->OnTimer();
  QTest::qWait(50);
  ASSERT_TRUE(alive && frame->isVisible());
  bool waited = false;
  // A new file-client account's sheet is open when midnight comes: the close waits for it.
  frame->Command(32777)->trigger();
  QTimer::singleShot(200, [&] {
    auto* sheet = dynamic_cast<CAccountSheetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    SetClock(0);
    frame->OnTimer();
    QTest::qWait(1500);
    waited = alive && frame->isVisible() && frame->UpdateClosePending();
    sheet->reject();
  });
  static_cast<CPGUserCfg*>(frame->View()->Page(6))->addButton->click();
  EXPECT_TRUE(waited);
  EXPECT_SOON(!alive);
  EXPECT_TRUE(TestApp().updateFlag);
  TestApp().updateFlag = false;
  // The close kept the placement in this program's own profile.
  const std::string profile = ReadFile(IConsoleProfile::FolderPath() + "qorclient.ini");
  EXPECT_NE(profile.find("[mainframe]"), std::string::npos) << profile;
  EXPECT_NE(profile.find("framewidth="), std::string::npos) << profile;
}

}  // namespace
