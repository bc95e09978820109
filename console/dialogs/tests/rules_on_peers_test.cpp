// Rules made through the rule dialogs and pages act on real peers: a
// domain's IP rule refuses curl's logon, a home mapping's mask refuses an
// upload. The daemon's stored lines are read back by an independent reader.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "condialogs/access_dialogs.h"
#include "condialogs/mask_dialogs.h"
#include "condialogs/rule_pages.h"
#include "conwidgets/report_list.h"
#include "admin_session.h"
#include "daemon_install.h"
#include "dialog_test_env.h"
#include "gui_env.h"
#include "qvftpsrv/ftp_records.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"

namespace {

// Runs a shell command and returns its exit status, a colon and all of its standard output, e.g.
// "0:hello.txt\n" for a listing of one file.
std::string Shell(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = p ? pclose(p) : -1;
  return std::to_string(WEXITSTATUS(rc)) + ":" + out;
}

// curl's exit code and output against the domain (list, or upload of a file).
std::string Curl(int port, const std::string& args, const std::string& user = "carl") {
  // Tries up to 100 times, 100 ms apart, while curl exits with status 7, which it uses when it
  // cannot connect.
  for (int i = 0; i < 100; ++i) {  // the domain's listener starts with a short delay
    const std::string probe = Shell("curl -s --noproxy '*' --max-time 5 -u " + user + ":secret ftp://127.0.0.1:" +
                                  std::to_string(port) + "/ " + args + " 2>/dev/null");
    // rfind from position 0 is a prefix test: any result not starting with "7:", success or
    // refusal, is returned at once.
    if (probe.rfind("7:", 0) != 0) return probe;
    QTest::qWait(100);
  }
  // Every try failed to connect, so the caller sees status 7 with no output.
  return "7:";
}

// Reads the stored ini lines that start with prefix through the helper script in the tests folder;
// the result is in Shell's "status:output" form.
std::string IniLines(const std::string& file, const std::string& prefix) {
  return Shell("/usr/bin/python3 " CONDLG_TESTS_DIR "ini_lines.py '" + file + "' " + prefix);
}

class RulesOnPeersTest : public ::testing::Test {
 protected:
  // Starts the daemon and logs on as administrator, then creates the domain c28 on a free port and
  // the user carl, whose home folder in/ holds hello.txt.
  void SetUp() override {
    ASSERT_TRUE(LoadLanguage("qorrseng.lng"));
    ASSERT_TRUE(daemon.Start());
    LogonAdmin(&connection, daemon.Port());
    // A domain with the user carl whose home is a fresh folder.
    std::filesystem::create_directories(home / "in");
    std::ofstream(home / "in/hello.txt") << "hello";
    domain.port = static_cast<uint16_t>(ftpPort);
    qvm::SetField(domain.name, "c28");
    // Id 0 makes a new domain; its id is then found by name in the domain list, because the record
    // sent carries none.
    ASSERT_EQ(connection.SetFtpDomain(0, domain, config), 0u);
    uint32_t count = 0;
    for (const tagFtpDomain& d : ReadDomainList(connection.GetFtpDomainList(1, &count, nullptr), nullptr))
      if (std::string(d.name) == "c28") domain = d;
    ASSERT_NE(domain.id, 0u);
    qvm::SetField(user.name, "carl");
    qvm::SetField(user.password, "secret");
    user.expiry = 99991231;
    // Read, write, list and subfolder access, so carl can list hello.txt and upload into the home
    // folder.
    user.homepath.access = QV_MAP_READ | QV_MAP_WRITE | QV_MAP_LIST | QV_MAP_SUBFOLDERS;
    qvm::SetField(user.homepath.path, home / "in");
    ASSERT_EQ(connection.SetFtpUser(domain.id, 0, user), 0u);
  }
  DaemonInstall daemon{CONDLG_BIN_DIR};
  QuietOwner owner;
  CSrvConnect connection{&owner};
  TempFolder home;
  // A port the daemon's FTP domain listens on, separate from the daemon's own port used for the
  // administrator connection.
  int ftpPort = DaemonInstall::FreePort();
  tagFtpDomain domain{};
  tagFtpConfig config{};
  tagAccountFTPUser user{};
};

TEST_F(RulesOnPeersTest, DomainIPRuleRefusesAndDeletingItLetsIn) {
  EXPECT_EQ(Curl(ftpPort, "--list-only"), "0:hello.txt\n");
  // The page works directly on the domain's 64-slot ipaccess array, so SaveData writes the rule
  // into config before it is sent.
  CPGIPConfig page(config.ipaccess, 64);
  QString shown;
  OnNextModal([&](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgIPAccess*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->Address()->setText(QStringLiteral("127.0.0.*"));
    shown = dlg->Address()->text();
    dlg->accept();  // "Access Forbided" is the new rule's choice
  });
  page.OnCommand(kRuleAdd);
  page.SaveData();
  ASSERT_EQ(connection.SetFtpDomain(domain.id, domain, config), 0u);
  // A domain rule refusing 127.0.0.* matches curl's own address, so the listing that succeeded
  // before now ends with a non-zero status.
  EXPECT_NE(Curl(ftpPort, "--list-only").substr(0, 2), "0:");
  const std::string stored = IniLines(daemon / ("ftpdomains/c28/service.ini"), "ipaccess");
  EXPECT_NE(stored.find("ipaccess0="), std::string::npos) << stored;
  // The address text as the dialog showed it is expected verbatim in the stored ipaccess line.
  EXPECT_NE(stored.find(shown.toStdString()), std::string::npos) << stored;

  page.SelectRow(0);
  OnNextModal([](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
  page.OnCommand(kRuleDelete);
  page.SaveData();
  ASSERT_EQ(connection.SetFtpDomain(domain.id, domain, config), 0u);
  // With the only rule deleted, saved and resent, the same listing succeeds again.
  EXPECT_EQ(Curl(ftpPort, "--list-only"), "0:hello.txt\n");
}

TEST_F(RulesOnPeersTest, HomeMaskRefusesTmpUploads) {
  // A second user whose home mapping gets its masks through the page.
  tagAccountFTPUser dora = user;
  qvm::SetField(dora.name, "dora");
  CPGFilemask page(dora.homepath.masks, 8);
  // The page is built without being shown; its list already holds the "*" mask taken from the
  // copied mapping.
  ASSERT_EQ(page.List()->GetItemCount(), 1);  // the catch-all mask
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgFilemask*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->Condition().pattern->setText(QStringLiteral("*.tmp"));
    dlg->MaskType()->setCurrentIndex(1);  // excluding
    dlg->accept();
  });
  page.OnCommand(kRuleAdd);
  page.SaveData();
  ASSERT_EQ(connection.SetFtpUser(domain.id, 0, dora), 0u);
  // Both files are made in the home's root, outside in/, and are uploaded from there into dora's
  // home.
  for (const char* name : {"a.tmp", "a.txt"}) std::ofstream(home / name) << "data";
  // The excluding *.tmp mask is expected to make the a.tmp upload end with a non-zero status,
  // while a.txt goes through.
  EXPECT_NE(Curl(ftpPort, "-T " + home / "a.tmp", "dora").substr(0, 2), "0:");
  EXPECT_EQ(Curl(ftpPort, "-T " + home / "a.txt", "dora").substr(0, 2), "0:");
  EXPECT_TRUE(std::filesystem::exists(home / "in/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(home / "in/a.tmp"));
  const std::string stored = IniLines(daemon / "ftpdomains/c28/users/dora.ini", "mask");
  EXPECT_NE(stored.find("*.tmp"), std::string::npos) << stored;
}

TEST_F(RulesOnPeersTest, SystemUserCardRuleAdmitsOnlyTheListedCard) {
  tagSysAccount account{};
  qvm::SetField(account.name, "op28");
  qvm::SetField(account.password, "pw28");
  account.expiry = 99991231;
  // The page writes the card rules into the account's netcard array and the chosen policy through
  // the pointer into cardPolicy.
  CPGNetcards page(account.netcard, 64, &account.cardPolicy);
  page.Policy()->setCurrentIndex(0);  // cards not in the list are refused
  QString shown;
  OnNextModal([&](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgNetcard*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->Card()->setText(QStringLiteral("0a1b2c3d4e5f"));
    shown = dlg->Card()->text();
    dlg->accept();
  });
  page.OnCommand(kRuleAdd);
  page.SaveData();
  // The card edit shows the lowercase text typed into it in uppercase.
  EXPECT_EQ(shown, QStringLiteral("0A1B2C3D4E5F"));
  EXPECT_EQ(account.cardPolicy, 0);
  // Id 0 is passed for the new system account; the first word of the reply is expected to be 0.
  ASSERT_EQ(connection.SetAccount(0, account).Word(0), 0u);
  const std::string logon = "/usr/bin/python3 " CONDLG_TESTS_DIR "card_logon.py " + std::to_string(daemon.Port()) +
                            " op28 pw28 ";
  // The logon script is expected to print 0 for the listed card and 204 for a card not in the
  // list, each after exit status 0.
  EXPECT_EQ(Shell(logon + "0A1B2C3D4E5F"), "0:0\n");
  // A card rule refuses before the password is looked at, with its own code.
  EXPECT_EQ(Shell(logon + "112233445566"), "0:204\n");
  EXPECT_EQ(Shell("/usr/bin/python3 " CONDLG_TESTS_DIR "card_logon.py " + std::to_string(daemon.Port()) +
                  " op28 wrong 112233445566"),
            "0:204\n");
  const std::string stored = IniLines(daemon / "config/system/op28.ini", "card");
  // The stored card line is compared byte for byte with the expected line.
  EXPECT_EQ(stored, "0:card0=0|0|235959|A|1B|2C|3D|4E|5F\n");
}

}  // namespace
