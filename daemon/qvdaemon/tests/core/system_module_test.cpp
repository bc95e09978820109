// The system module without its listeners: configuration, system accounts and
// their files, the domain list, the minute save, and a save cut by a kill.
#include "qvdaemon/system_module.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core_test_env.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/result_codes.h"

extern char** environ;

namespace {
class SystemModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseInstallFolder(root_.Path());
    SetTestClock(20261214, 120000);
  }
  std::unique_ptr<CSystemModule> Load() {
    auto m = std::make_unique<CSystemModule>();
    m->LoadConfig();
    return m;
  }
  std::string Path(const std::string& rel) const { return root_ / rel; }

  TempFolder root_;
};

tagSysAccount MakeAccount(const char* name, const char* password) {
  tagSysAccount a{};
  qvm::SetField(a.name, name);
  qvm::SetField(a.password, password);
  qvm::SetField(a.user, "someone");
  a.expiry = 99991231;
  a.cardPolicy = 1;
  return a;
}

uint32_t IdOf(CSystemModule& m, const char* name) {
  tagUserListEx rows[32];
  uint32_t n = m.GetAccountList(nullptr, rows, 32);
  for (uint32_t i = 0; i < n && i < 32; ++i)
    if (qvm::GetField(rows[i].account) == name) return rows[i].id;
  return 0;
}

const uint8_t kNoCards[8][6] = {};

TEST_F(SystemModuleTest, MissingOrEmptyConfigGivesDefaultsAndTheDefaultAccount) {
  for (bool emptyFile : {false, true}) {
    if (emptyFile) {
      std::filesystem::remove_all(Path("config"));
      WriteText(Path("config/system.ini"), "");
    }
    auto m = Load();
    tagSysSetting s = m->GetSettings();
    EXPECT_EQ(+s.port, 9981u);
    EXPECT_EQ(qvm::GetField(s.pipe), "\\\\.\\pipe\\qorsys\\query");
    EXPECT_EQ(+s.access, 0xFFFFFFFFu);
    EXPECT_EQ(+s.updateWeekday, 0);
    EXPECT_EQ(+s.updateTime, 30000u);
    EXPECT_EQ(+s.rebootWeekday, 1);
    EXPECT_EQ(+s.rebootTime, 10000u);
    EXPECT_EQ(+s.logKeep, 3u);
    EXPECT_EQ(+s.logLevel, 0);
    EXPECT_EQ(+s.oldLogMode, 1);

    uint32_t id = 0;
    uint8_t rights[64] = {};
    ASSERT_EQ(m->CheckLogon("admin", kQVDDefaultAdminPassword, kNoCards, &id, rights), 0u);
    EXPECT_EQ(QVDRights(rights, QVD_RIGHTS_DAEMON), 0xFFFFFFFFu);
    tagSysAccount a{};
    ASSERT_TRUE(m->GetAccount(id, &a));
    EXPECT_EQ(qvm::GetField(a.user), "administrator");
    EXPECT_EQ(+a.expiry, 99991231u);

    // Written at once, the password never in clear.
    const std::string ini = ReadAll(Path("config/system.ini"));
    EXPECT_NE(ini.find("listen=9981|\\\\.\\pipe\\qorsys\\query"), std::string::npos) << ini;
    EXPECT_NE(ini.find("account0=admin|"), std::string::npos) << ini;
    const std::string file = ReadAll(Path("config/system/admin.ini"));
    EXPECT_NE(file.find("password=0|"), std::string::npos);
    EXPECT_EQ(file.find(kQVDDefaultAdminPassword), std::string::npos);
    // The folder tree is there.
    for (const char* folder : {"ftpdomains", "config/system", "loginfo/backup/dbtransfer", "transinfo/backup/flservice"})
      EXPECT_TRUE(Exists(Path(folder))) << folder;
  }
}

