// The account sheets and account files on screen (offscreen) against a
// private daemon, driven as an operator would: every kind's sheet new and
// existing with a picture of every page, a refusal that keeps its field, a
// name the daemon refuses, and Export/Import Config through the account
// list's menu with the file dialogs.
#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolBox>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "acctpages/account_sheets.h"
#include "admin_session.h"
#include "acctpages/dbc_pages.h"
#include "acctpages/flc_pages.h"
#include "acctpages/fls_normal_page.h"
#include "concore/console_config.h"
#include "condialogs/remote_dir_dialog.h"
#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "concore/text_boundary.h"
#include "conwidgets/flat_button.h"
#include "conpages/usercfg_page.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "ftpforms/account_form.h"
#include "ftppages/account_page.h"
#include "gui_env.h"
#include "pageforms/usercfg_form.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"

namespace {

// Where the sheets' random-password dialog keeps its choices.
CConsoleConfig& TestConfig() {
  static CConsoleConfig config;
  return config;
}

// Runs f on the next modal window of type W once it shows. Settle() after the
// call that should show it: the wait ends there, shown or not, so f never
// runs on a later window.
struct ModalWait {
  bool shown = false, done = false, cancelled = false;
  void Settle() {
    cancelled = true;
    (void)QTest::qWaitFor([this] { return done; }, 15000);
  }
};
template <class W>
std::shared_ptr<ModalWait> OnModal(std::function<void(W*)> f) {
  auto wait = std::make_shared<ModalWait>();
  QTimer::singleShot(0, [f, wait] {
    W* w = nullptr;
    if (QTest::qWaitFor([&w, &wait] {
          return wait->cancelled || (w = dynamic_cast<W*>(QApplication::activeModalWidget())) != nullptr;
        }, 10000) && w) {
      wait->shown = true;
      f(w);
    }
    wait->done = true;
  });
  return wait;
}

// Message boxes that pop up while f runs are answered with button and their texts kept.
std::vector<QString> AnswerBoxes(const std::function<void()>& f, QMessageBox::StandardButton button = QMessageBox::Ok) {
  std::vector<QString> texts;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&texts, button] {
    if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts.push_back(box->text());
      QAbstractButton* b = box->button(button);
      if (!b) b = box->buttons().isEmpty() ? nullptr : box->buttons().first();
      if (b) b->click();
    }
  });
  watcher.start(20);
  f();
  watcher.stop();
  return texts;
}

class AccountSheetsGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new DaemonInstall(ACCTSHEETS_BIN_DIR);
    ASSERT_TRUE(install_->Start());
    connection_ = new CSrvConnect(&owner_);
    LogonAdmin(connection_, install_->Port());
    if (HasFatalFailure()) return;
    const uint32_t id = connection_->AccountId();
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", ACCTSHEETS_BIN_DIR));
    // An FTP domain for the users and groups.
    tagFtpDomain domain{};
    domain.port = static_cast<uint16_t>(DaemonInstall::FreePort());
    qvm::SetField(domain.name, "sheets");
    auto config = std::make_unique<tagFtpConfig>();
    ASSERT_EQ(connection_->SetFtpDomain(0, domain, *config), 0u);
    for (const tagFtpDomain& d : ReadDomainList(connection_->GetFtpDomainList(id, nullptr, nullptr), nullptr))
      if (std::string(d.name) == "sheets") domain_ = d.id;
    ASSERT_NE(domain_, 0u);
  }
  static void TearDownTestSuite() {
    delete connection_;
    delete install_;
  }

  static uint32_t DomainOf(int kind) { return kind == 1 || kind == 2 ? domain_ : 0; }

  static uint32_t IdOf(int kind, const std::string& name) {
    for (const tagUserList& row : ReadUserList(connection_->GetUserList(static_cast<uint32_t>(kind), DomainOf(kind))))
      if (name == row.account) return row.id;
    return 0;
  }

  // Opens the sheet of kind for id (0 new) and runs f on it; the sheet's result.
  static bool RunSheet(int kind, uint32_t id, const std::function<void(CAccountSheetDlg*)>& f, bool* shown = nullptr) {
    CAccountSheets sheets(TestConfig());
    auto wait = OnModal<CAccountSheetDlg>(f);
    const bool ok = sheets.OpenSheet(nullptr, connection_, kind, DomainOf(kind), id);
    wait->Settle();
    if (shown) *shown = wait->shown;
    return ok;
  }

  // The name field of the sheet's first page (the connection's name for the clients).
  static QLineEdit* NameField(CAccountSheetDlg* sheet) {
    QWidget* page = sheet->GetPage(0);
    if (auto* p = dynamic_cast<CPGAccount*>(page)) return static_cast<QLineEdit*>(p->Control(kAccountName));
    if (auto* p = dynamic_cast<CFLCAccount*>(page)) return static_cast<QLineEdit*>(p->Control(1074));
    if (auto* p = dynamic_cast<CDBCAccount*>(page)) return static_cast<QLineEdit*>(p->Control(1074));
    return nullptr;
  }

  static void SetName(CAccountSheetDlg* sheet, const QString& name) {
    QLineEdit* field = NameField(sheet);
    ASSERT_NE(field, nullptr);
    field->setText(name);
    // A file client needs its local folder (never one that holds the install folder); both clients reach
    // this daemon as their peer.
    if (auto* policy = dynamic_cast<CPGFLCPolicy*>(sheet->GetPage(1)))
      static_cast<QLineEdit*>(policy->Control(1083))->setText(QStringLiteral("/srv/mirror"));
    if (auto* network = dynamic_cast<CPGNetcfg*>(sheet->GetPage(2))) {
      network->Transport(0)->setChecked(true);
      network->Address(0)->setText(QStringLiteral("127.0.0.1:%1").arg(install_->Port()));
    }
  }

  // Every page shown once and photographed; boxes a page raises are answered.
  static void ShootPages(CAccountSheetDlg* sheet, const std::string& prefix) {
    for (int i = 0; i < sheet->PageCount(); ++i) {
      AnswerBoxes([&] {
        sheet->SelectPage(i);
        QTest::qWait(120);
      });
      SaveShot(sheet, (prefix + "_" + std::to_string(i + 1)).c_str());
    }
    sheet->SelectPage(0);
  }

  static QuietOwner owner_;
  static DaemonInstall* install_;
  static CSrvConnect* connection_;
  static uint32_t domain_;
};

QuietOwner AccountSheetsGui::owner_;
DaemonInstall* AccountSheetsGui::install_ = nullptr;
CSrvConnect* AccountSheetsGui::connection_ = nullptr;
uint32_t AccountSheetsGui::domain_ = 0;

