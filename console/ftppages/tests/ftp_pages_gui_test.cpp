// The FTP and account pages on screen (offscreen), driven as an operator
// would, against a daemon of this project where a page talks to one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "condialogs/mask_dialogs.h"
#include "condialogs/password_dialogs.h"
#include "condialogs/remote_dir_dialog.h"
#include "concore/srv_connect.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "free_port.h"
#include "ftppages/account_page.h"
#include "ftppages/ftp_dir_pages.h"
#include "ftppages/ftp_domain_pages.h"
#include "ftppages/rights_pages.h"
#include "gui_env.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "temp_folder.h"
#include "test_io.h"

namespace {

// Runs curl in verbose mode against the domain's port and finds the first "< 220 " line in the
// trace. It returns the text after those six characters up to the line end, so "< 220 hello
// gui\r\n" gives "hello gui". It returns an empty string when no 220 reply appears, for example
// when nothing listens on the port.
std::string Greeting(int port) {
  const std::string out = Shell("curl -s -v --noproxy '*' --max-time 10 -u nobody:x --list-only ftp://127.0.0.1:" +
                                std::to_string(port) + "/ 2>&1");
  const size_t at = out.find("< 220 ");
  return at == std::string::npos ? "" : out.substr(at + 6, out.find_first_of("\r\n", at) - at - 6);
}

// Runs f on the next modal window of type W once it shows.
template <class W>
void OnModal(std::function<void(W*)> f) {
  // The callback is posted with a zero delay, so it runs only once the event loop spins inside the
  // modal exec that the caller's following click or call starts. It then polls until the active
  // modal widget casts to W, and records a failure if none shows within qWaitFor's default
  // timeout. f is captured by value because the caller's frame is blocked or gone by then.
  QTimer::singleShot(0, [f] {
    W* w = nullptr;
    if (QTest::qWaitFor([&w] { return (w = dynamic_cast<W*>(QApplication::activeModalWidget())) != nullptr; }))
      f(w);
    else
      ADD_FAILURE() << "no modal window";
  });
}

// The connection's owner, which ignores lost-link and status-refresh notices because the tests
// only need the link itself.
struct Owner : SrvConnectOwner {
  void PostLostLink(uint32_t, CSrvConnect*) override {}
  void PostStatusRefresh() override {}
};

class FtpPagesGui : public ::testing::Test {
 protected:
  // Runs once for the whole suite: it starts the daemon, loads the English language table,
  // connects over TCP to the daemon's loopback port without a proxy and logs in as admin. The
  // pages compare their texts against that table's strings, such as "The account already exists".
  // Login fills adminId_, which every page that talks to the daemon receives.
  static void SetUpTestSuite() {
    daemon_ = new DaemonInstall(FTPPAGES_BIN_DIR);
    ASSERT_TRUE(daemon_->Start());
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", FTPPAGES_LANGUAGE_DIR));
    connection_ = new CSrvConnect(&owner_);
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    std::strcpy(info.host, "127.0.0.1");
    info.port = static_cast<uint32_t>(daemon_->Port());
    info.connectTimeout = 5;
    info.sendTimeout = info.recvTimeout = 20;
    std::string err;
    ASSERT_TRUE(connection_->Connect(info, &err)) << err;
    ASSERT_TRUE(connection_->Login("admin", "417263", &err, &adminId_)) << err;
  }
  static void TearDownTestSuite() {
    // The connection goes first, while the daemon it talks to is still running.
    delete connection_;
    delete daemon_;
  }
  // Shared by every test in the suite, so whatever one test leaves on the daemon (a domain, say)
  // is still there for the tests after it.
  static Owner owner_;
  static DaemonInstall* daemon_;
  static CSrvConnect* connection_;
  static uint32_t adminId_;
};
Owner FtpPagesGui::owner_;
DaemonInstall* FtpPagesGui::daemon_ = nullptr;
CSrvConnect* FtpPagesGui::connection_ = nullptr;
uint32_t FtpPagesGui::adminId_ = 0;

TEST_F(FtpPagesGui, NewDomainTypedIntoTheSheetIsListedAndServed) {
  CPGFtpdomain page(connection_, adminId_);
  // One successful add should fire the server-changed callback exactly once; the count is checked
  // after the sheet closes.
  int serverRefreshes = 0;
  page.SetServerChanged([&] { ++serverRefreshes; });
  page.resize(800, 300);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // The page is made active before ResetAndRefresh so that the refresh lists the daemon's domains;
  // at this point none exist yet.
  page.SetActive(true);
  page.ResetAndRefresh();
  EXPECT_EQ(page.List()->GetItemCount(), 0);

  // A free loopback port for the new domain, so that Greeting can reach the domain once it runs.
  const int port = FreeLoopbackPort();
  // Registered before the Add click because that click opens the sheet modally and blocks until it
  // closes; the lambda runs inside that modal loop.
  OnModal<CFtpDomainSheet>([port](CFtpDomainSheet* sheet) {
    EXPECT_EQ(sheet->PageCount(), 4);  // settings, messages, IP rules, speeds
    CPGFtpCfgsys* s = sheet->Settings();
    EXPECT_EQ(s->Port()->text(), QStringLiteral("21"));
    EXPECT_EQ(s->Active()->value(), 15);
    EXPECT_EQ(s->Bind()->itemText(0), QStringLiteral("*"));
    QTest::keyClicks(s->Name(), QStringLiteral("gui"));
    // The bind combo starts at "*", so its text is cleared before typing; otherwise the typed
    // address would be added to the existing text.
    s->Bind()->setCurrentText(QString());
    QTest::keyClicks(s->Bind()->lineEdit(), QStringLiteral("127.0.0.1"));
    s->Port()->clear();
    QTest::keyClicks(s->Port(), QString::number(port));
    SaveShot(sheet, "domain_sheet_settings");
    sheet->SelectPage(2);
    SaveShot(sheet, "domain_sheet_ip_rules");
    sheet->SelectPage(3);
    SaveShot(sheet, "domain_sheet_speeds");
    // Message 0 on the messages page is the text that Greeting later reads back from the 220
    // reply.
    sheet->SelectPage(1);
    sheet->Messages()->Message(0)->clear();
    QTest::keyClicks(sheet->Messages()->Message(0), QStringLiteral("hello gui"));
    SaveShot(sheet, "domain_sheet_messages");
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  });
  QTest::mouseClick(page.Button(0), Qt::LeftButton);
  // Column 0's image reflects the running state: 0 while the domain runs, 1 after Stop, as the
  // later stop and start checks show.
  ASSERT_EQ(page.List()->GetItemCount(), 1);
  EXPECT_EQ(page.List()->GetCellText(0, 1), "gui");
  EXPECT_EQ(page.List()->GetCellText(0, 2), "127.0.0.1");
  EXPECT_EQ(page.List()->GetCellImage(0, 0), 0);
  EXPECT_EQ(serverRefreshes, 1);
  EXPECT_EQ(Greeting(port), "hello gui");
  SaveShot(&page, "ftp_domain_page");

  // The same name again: the daemon's text shows and the sheet keeps the input.
  bool sheetStayed = false;
  // "GUI" differs from the existing "gui" only in case, and the daemon is expected to refuse it as
  // a name that already exists.
  OnModal<CFtpDomainSheet>([&sheetStayed](CFtpDomainSheet* sheet) {
    QTest::keyClicks(sheet->Settings()->Name(), QStringLiteral("GUI"));
    // This is nested because the error box runs its own modal loop. After Ok, another zero-delay
    // timer checks on the next event-loop turn that the sheet is still open with the typed name.
    // It then rejects the sheet so that the outer click returns.
    OnModal<QMessageBox>([sheet, &sheetStayed](QMessageBox* box) {
      EXPECT_EQ(box->text(), QStringLiteral("The account already exists"));
      box->button(QMessageBox::Ok)->click();
      QTimer::singleShot(0, [sheet, &sheetStayed] {
        sheetStayed = sheet->isVisible() && sheet->Settings()->Name()->text() == QStringLiteral("GUI");
        sheet->reject();
      });
    });
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  });
  QTest::mouseClick(page.Button(0), Qt::LeftButton);
  EXPECT_TRUE(sheetStayed);
  EXPECT_EQ(page.List()->GetItemCount(), 1);

  // A bind address typed wrong keeps the sheet open on the combo.
  page.List()->SetItemFlags(0, rstate::kSelected | rstate::kFocused);
  bool focused = false;
  OnModal<CFtpDomainSheet>([&focused](CFtpDomainSheet* sheet) {
    // "127.0.0" is not a complete address, so OK is expected to move focus to the combo or its
    // line edit and leave the sheet open.
    sheet->Settings()->Bind()->setCurrentText(QStringLiteral("127.0.0"));
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    QComboBox* bind = sheet->Settings()->Bind();
    focused = QTest::qWaitFor([bind] { return bind->hasFocus() || bind->lineEdit()->hasFocus(); }) &&
              sheet->isVisible();
    sheet->reject();
  });
  page.OnModify();
  EXPECT_TRUE(focused);

  // Stop flips the image to 1 and silences the port; Start flips the image back to 0.
  page.RunCommand(kFtpCmdStop);
  EXPECT_EQ(page.List()->GetCellImage(0, 0), 1);
  EXPECT_EQ(Greeting(port), "");
  page.RunCommand(kFtpCmdStart);
  EXPECT_EQ(page.List()->GetCellImage(0, 0), 0);

  // The delete confirmation ends with the domain's name in brackets; Ok confirms it, and the list
  // is expected to be empty afterwards.
  OnModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_TRUE(box->text().endsWith(QStringLiteral("[ gui ]?")));
    box->button(QMessageBox::Ok)->click();
  });
  page.OnDelete();
  EXPECT_EQ(page.List()->GetItemCount(), 0);
}