TEST_F(SystemModuleTest, InitialAdministratorPasswordIsASettingAndWarnsWhileInUse) {
  WriteText(Path("config/settings.ini"), "[system]\r\nadmin_password=Start-Here-9\r\n");
  qvplat::ReloadSettings();
  auto m = Load();
  uint32_t id = 0;
  EXPECT_EQ(m->CheckLogon("admin", kQVDDefaultAdminPassword, kNoCards, &id, nullptr), 203u);
  EXPECT_EQ(m->CheckLogon("admin", "Start-Here-9", kNoCards, &id, nullptr), 0u);
  // From another machine that password is refused, a wrong one is still just wrong.
  EXPECT_EQ(m->CheckLogon("admin", "Start-Here-9", kNoCards, &id, nullptr, true), 209u);
  EXPECT_EQ(m->CheckLogon("admin", "Start-Here-8", kNoCards, &id, nullptr, true), 203u);
  tagQvpLogInfo lines[50];
  auto warnings = [&](CSystemModule& module) {
    int found = 0;
    const unsigned long n = module.SystemLog().Read(0, 99991231, 0, 50, lines);
    for (unsigned long i = 0; i < n; ++i)
      if (std::strstr(lines[i].text, "still uses the initial administrator password") ||
          std::strstr(lines[i].text, "logon with the initial administrator password; change it"))
        ++found;
    return found;
  };
  // A password the operator set is no one else's: no warning for it.
  EXPECT_EQ(warnings(*m), 0);

  // The built-in value is warned of at the load and at each logon.
  WriteText(Path("config/settings.ini"), "");
  qvplat::ReloadSettings();
  ASSERT_EQ(m->SetAccountPassword(id, kQVDDefaultAdminPassword), 0u);
  m = Load();
  SetTestClock(20270301, 100000);
  EXPECT_EQ(m->CheckLogon("admin", kQVDDefaultAdminPassword, kNoCards, &id, nullptr), 0u);
  EXPECT_GE(warnings(*m), 2);

  // A logon with it is warned of once an hour per address, not at every logon.
  const uint32_t loopback = 0x0100007F, another = 0x0200007F;  // 127.0.0.1, 127.0.0.2 in network order
  const int first = warnings(*m);
  auto logOn = [&](uint32_t address) {
    EXPECT_EQ(m->CheckLogon("admin", kQVDDefaultAdminPassword, kNoCards, &id, nullptr, false, address), 0u);
  };
  const struct {
    const char* what;
    int hhmmss;
    uint32_t address;
    int warned;  // warnings since the first
  } steps[] = {
      {"the same address again", 100001, 0, 0},       {"a TCP address", 100002, loopback, 1},
      {"that address again", 105959, loopback, 1},   {"another address", 110000, another, 2},
      {"the first address after an hour", 110002, loopback, 3},
  };
  for (const auto& step : steps) {
    SetTestClock(20270301, step.hhmmss);
    logOn(step.address);
    EXPECT_EQ(warnings(*m), first + step.warned) << step.what;
  }

  // Changed: no more warnings.
  ASSERT_EQ(m->SetAccountPassword(id, "something-else"), 0u);
  auto again = Load();
  unsigned long n = again->SystemLog().Read(0, 99991231, 0, 50, lines);
  unsigned long before = n;
  EXPECT_EQ(again->CheckLogon("admin", "something-else", kNoCards, &id, nullptr), 0u);
  EXPECT_EQ(again->CheckLogon("admin", "something-else", kNoCards, &id, nullptr, true), 0u);
  n = again->SystemLog().Read(0, 99991231, 0, 50, lines);
  for (unsigned long i = before; i < n; ++i) EXPECT_EQ(std::strstr(lines[i].text, "initial administrator"), nullptr);
}

TEST_F(SystemModuleTest, SettingsSurviveASaveAndReload) {
  {
    auto m = Load();
    tagSysSetting s = m->GetSettings();
    s.port = 12345;
    qvm::SetField(s.pipe, "\\\\.\\pipe\\other\\name");
    s.access = QVD_ACCESS_TCP | QVD_ACCESS_DBSERVICE;
    s.updateWeekday = 3;
    s.updateTime = 40000;
    s.rebootWeekday = 0;
    s.rebootTime = 23000;
    s.rebootMode = 1;
    s.logKeep = 40;
    s.logLevel = 1;
    s.oldLogMode = 0;
    m->SetSettings(s);
    ASSERT_EQ(m->SaveConfig(), 1);
  }
  auto m = Load();
  tagSysSetting s = m->GetSettings();
  EXPECT_EQ(+s.port, 12345u);
  EXPECT_EQ(qvm::GetField(s.pipe), "\\\\.\\pipe\\other\\name");
  EXPECT_EQ(+s.access, QVD_ACCESS_TCP | QVD_ACCESS_DBSERVICE);
  EXPECT_EQ(+s.updateWeekday, 3);
  EXPECT_EQ(+s.updateTime, 40000u);
  EXPECT_EQ(+s.rebootWeekday, 0);
  EXPECT_EQ(+s.rebootTime, 23000u);
  EXPECT_EQ(+s.rebootMode, 1);
  EXPECT_EQ(+s.logKeep, 40u);
  EXPECT_EQ(+s.logLevel, 1);
  EXPECT_EQ(+s.oldLogMode, 0);
}