// A sheet of each kind, new and then existing: the pages in the kind's order,
// the account sent on OK and shown again when modified.
TEST_F(AccountSheetsGui, EveryKindNewAndExisting) {
  const struct {
    int kind;
    const char* name;  // UTF-8
    int pages;
  } cases[] = {
      {0, "sheetsys", 6}, {1, "sheetftp", 6}, {2, "sheetgrp", 5}, {3, "中文账户", 7},
      {4, "sheetflc", 8}, {5, "sheetdbs", 10}, {6, "sheetdbc", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    bool shown = false;
    int pages = 0;
    std::vector<QString> boxes;
    std::string sent;
    const bool ok = RunSheet(c.kind, 0, [&](CAccountSheetDlg* sheet) {
      pages = sheet->PageCount();
      // Every page has its bar icon; OK and Cancel have theirs.
      for (int f = 0; f < sheet->Bar()->count(); ++f) {
        auto* items = static_cast<QListWidget*>(sheet->Bar()->widget(f));
        for (int i = 0; i < items->count(); ++i) EXPECT_FALSE(items->item(i)->icon().isNull()) << items->item(i)->text().toStdString();
      }
      EXPECT_FALSE(sheet->OkButton()->icon().isNull());
      EXPECT_FALSE(sheet->CancelButton()->icon().isNull());
      SetName(sheet, QString::fromUtf8(c.name));
      ShootPages(sheet, "sheet" + std::to_string(c.kind) + "_new");
      boxes = AnswerBoxes([&] { sheet->OkButton()->click(); });
      sent.assign(sheet->Form().Record(), sheet->Form().Kind().recordSize);
      if (sheet->isVisible()) {
        ADD_FAILURE() << "stayed on page " << sheet->CurrentIndex() << ", result " << sheet->SetResult();
        sheet->reject();
      }
    }, &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(pages, c.pages);
    EXPECT_TRUE(ok) << (boxes.empty() ? std::string() : boxes.front().toStdString());
    std::string gbk;
    ASSERT_TRUE(Utf8ToGbk(c.name, &gbk));
    const uint32_t id = IdOf(c.kind, gbk);
    ASSERT_NE(id, 0u);
    // What the sheet sent reads back field by field, apart from the daemon's
    // own words (id and times).
    acctforms::AccountSheetForm back(c.kind);
    ASSERT_TRUE(back.TakeFetched(acctforms::RequestAccount(*connection_, back.Kind(), DomainOf(c.kind), id), id));
    std::string got(back.Record(), back.Kind().recordSize);
    const size_t own = c.kind == 2 ? 8 : 12;
    std::memset(&got[0], 0, own);
    std::memset(&sent[0], 0, own);
    size_t differs = 0;
    while (differs < got.size() && got[differs] == sent[differs]) ++differs;
    EXPECT_EQ(differs, got.size()) << "first difference at " << differs;

    QString shownName;
    EXPECT_FALSE(RunSheet(c.kind, id, [&](CAccountSheetDlg* sheet) {
      shownName = NameField(sheet)->text();
      EXPECT_EQ(sheet->Form().Id(), id);
      ShootPages(sheet, "sheet" + std::to_string(c.kind) + "_existing");
      sheet->reject();
    }, &shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownName, QString::fromUtf8(c.name));
  }
}

// No sheet opens for an account the daemon does not have.
TEST_F(AccountSheetsGui, NoSheetForAMissingAccount) {
  for (int kind = 0; kind <= 6; ++kind) {
    bool shown = true;
    EXPECT_FALSE(RunSheet(kind, 987654, [](CAccountSheetDlg* sheet) { sheet->reject(); }, &shown));
    EXPECT_FALSE(shown) << kind;
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A database account's get reply one byte short of its record opens no sheet;
// the same account through the daemon itself does.
TEST_F(AccountSheetsGui, ShortRepliesOpenNoSheet) {
  QProcess relay;
  relay.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(ACCTSHEETS_PYTHON_DIR "acct_fakes.py"), QStringLiteral("short"),
               QString::number(install_->Port()), QStringLiteral("3501"), QStringLiteral("3601")});
  ASSERT_TRUE(relay.waitForReadyRead(20000));
  const QByteArray ready = relay.readLine().trimmed();
  ASSERT_TRUE(ready.startsWith("ready "));
  QuietOwner owner;
  CSrvConnect shortened(&owner);
  LogonAdmin(&shortened, ready.mid(6).toInt());
  if (HasFatalFailure()) return;
  for (int kind : {5, 6}) {
    SCOPED_TRACE(kind);
    const std::string name = "short" + std::to_string(kind);
    acctforms::AccountSheetForm form(kind);
    form.SetNewDefaults({});
    const size_t nameAt = kind == 5 ? 16 : 19;
    std::memcpy(form.Record() + nameAt, name.data(), name.size());
    ASSERT_EQ(acctforms::SendAccount(*connection_, form.Kind(), 0, 0, form.Record()), 0u);
    const uint32_t id = IdOf(kind, name);
    ASSERT_NE(id, 0u);
    bool shown = false;
    RunSheet(kind, id, [](CAccountSheetDlg* sheet) { sheet->reject(); }, &shown);
    EXPECT_TRUE(shown);
    CAccountSheets sheets(TestConfig());
    auto wait = OnModal<CAccountSheetDlg>([](CAccountSheetDlg* sheet) { sheet->reject(); });
    EXPECT_FALSE(sheets.OpenSheet(nullptr, &shortened, kind, 0, id));
    wait->Settle();
    EXPECT_FALSE(wait->shown);
  }
  relay.kill();
  relay.waitForFinished();
}

// A click on a bar item opens its page, in either folder.
TEST_F(AccountSheetsGui, BarItemsOpenTheirPages) {
  RunSheet(3, 0, [](CAccountSheetDlg* sheet) {
    auto* settings = static_cast<QListWidget*>(sheet->Bar()->widget(0));
    emit settings->itemClicked(settings->item(2));
    EXPECT_EQ(sheet->CurrentIndex(), 2);
    sheet->Bar()->setCurrentIndex(1);
    auto* counts = static_cast<QListWidget*>(sheet->Bar()->widget(1));
    emit counts->itemClicked(counts->item(0));
    EXPECT_EQ(sheet->CurrentIndex(), sheet->PageCount() - 1);
    sheet->reject();
  });
}

// A page that refuses keeps the sheet on it with the refused field focused,
// even when OK was pressed on another page; the box says why and nothing is
// sent: a character without a form in the system's text, or a text past its field's bytes
// though within the edit's characters.
TEST_F(AccountSheetsGui, RefusedPageKeepsItsField) {
  const QString nogbk = QStringLiteral("The text has characters that cannot be stored");
  const QString toolong =
      QStringLiteral("The text is longer than its field holds (a Chinese character takes two places)");
  const struct {
    int kind;
    const char* name;
    int page, control;
    QString text, box;
  } cases[] = {
      {3, "focususer", 1, 1083, QStringLiteral("/srv/\uE78D"), nogbk},  // private use, no GB18030 form
      {3, "longhome", 1, 1083, QStringLiteral("/") + QStringLiteral("中").repeated(100), toolong},
      {4, "longlocal", 1, 1083, QStringLiteral("/") + QStringLiteral("中").repeated(100), toolong},
      {6, "longpass", 0, 1075, QStringLiteral("密").repeated(32), toolong},
  };
  for (const auto& c : cases) {
    bool stayed = false, focused = false;
    std::vector<QString> boxes;
    RunSheet(c.kind, 0, [&](CAccountSheetDlg* sheet) {
      SetName(sheet, QString::fromLatin1(c.name));
      QWidget* page = sheet->GetPage(c.page);
      QLineEdit* field = nullptr;
      if (auto* p = dynamic_cast<CPGFlsNormal*>(page)) field = static_cast<QLineEdit*>(p->Control(c.control));
      if (auto* p = dynamic_cast<CPGFLCPolicy*>(page)) field = static_cast<QLineEdit*>(p->Control(c.control));
      if (auto* p = dynamic_cast<CDBCAccount*>(page)) field = static_cast<QLineEdit*>(p->Control(c.control));
      if (!field) {
        sheet->reject();
        return;
      }
      sheet->SelectPage(c.page);
      field->setText(c.text);
      sheet->SelectPage(c.page == 0 ? 1 : 0);
      QTest::qWait(120);
      boxes = AnswerBoxes([&] { sheet->OkButton()->click(); });
      // The box was a window of its own: the sheet is active again once it closes.
      sheet->activateWindow();
      focused = QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 2000);
      stayed = sheet->isVisible() && sheet->CurrentIndex() == c.page;
      sheet->reject();
    });
    EXPECT_EQ(IdOf(c.kind, c.name), 0u) << c.name;
    EXPECT_TRUE(stayed) << c.name;
    EXPECT_TRUE(focused) << c.name;
    EXPECT_TRUE(boxes.size() == 1 && boxes[0] == c.box)
        << c.name << ": " << boxes.size() << " boxes, " << (boxes.empty() ? "" : boxes[0].toStdString());
  }
}

// A name the daemon refuses (201) shows its text and the sheet stays open
// with the input; a free name then goes through.
TEST_F(AccountSheetsGui, RefusedSetKeepsTheSheetOpen) {
  ASSERT_TRUE(RunSheet(3, 0, [](CAccountSheetDlg* sheet) {
    SetName(sheet, QStringLiteral("takenname"));
    sheet->OkButton()->click();
  }));
  std::vector<QString> boxes;
  bool stayed = false;
  uint32_t refused = 0;
  const bool ok = RunSheet(3, 0, [&](CAccountSheetDlg* sheet) {
    SetName(sheet, QStringLiteral("TakenName"));
    boxes = AnswerBoxes([&] { sheet->OkButton()->click(); });
    stayed = sheet->isVisible();
    refused = sheet->SetResult();
    SaveShot(sheet, "sheet_refused_201");
    SetName(sheet, QStringLiteral("freename"));
    sheet->OkButton()->click();
  });
  EXPECT_EQ(refused, 201u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], ShownText(LangTable().GetErrorText(201)));
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(ok);
  EXPECT_NE(IdOf(3, "freename"), 0u);
}

// The folder fields' browse buttons (the file service's home path, the file
// client's local folder) pick a folder on the daemon's machine.
TEST_F(AccountSheetsGui, BrowseButtonsPickAFolderOnTheDaemon) {
  const std::string folder = *install_ / "browsed";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  for (int kind : {3, 4}) {
    SCOPED_TRACE(kind);
    bool listed = false;
    QString taken;
    RunSheet(kind, 0, [&](CAccountSheetDlg* sheet) {
      sheet->SelectPage(1);
      QWidget* browse = nullptr;
      QLineEdit* field = nullptr;
      if (auto* p = dynamic_cast<CPGFlsNormal*>(sheet->GetPage(1))) {
        browse = p->Control(1084);
        field = static_cast<QLineEdit*>(p->Control(1083));
      } else if (auto* p = dynamic_cast<CPGFLCPolicy*>(sheet->GetPage(1))) {
        browse = p->Control(1084);
        field = static_cast<QLineEdit*>(p->Control(1083));
      }
      if (!browse || !field) {
        ADD_FAILURE() << "no browse button";
        sheet->reject();
        return;
      }
      EXPECT_TRUE(browse->isVisible());
      field->setText(QString::fromStdString(folder));
      auto remote = OnModal<CDlgRemoteDir>([&listed](CDlgRemoteDir* dlg) {
        // The daemon listed the way down to the typed folder.
        listed = dlg->Tree()->currentItem() && dlg->Tree()->currentItem()->text(0) == QStringLiteral("browsed");
        dlg->accept();
      });
      QTest::mouseClick(static_cast<QAbstractButton*>(browse), Qt::LeftButton);
      remote->Settle();
      taken = field->text();
      sheet->reject();
    });
    EXPECT_TRUE(listed);
    EXPECT_EQ(taken, QString::fromStdString(folder + "/"));
  }
}

// Export Config and Import Config through the account list's menu commands,
// the folder and file chosen in the dialogs.
TEST_F(AccountSheetsGui, ExportAndImportThroughTheListMenu) {
  CAccountSheets sheets(TestConfig());
  for (const char* name : {"expone", "exptwo"})
    ASSERT_TRUE(RunSheet(3, 0, [name](CAccountSheetDlg* sheet) {
      SetName(sheet, QString::fromLatin1(name));
      sheet->OkButton()->click();
    }));
  CPGUserCfg page(3, &sheets);
  page.SetConnection(connection_);
  page.resize(640, 400);
  page.show();
  page.SetActive(true);
  page.ResetAndRefresh();
  ASSERT_GE(page.List()->GetItemCount(), 2);
  CReportListCtrl* list = page.List();
  for (int row = 0; row < list->GetItemCount(); ++row) {
    const std::string name = page.Cache().Rows()[list->GetItemData(row)].account;
    if (name == "expone" || name == "exptwo") list->SetItemFlags(row, rstate::kSelected);
  }
  TempFolder folder;
  auto exportDialog = OnModal<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->directory().absolutePath(), QDir::homePath());
    // As an operator would: into the folder's parent, then the folder picked.
    const QFileInfo target(QString::fromStdString(folder.Path()));
    d->setDirectory(target.absolutePath());
    d->selectFile(target.fileName());
    SaveShot(d, "export_dialog");
    static_cast<QDialog*>(d)->accept();
  });
  // The commands as the list's menu gives them.
  std::unique_ptr<QMenu> menu = page.BuildMenu();
  QAction* exportAction = FindMenuCommand(menu.get(), kUserExportConfig);
  QAction* importAction = FindMenuCommand(menu.get(), kUserImportConfig);
  ASSERT_TRUE(exportAction && importAction);
  EXPECT_TRUE(exportAction->isEnabled());
  EXPECT_TRUE(importAction->isEnabled());
  EXPECT_TRUE(page.OnCommand(MenuCommand(exportAction)));
  exportDialog->Settle();
  EXPECT_TRUE(exportDialog->shown);
  for (const char* file : {"/expone.fscfg", "/exptwo.fscfg"}) {
    struct stat st {};
    ASSERT_EQ(::stat((folder.Path() + file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_size, 6395);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Importing a listed account asks; No adds it renamed.
  const QString file = QString::fromStdString(folder.Path() + "/expone.fscfg");
  auto importDialog = OnModal<QFileDialog>([&](QFileDialog* d) {
    EXPECT_TRUE(d->nameFilters().first().contains(QStringLiteral("*.fscfg")));
    d->selectFile(file);
    static_cast<QDialog*>(d)->accept();
  });
  std::vector<QString> asked = AnswerBoxes([&] { page.OnCommand(MenuCommand(importAction)); }, QMessageBox::No);
  importDialog->Settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringLiteral("信息已经存在,是否覆盖?"));
  bool renamed = false;
  for (const tagUserList& row : ReadUserList(connection_->GetUserList(3, 0)))
    renamed |= std::string(row.account).rfind("expone_", 0) == 0 && std::string(row.account).size() > 7;
  EXPECT_TRUE(renamed);

  // A file of another kind: "File Data Error!".
  const std::string foreign = folder.Path() + "/foreign.fscfg";
  {
    std::string bytes(8 + 6387, '\0');
    const uint32_t type = 1024, length = 6387;  // a system user's type word
    std::memcpy(&bytes[0], &type, 4);
    std::memcpy(&bytes[4], &length, 4);
    FILE* f = std::fopen(foreign.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  auto foreignDialog = OnModal<QFileDialog>([&](QFileDialog* d) {
    d->selectFile(QString::fromStdString(foreign));
    static_cast<QDialog*>(d)->accept();
  });
  asked = AnswerBoxes([&] { page.OnCommand(kUserImportConfig); });
  foreignDialog->Settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringLiteral("File Data Error!"));
}

// A home folder with characters beyond GBK (an emoji, 𠀀, ẞ) typed into a file
// service account's sheet reaches the daemon in GB18030, is stored so, and
// shows as typed when the sheet opens again. A daemon of its own: the service
// writes its account files once a minute and when it stops, so this one is stopped.
class WideHomeSheet : public AccountSheetsGui {};

TEST_F(WideHomeSheet, AHomeFolderBeyondGbkGoesAndComesBack) {
  const QString home = QStringLiteral("/srv/emoji\U0001F600/\U00020000\u1E9E");
  const std::string stored = "/srv/emoji\x94\x39\xFC\x36/\x95\x32\x82\x36\x81\x35\xFE\x32";
  std::vector<QString> boxes;
  ASSERT_TRUE(RunSheet(3, 0, [&](CAccountSheetDlg* sheet) {
    SetName(sheet, QStringLiteral("widehome"));
    auto* page = dynamic_cast<CPGFlsNormal*>(sheet->GetPage(1));
    ASSERT_NE(page, nullptr);
    sheet->SelectPage(1);
    static_cast<QLineEdit*>(page->Control(1083))->setText(home);
    boxes = AnswerBoxes([&] { sheet->OkButton()->click(); });
    if (sheet->isVisible()) sheet->reject();
  })) << (boxes.empty() ? std::string() : boxes.front().toStdString());
  const uint32_t id = IdOf(3, "widehome");
  ASSERT_NE(id, 0u);
  acctforms::AccountSheetForm back(3);
  ASSERT_TRUE(back.TakeFetched(acctforms::RequestAccount(*connection_, back.Kind(), 0, id), id));
  EXPECT_EQ(std::string(reinterpret_cast<const tagAccountFLService*>(back.Record())->homepath.path), stored);
  QString shown;
  RunSheet(3, id, [&](CAccountSheetDlg* sheet) {
    if (auto* page = dynamic_cast<CPGFlsNormal*>(sheet->GetPage(1)))
      shown = static_cast<QLineEdit*>(page->Control(1083))->text();
    sheet->reject();
  });
  EXPECT_EQ(shown.toStdString(), home.toStdString());
  // The daemon's own file of the account holds those bytes.
  ASSERT_EQ(::kill(install_->Pid(), SIGTERM), 0);
  ASSERT_EQ(::waitpid(install_->Pid(), nullptr, 0), install_->Pid());
  std::string files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*install_ / "config")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("path0=" + stored);
    const size_t end = at + 6 + stored.size();
    if (at != std::string::npos && end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n'))
      files += entry.path().filename().string();
  }
  EXPECT_EQ(files, "widehome.ini");
}

}  // namespace