TEST_F(FtpPagesGui, FolderPagesShowInheritedRowsAndEditOwnOnes) {
  // A folder on the daemon's machine for the remote folder dialog to open at.
  const std::string incoming = *daemon_ / "incoming";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(incoming)));
  // Three mapping entries are filled and the rest stay zeroed; the page is expected to show
  // exactly three rows. Names that start with a backslash come in as group rows. For the third
  // entry, the expected group cell keeps the 0x5C byte that follows 0xDF instead of splitting the
  // name there.
  tagMapedPath maps[64] = {};
  std::strcpy(maps[0].name, "pub");
  std::strcpy(maps[0].path, "/srv/pub");
  std::strcpy(maps[1].name, "\\staff\\docs");
  std::strcpy(maps[1].path, "/srv/docs");
  std::strcpy(maps[2].name, "\\\xDF\x5C\\\xB9\xAB\xB9\xB2");  // group 運, mapping 公共
  std::strcpy(maps[2].path, "/srv/yun");
  CPGFtpDircfg page(&maps, connection_);
  page.resize(560, 300);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_EQ(page.List()->GetItemCount(), 3);
  EXPECT_EQ(page.List()->GetCellText(2, 1), "\xDF\x5C");
  // Setting the flags alone is not enough; the click on the row's centre makes the page's
  // selection handling update its buttons. For a group row, Modify and button 2 are greyed.
  page.List()->SetItemFlags(1, rstate::kSelected | rstate::kFocused);
  QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {},
                    page.List()->visualRect(page.List()->model()->index(1, 0)).center());
  EXPECT_FALSE(page.Button(1)->isEnabled());  // Modify on a group row
  EXPECT_FALSE(page.Button(2)->isEnabled());
  SaveShot(&page, "ftp_dircfg_page");
  QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {},
                    page.List()->visualRect(page.List()->model()->index(0, 0)).center());
  EXPECT_TRUE(page.Button(1)->isEnabled());

  bool listed = false;
  // The dialog starts with one mask row. The remote folder dialog is expected to open on the typed
  // folder, and Browse copies the folder's last component into the name. The new mask is expected
  // as row 0, showing ">= 10" for size kind 1 with size 10.
  OnModal<CDlgFtpDir>([&](CDlgFtpDir* dlg) {
    EXPECT_EQ(dlg->Editor()->Masks()->GetItemCount(), 1);  // the catch-all
    dlg->Editor()->Folder()->setText(QString::fromStdString(incoming));
    OnModal<CDlgRemoteDir>([&listed](CDlgRemoteDir* remote) {
      // Opened at the typed folder from the daemon's listing.
      listed = remote->Tree()->currentItem() && remote->Tree()->currentItem()->text(0) == QStringLiteral("incoming");
      SaveShot(remote, "ftp_dir_remote_folder");
      remote->accept();
    });
    QTest::mouseClick(dlg->Editor()->Browse(), Qt::LeftButton);
    EXPECT_EQ(dlg->Name()->text(), QStringLiteral("incoming"));
    OnModal<CDlgFilemask>([](CDlgFilemask* mask) {
      mask->Condition().pattern->setText(QStringLiteral("*.tmp"));
      mask->Condition().sizeKind->setCurrentIndex(1);
      mask->Condition().size1->setValue(10);
      mask->MaskType()->setCurrentIndex(1);
      mask->accept();
    });
    QTest::mouseClick(dlg->Editor()->MaskButton(0), Qt::LeftButton);
    EXPECT_EQ(dlg->Editor()->Masks()->GetCellText(0, 2), ">= 10");
    EXPECT_EQ(dlg->Editor()->Masks()->GetCellImage(0, 0), 0);
    SaveShot(dlg, "ftp_dir_dialog");
    dlg->accept();
  });
  QTest::mouseClick(page.Button(0), Qt::LeftButton);
  EXPECT_TRUE(listed);
  // The new mapping is appended as row 3, and column 3 shows its path.
  ASSERT_EQ(page.List()->GetItemCount(), 4);
  EXPECT_EQ(page.List()->GetCellText(3, 3), incoming);
  // SaveData writes only the page's own rows back, packed from entry 0: "pub" stays, "incoming"
  // takes entry 1, and entry 2 is left empty. The group row that entry 1 held is not written back.
  page.SaveData();
  EXPECT_STREQ(maps[0].name, "pub");
  EXPECT_STREQ(maps[1].name, "incoming");
  EXPECT_EQ(maps[2].name[0], 0);

  auto user = std::make_unique<tagAccountFTPUser>();
  // Box 0 reflects QV_MAP_READ. Checking box 1 adds QV_MAP_WRITE, and saving leaves the other bit
  // set here untouched.
  user->homepath.access = QV_MAP_READ | 0x10000;
  std::strcpy(user->homepath.path, "/srv/home");
  CPGFtpcfgHomepath home(user.get(), connection_);
  home.resize(520, 420);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  EXPECT_TRUE(home.Editor()->Box(0)->isChecked());
  home.Editor()->Box(1)->setChecked(true);
  SaveShot(&home, "ftp_homepath_page");
  home.SaveData();
  // The unary plus turns the struct member into a plain value for EXPECT_EQ, which takes its
  // arguments by reference.
  EXPECT_EQ(+user->homepath.access, QV_MAP_READ | QV_MAP_WRITE | 0x10000u);
}