// A listen value without a pipe name keeps the default local socket: root's
// console reaches a daemon through it, and the Settings page shows its name.
TEST_F(SystemModuleTest, AListenOfOnlyAPortKeepsTheDefaultLocalSocket) {
  const char* const kDefault = "\\\\.\\pipe\\qorsys\\query";
  for (const char* listen : {"12345", "12345|"}) {
    WriteText(Path("config/system.ini"), std::string("[system]\r\nlisten=") + listen + "\r\n");
    auto m = Load();
    tagSysSetting s = m->GetSettings();
    EXPECT_EQ(+s.port, 12345u) << listen;
    EXPECT_EQ(qvm::GetField(s.pipe), kDefault) << listen;
    EXPECT_NE(s.access & QVD_ACCESS_PIPE, 0u) << listen;
    // A console that sends an empty name changes nothing.
    qvm::SetField(s.pipe, "");
    m->SetSettings(s);
    EXPECT_EQ(qvm::GetField(m->GetSettings().pipe), kDefault) << listen;
    EXPECT_FALSE(m->restartMark.load()) << listen;
  }
}

TEST_F(SystemModuleTest, OnlyAMovedListenerAsksForARestart) {
  struct Case {
    const char* what;
    void (*change)(tagSysSetting&);
    bool restart;
  } cases[] = {
      {"update time", [](tagSysSetting& s) { s.updateTime = 50000; }, false},
      {"log level", [](tagSysSetting& s) { s.logLevel = 1; }, false},
      {"port", [](tagSysSetting& s) { s.port = 9982; }, true},
      {"pipe name", [](tagSysSetting& s) { qvm::SetField(s.pipe, "\\\\.\\pipe\\x\\y"); }, true},
      {"pipe name case", [](tagSysSetting& s) { qvm::SetField(s.pipe, "\\\\.\\PIPE\\QORSYS\\QUERY"); }, false},
      {"access word", [](tagSysSetting& s) { s.access = QVD_ACCESS_TCP; }, true},
      // The stored default has every bit set; a console writes only the four it knows.
      {"bits the start never reads",
       [](tagSysSetting& s) {
         s.access = QVD_ACCESS_TCP | QVD_ACCESS_PIPE | QVD_ACCESS_FLSERVICE | QVD_ACCESS_DBSERVICE;
       },
       false},
      {"pipe listener bit", [](tagSysSetting& s) { s.access &= ~uint32_t{QVD_ACCESS_PIPE}; }, true},
      {"file service bit", [](tagSysSetting& s) { s.access &= ~uint32_t{QVD_ACCESS_FLSERVICE}; }, true},
      {"database service bit", [](tagSysSetting& s) { s.access &= ~uint32_t{QVD_ACCESS_DBSERVICE}; }, true},
  };
  for (const Case& c : cases) {
    auto m = Load();
    tagSysSetting s = m->GetSettings();
    c.change(s);
    m->SetSettings(s);
    EXPECT_EQ(m->handOver.load(), c.restart) << c.what;
    EXPECT_EQ(m->restartMark.load(), c.restart) << c.what;
    EXPECT_EQ(m->runFlag.load(), !c.restart) << c.what;
  }
}

TEST_F(SystemModuleTest, AccountFilesFollowAddRenameAndDelete) {
  auto m = Load();
  ASSERT_EQ(m->SetAccount(0, MakeAccount("ops", "pw1")), 0u);
  const uint32_t id = IdOf(*m, "ops");
  ASSERT_NE(id, 0u);
  // Written at once, not a minute later.
  EXPECT_TRUE(Exists(Path("config/system/ops.ini")));
  EXPECT_NE(ReadAll(Path("config/system.ini")).find("|" + std::to_string(id)), std::string::npos);

  // Names: duplicates in other letter case, and names that are no file names.
  EXPECT_EQ(m->SetAccount(0, MakeAccount("OPS", "x")), 201u);
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d", "tab\there", "a|7"})
    EXPECT_EQ(m->SetAccount(0, MakeAccount(bad, "x")), 209u) << bad;
  EXPECT_EQ(m->SetAccount(9999, MakeAccount("ghost", "x")), 202u);
  EXPECT_FALSE(Exists(Path("config/system/ghost.ini")));

  // A logon tick survives a modification under the same name.
  uint32_t logonId = 0;
  ASSERT_EQ(m->CheckLogon("ops", "pw1", kNoCards, &logonId, nullptr), 0u);
  tagSysAccount before{};
  m->GetAccount(id, &before);
  ASSERT_NE(+before.lastLogon, 0u);
  tagSysAccount changed = MakeAccount("ops", "pw2");
  changed.id = id;
  ASSERT_EQ(m->SetAccount(id, changed), 0u);
  tagSysAccount after{};
  m->GetAccount(id, &after);
  EXPECT_EQ(+after.lastLogon, before.lastLogon);
  EXPECT_EQ(m->CheckLogon("ops", "pw2", kNoCards, &logonId, nullptr), 0u);

  // Rename: the new file is there, the old one gone, the list names the new one.
  tagSysAccount renamed = MakeAccount("ops2", "pw2");
  ASSERT_EQ(m->SetAccount(id, renamed), 0u);
  EXPECT_TRUE(Exists(Path("config/system/ops2.ini")));
  EXPECT_FALSE(Exists(Path("config/system/ops.ini")));
  std::string list = ReadAll(Path("config/system.ini"));
  EXPECT_NE(list.find("ops2|" + std::to_string(id)), std::string::npos) << list;
  EXPECT_EQ(list.find("=ops|"), std::string::npos) << list;

  // What a reload sees right now, without any minute work: the new password.
  {
    auto reloaded = Load();
    EXPECT_EQ(reloaded->CheckLogon("ops2", "pw2", kNoCards, &logonId, nullptr), 0u);
    EXPECT_EQ(reloaded->CheckLogon("ops2", "", kNoCards, &logonId, nullptr), 203u);
  }

  std::string name;
  ASSERT_EQ(m->DeleteAccount(id, &name), 0u);
  EXPECT_EQ(name, "ops2");
  EXPECT_FALSE(Exists(Path("config/system/ops2.ini")));
  EXPECT_EQ(ReadAll(Path("config/system.ini")).find("ops2"), std::string::npos);
  EXPECT_EQ(m->DeleteAccount(id, &name), 202u);
}

TEST_F(SystemModuleTest, AccountFileHoldsRightsInItsOrderAndReloadsWhole) {
  auto m = Load();
  tagSysAccount a = MakeAccount("rights", "pw");
  for (int w = 0; w < 6; ++w) QVDSetRights(a.rights, w, 0x10u + w);
  a.domains[0] = {7, 0x3};
  a.memo[0] = 'm';
  a.disabled = 0;
  ASSERT_EQ(m->SetAccount(0, a), 0u);
  const std::string file = ReadAll(Path("config/system/rights.ini"));
  // Disabled, then words 0, 5, 1, 2, 3, 4.
  EXPECT_NE(file.find("property=0|16|21|17|18|19|20"), std::string::npos) << file;

  // A reload keeps the rights; the entry of a domain that does not exist is dropped.
  auto reloaded = Load();
  tagSysAccount back{};
  ASSERT_TRUE(reloaded->GetAccount(IdOf(*reloaded, "rights"), &back));
  for (int w = 0; w < 6; ++w) EXPECT_EQ(QVDRights(back.rights, w), 0x10u + w);
  EXPECT_EQ(+back.domains[0].domainId, 0u);
  EXPECT_EQ(qvm::GetField(back.memo), "m");
}