TEST_F(FtpPagesGui, RightsPagesFollowTheirAllAccessBoxes) {
  // Each page edits the words it is given through pointers and writes them only on SaveData. All
  // ones checks an All box; 0x05 checks box 0 but not box 1 or All.
  uint32_t daemonWord = 0xFFFFFFFF, fileServer = 0x05, fileClient = 0, dbServer = 0, dbClient = 0xFFFFFFFF;
  CPGQorUserAccess daemonPage(&daemonWord);
  CPGRTFile filePage(&fileServer, &fileClient);
  CPGRTdb dbPage(&dbServer, &dbClient);
  for (CMyPage* p : std::initializer_list<CMyPage*>{&daemonPage, &filePage, &dbPage}) {
    p->resize(420, 300);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
  }
  EXPECT_TRUE(daemonPage.Group()->AllBox()->isChecked());
  EXPECT_TRUE(filePage.Group(0)->Box(0)->isChecked());
  EXPECT_FALSE(filePage.Group(0)->Box(1)->isChecked());
  EXPECT_FALSE(filePage.Group(0)->AllBox()->isChecked());
  // Ticking all five boxes of group 1 also ticks its All box, and the saved client word then
  // becomes all ones rather than only those five bits.
  for (int i = 0; i < 5; ++i) filePage.Group(1)->Box(i)->click();
  EXPECT_TRUE(filePage.Group(1)->AllBox()->isChecked());
  // Clearing a fully set All box unticks every box, so dbClient is saved as 0.
  dbPage.Group(1)->AllBox()->click();
  EXPECT_FALSE(dbPage.Group(1)->Box(3)->isChecked());
  // Unticking one box clears the All box. The saved word then holds only the remaining boxes' bits
  // (0x15) instead of the other bits of 0xFFFFFFFF.
  daemonPage.Group()->Box(2)->click();
  EXPECT_FALSE(daemonPage.Group()->AllBox()->isChecked());
  SaveShot(&daemonPage, "qoruser_access_page");
  SaveShot(&filePage, "rtfile_page");
  SaveShot(&dbPage, "rtdb_page");
  daemonPage.SaveData();
  filePage.SaveData();
  dbPage.SaveData();
  EXPECT_EQ(daemonWord, 0x15u);
  EXPECT_EQ(fileServer, 0x05u);
  EXPECT_EQ(fileClient, 0xFFFFFFFFu);
  EXPECT_EQ(dbClient, 0u);

  // The dialog starts from word 0x08. Only unticked boxes are clicked, so none is toggled off, and
  // the full set is expected to yield all ones in dlg.word.
  CDlgFtpDomainAccess dlg(0x08);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  for (int i = 0; i < 5; ++i)
    if (!dlg.Group()->Box(i)->isChecked()) dlg.Group()->Box(i)->click();
  EXPECT_TRUE(dlg.Group()->AllBox()->isChecked());
  SaveShot(&dlg, "ftp_domain_access_dialog");
  dlg.accept();
  EXPECT_EQ(dlg.word, 0xFFFFFFFFu);
}

TEST_F(FtpPagesGui, FtpAccessPageListsDomainsAndGreysDomainBoxes) {
  tagSysDomainRight domains[QVD_MAX_DOMAINS] = {};
  // The page leaves bits 0x01 and 0x08 of this word as they are unless its service boxes change
  // them.
  uint32_t word = 0x01 | 0x08;
  // A domain to list.
  CPGFtpdomain list(connection_, adminId_);
  FtpDomainSheetData data;
  // A domain is created straight through the connection: LoadDomainForNew fills in defaults, and
  // SendDomain returns 0 on success. This domain stays on the daemon after the test.
  ASSERT_TRUE(LoadDomainForNew(*connection_, adminId_, &data));
  std::strcpy(data.domain.name, "acc");
  data.domain.port = static_cast<uint16_t>(FreeLoopbackPort());
  ASSERT_EQ(SendDomain(*connection_, adminId_, data), 0u);
  CRTFTPAccess page(&word, &domains, connection_, adminId_);
  page.resize(480, 380);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_EQ(page.List()->GetItemCount(), 1);
  EXPECT_EQ(page.List()->GetCellText(0, 1), "acc");
  // A new domain's rights column shows all ones as hexadecimal text.
  EXPECT_EQ(page.List()->GetCellText(0, 4), "FFFFFFFF");
  EXPECT_TRUE(page.ServiceBox(2)->isEnabled());
  page.ServiceBox(0)->click();  // domain control off
  // With domain control off, service boxes 2 to 4 are greyed; clicking box 0 again enables them.
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(page.ServiceBox(i)->isEnabled()) << i;
  page.ServiceBox(0)->click();
  EXPECT_TRUE(page.ServiceBox(4)->isEnabled());
  // Row 0 is checked and selected so that EditRow opens the access dialog for that domain.
  page.List()->SetCheck(0, true);
  page.List()->SetItemFlags(0, rstate::kSelected);
  OnModal<CDlgFtpDomainAccess>([](CDlgFtpDomainAccess* dlg) {
    dlg->Group()->AllBox()->click();
    dlg->Group()->Box(1)->click();
    dlg->accept();
  });
  page.EditRow(0);
  // After clearing All and ticking box 1 only, the rights cell shows "2".
  EXPECT_EQ(page.List()->GetCellText(0, 4), "2");
  SaveShot(&page, "ftp_access_page");
  // SaveData keeps the word at 0x09 and fills domain entry 0 with that row's rights and the
  // nonzero id of the domain created above.
  page.SaveData();
  EXPECT_EQ(word, 0x09u);
  EXPECT_EQ(+domains[0].rights, 0x02u);
  EXPECT_NE(+domains[0].domainId, 0u);
}