TEST_F(SystemModuleTest, LogonCheckResults) {
  auto m = Load();
  tagSysAccount off = MakeAccount("off", "pw");
  off.disabled = 1;
  tagSysAccount old = MakeAccount("old", "pw");
  old.expiry = 20261214;  // refused from that day on
  tagSysAccount card = MakeAccount("card", "pw");
  card.cardPolicy = 0;
  card.netcard[0] = {0, 0, 235959, {1, 2, 3, 4, 5, 6}};
  tagSysAccount digest = MakeAccount("digest", "");
  digest.passwordMode = 1;
  for (auto* a : {&off, &old, &card, &digest}) ASSERT_EQ(m->SetAccount(0, *a), 0u);
  ASSERT_EQ(m->SetAccountPassword(IdOf(*m, "digest"), "secret"), 0u);

  uint8_t mine[8][6] = {{1, 2, 3, 4, 5, 6}};
  struct Case {
    const char* name;
    const char* password;
    const uint8_t (*cards)[6];
    uint32_t result;
  } cases[] = {
      {"nobody", "pw", kNoCards, 202}, {"off", "pw", kNoCards, 205},   {"old", "pw", kNoCards, 206},
      {"card", "pw", kNoCards, 204},   {"card", "PW", kNoCards, 204},  {"card", "pw", mine, 0},
      {"card", "PW", mine, 203},
      {"CARD", "pw", mine, 0},         {"digest", "secret", kNoCards, 0}, {"digest", "Secret", kNoCards, 203},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(m->CheckLogon(c.name, c.password, c.cards, &id, nullptr), c.result) << c.name << "/" << c.password;
  }
  // The digest is what is stored, in upper-case hex.
  tagSysAccount d{};
  m->GetAccount(IdOf(*m, "digest"), &d);
  char expect[33];
  QVPMakeMd5(expect, sizeof expect, "secret", 6);
  EXPECT_EQ(qvm::GetField(d.password), expect);
}

TEST_F(SystemModuleTest, MinuteWorkSavesWhatChangedAndNothingElse) {
  auto m = Load();
  ASSERT_EQ(m->SetAccount(0, MakeAccount("second", "pw")), 0u);
  // The first minute work notes today's update check, which the next one saves.
  m->OnMinute();
  m->OnMinute();
  const std::string ini = Path("config/system.ini"), admin = Path("config/system/admin.ini"),
                    second = Path("config/system/second.ini");
  ino_t iniNode = InodeOf(ini), adminNode = InodeOf(admin), secondNode = InodeOf(second);
  uint32_t saves = m->SavesWritten();

  m->OnMinute();
  EXPECT_EQ(InodeOf(ini), iniNode);
  EXPECT_EQ(InodeOf(admin), adminNode);
  EXPECT_EQ(InodeOf(second), secondNode);
  EXPECT_EQ(m->SavesWritten(), saves);

  // A logon changes only its account's file.
  uint32_t id = 0;
  ASSERT_EQ(m->CheckLogon("second", "pw", kNoCards, &id, nullptr), 0u);
  m->OnMinute();
  EXPECT_EQ(InodeOf(ini), iniNode);
  EXPECT_EQ(InodeOf(admin), adminNode);
  EXPECT_NE(InodeOf(second), secondNode);
  secondNode = InodeOf(second);

  // A settings change changes only system.ini.
  tagSysSetting s = m->GetSettings();
  s.updateTime = 50000;
  m->SetSettings(s);
  m->OnMinute();
  EXPECT_NE(InodeOf(ini), iniNode);
  EXPECT_EQ(InodeOf(admin), adminNode);
  EXPECT_EQ(InodeOf(second), secondNode);
  EXPECT_NE(ReadAll(ini).find("update=0|50000|"), std::string::npos);
}

TEST_F(SystemModuleTest, DomainListLoadsValidEntriesAndFiltersAccountRights) {
  WriteText(Path("config/system.ini"),
            "[system]\r\nidmax=3\r\n[accounts]\r\naccount0=ops|2\r\n[ftpdomains]\r\n"
            "domain0=5|0|0|0|alpha\r\ndomain1=6|0|21|0|\r\ndomain2=7|16777343|2121|0|beta site\r\n"
            "domain3=8|0|21|0|../evil\r\ndomain4=9|0|21|0|ALPHA\r\n");
  WriteText(Path("config/system/ops.ini"),
            "[account]\r\nproperty=0|1|0|0|0|0|0\r\npassword=1|pw\r\n[ftpdomain]\r\naccess0=99|15\r\n"
            "access1=7|6\r\n");
  auto m = Load();
  auto hold = m->LockAccounts();
  ASSERT_EQ(m->DomainsLocked().size(), 2u);
  tagFtpDomain alpha = m->DomainsLocked()[0]->Domain();
  tagFtpDomain beta = m->DomainsLocked()[1]->Domain();
  EXPECT_EQ(qvm::GetField(alpha.name), "alpha");
  EXPECT_EQ(+alpha.port, 21);  // port 0 becomes 21
  EXPECT_EQ(qvm::GetField(beta.name), "beta site");
  EXPECT_EQ(+beta.port, 2121);
  EXPECT_EQ(+beta.bindAddress, 16777343u);
  EXPECT_TRUE(Exists(Path("ftpdomains/beta site/backup/loginfo")));
  EXPECT_FALSE(Exists(Path("evil")));
  // Ids of new objects come after every loaded id.
  EXPECT_GE(m->NextIdLocked(), 8u);

  // Domain 99 does not exist: dropped, and domain 7 moves up.
  EXPECT_EQ(m->DomainRightsLocked(2, 7), 6u);
  EXPECT_EQ(m->DomainRightsLocked(2, 5), 0u);
  EXPECT_EQ(m->DomainRightsLocked(2, 99), 0u);
  hold.unlock();
  tagSysAccount ops{};
  ASSERT_TRUE(m->GetAccount(2, &ops));
  EXPECT_EQ(+ops.domains[0].domainId, 7u);
  EXPECT_EQ(+ops.domains[1].domainId, 0u);

  // Every domain, with every right, for an account that sees them all.
  tagSysAccount all = MakeAccount("all", "pw");
  QVDSetRights(all.rights, QVD_RIGHTS_FTP, QVD_FTP_ALL_DOMAINS);
  ASSERT_EQ(m->SetAccount(0, all), 0u);
  const uint32_t allId = IdOf(*m, "all");
  hold.lock();
  EXPECT_EQ(m->DomainRightsLocked(allId, 5), 0xFFFFFFFFu);
  EXPECT_EQ(m->DomainRightsLocked(allId, 6), 0xFFFFFFFFu);  // unknown ids are the handlers' 202
  EXPECT_EQ(m->DomainRightsLocked(2, 6), 0u);
}