TEST_F(FtpPagesGui, AccountPageInEachMode) {
  TempFolder folder;
  // The configuration is kept in a temporary folder.
  CConsoleConfig config(folder.Path());
  CPGAccount page(config);
  page.resize(460, 420);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  auto sys = std::make_unique<tagSysAccount>();
  std::strcpy(sys->name, "ops");
  // In system-account mode, the Max control is hidden, the password edit is shown and the kind
  // combo offers two choices.
  page.LoadSysAccount(*sys);
  EXPECT_FALSE(page.Control(kAccountMax)->isVisible());
  EXPECT_TRUE(page.Control(kAccountPassword)->isVisible());
  EXPECT_EQ(static_cast<QComboBox*>(page.Control(kAccountKind))->count(), 2);
  SaveShot(&page, "account_page_system");

  // The random button's dialog proposes a password; OK puts it in the password edit.
  QString proposed;
  OnModal<CDlgRandPassword>([&proposed](CDlgRandPassword* dlg) {
    proposed = dlg->PasswordEdit()->text();
    dlg->accept();
  });
  QTest::mouseClick(static_cast<QAbstractButton*>(page.Control(kAccountRandom)), Qt::LeftButton);
  EXPECT_FALSE(proposed.isEmpty());
  EXPECT_EQ(static_cast<QLineEdit*>(page.Control(kAccountPassword))->text(), proposed);

  auto user = std::make_unique<tagAccountFTPUser>();
  std::strcpy(user->name, "\xD5\xC5\xC8\xFD");  // 张三
  user->passwordKind = 0;
  std::strcpy(user->password, "pw");
  // The GBK name bytes are expected back unchanged after StoreFtpUser. The FTP user mode offers
  // three password kinds, and kind 2 greys the password edit.
  page.LoadFtpUser(*user);
  EXPECT_EQ(static_cast<QLineEdit*>(page.Control(kAccountName))->text(), QStringLiteral("张三"));
  EXPECT_TRUE(page.Control(kAccountGroups)->isVisible());
  auto* kind = static_cast<QComboBox*>(page.Control(kAccountKind));
  EXPECT_EQ(kind->count(), 3);
  kind->setCurrentIndex(2);
  EXPECT_FALSE(page.Control(kAccountPassword)->isEnabled());
  kind->setCurrentIndex(1);
  EXPECT_TRUE(page.Control(kAccountPassword)->isEnabled());
  // Saving with kind 1 replaces the plain password in the edit with its hash text. StoreFtpUser is
  // then expected to write passwordKind 1 into the record.
  ASSERT_EQ(page.SaveData(), 1);
  // md5("pw"), shown in the password edit after OK.
  EXPECT_EQ(static_cast<QLineEdit*>(page.Control(kAccountPassword))->text(),
            QStringLiteral("8FE4C11451281C094A6578E6DDBF5EED"));
  SaveShot(&page, "account_page_ftp_user");
  page.StoreFtpUser(user.get());
  EXPECT_STREQ(user->name, "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(user->passwordKind, 1);

  auto group = std::make_unique<tagAccountFTPGroup>();
  std::strcpy(group->name, "staff");
  // In group mode, the password and expiry controls are hidden and the Max control is shown.
  page.LoadFtpGroup(*group);
  EXPECT_FALSE(page.Control(kAccountPassword)->isVisible());
  EXPECT_FALSE(page.Control(kAccountExpiry)->isVisible());
  EXPECT_TRUE(page.Control(kAccountMax)->isVisible());
  SaveShot(&page, "account_page_ftp_group");

  auto fls = std::make_unique<tagAccountFLService>();
  fls->passwordKind = 3;
  // For a file-service user, kind 3 greys the password edit and hides the groups. The
  // database-service mode offers four kinds.
  page.LoadFlsUser(*fls);
  EXPECT_FALSE(page.Control(kAccountPassword)->isEnabled());
  EXPECT_FALSE(page.Control(kAccountGroups)->isVisible());
  SaveShot(&page, "account_page_service");
  auto dbs = std::make_unique<tagAccountDBService>();
  page.LoadDbsUser(*dbs);
  EXPECT_EQ(static_cast<QComboBox*>(page.Control(kAccountKind))->count(), 4);

  // The shipped Chinese texts reach the page.
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", FTPPAGES_LANGUAGE_DIR));
  page.LoadFtpUser(*user);
  EXPECT_EQ(static_cast<QLabel*>(page.Control(kAccountNameLabel))->text(), QStringLiteral("帐号:"));
  EXPECT_EQ(static_cast<QComboBox*>(page.Control(kAccountKind))->itemText(1), QStringLiteral("密码以 MD5 保存"));
  SaveShot(&page, "account_page_ftp_user_chs");
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", FTPPAGES_LANGUAGE_DIR));
}

}  // namespace