TEST_F(SystemModuleTest, UpdateCheckRunsOnItsWeekdayFromItsTimeAndAfterAChangeOfMonth) {
  auto m = Load();
  tagSysSetting s = m->GetSettings();
  s.updateWeekday = 3;  // Wednesday
  s.updateTime = 100000;
  m->SetSettings(s);
  struct Step {
    int date, time;
    uint32_t checks;  // requests after this minute work
  } steps[] = {
      {20261209, 95900, 0},   // a Wednesday before its time
      {20261209, 100000, 1},  // its time
      {20261209, 100100, 1},  // once a day
      {20261210, 120000, 1},  // Thursday
      {20261216, 95959, 1},   // next Wednesday, too early
      {20261216, 100000, 2},  // next Wednesday, on time
      {20261216, 110000, 2},  // once a day
      {20270101, 100000, 3},  // a Friday, but a new month
      {20270102, 100000, 3},
  };
  for (const Step& step : steps) {
    SetTestClock(step.date, step.time);
    m->OnMinute();
    EXPECT_EQ(m->updateCheckRequests.load(), step.checks) << step.date << " " << step.time;
  }
}

TEST_F(SystemModuleTest, StartWithoutListenersFailsWithItsText) {
  WriteText(Path("config/system.ini"), "[system]\r\naccess=8\r\n");
  CSystemModule m;
  std::string error;
  EXPECT_FALSE(m.Start(&error));
  EXPECT_EQ(error, "qor config error : no msg support");
}

#ifdef QVD_TEST_HOST
// A process killed while it saves config/system.ini over and over leaves a
// file that loads: the old content or the new, never a torn one.
TEST_F(SystemModuleTest, KillDuringSaveLeavesAValidSystemIni) {
  const int rounds = std::getenv("QV_FULL") ? 50 : 5;
  for (int round = 0; round < rounds; ++round) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string folder = root_.Path();
    char* argv[] = {const_cast<char*>(QVD_TEST_HOST), folder.data(), const_cast<char*>("--save-loop"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QVD_TEST_HOST, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[64] = {};
    ASSERT_GT(read(out[0], ready, sizeof ready - 1), 0);
    usleep(20000 + 15000 * round % 200000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto m = Load();
    tagSysSetting s = m->GetSettings();
    EXPECT_EQ(+s.port, 9981u) << round;
    EXPECT_EQ(qvm::GetField(s.pipe), "\\\\.\\pipe\\qorsys\\query") << round;
    EXPECT_GE(+s.logKeep, 1u) << round;
    // One save's values, never two halves: the defaults or a pair of the loop.
    const bool defaults = s.logKeep == 3 && s.updateTime == 30000;
    EXPECT_TRUE(defaults || s.updateTime == s.logKeep % 235959) << round << " " << s.logKeep << " " << s.updateTime;
    uint32_t id = 0;
    EXPECT_EQ(m->CheckLogon("admin", kQVDDefaultAdminPassword, kNoCards, &id, nullptr), 0u) << round;
  }
}
#endif
}  // namespace
