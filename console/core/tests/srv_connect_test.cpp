#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "concore/lang_table.h"
#include "concore/net_progress.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "daemon_install.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/trans_stats.h"

namespace {

// Each override only records the call, so tests can compare counts and the exact sequence of
// progress lines.
struct Recorder : SrvConnectOwner, NetProgressView {
  int lostLinks = 0, refreshes = 0;
  std::vector<std::string> shown;
  void PostLostLink(uint32_t, CSrvConnect*) override { ++lostLinks; }
  void PostStatusRefresh() override { ++refreshes; }
  void SetLines(const std::string& op, const std::string& detail) override { shown.push_back(op + "|" + detail); }
  void ShowCentred() override { shown.push_back("show"); }
  void Hide() override { shown.push_back("hide"); }
};

class SrvConnectTest : public ::testing::Test {
 protected:
  // Every test shares the daemon and the English language table, and the error texts compared
  // below come from that table.
  static void SetUpTestSuite() {
    daemon_ = new DaemonInstall(CONCORE_BIN_DIR);
    ASSERT_TRUE(daemon_->Start());
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", CONCORE_BIN_DIR));
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  static tagNetConnInfo Tcp() {
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    std::strcpy(info.host, "127.0.0.1");
    info.port = static_cast<uint32_t>(daemon_->Port());
    info.connectTimeout = 5;
    info.sendTimeout = info.recvTimeout = 20;
    return info;
  }
  static tagNetConnInfo Local() {
    tagNetConnInfo info = Tcp();
    info.flags = QV_CONN_PIPE;
    // Local keeps Tcp's host, port and timeouts and switches only the transport to the named pipe.
    std::strcpy(info.pipeName, "\\\\.\\pipe\\qorsys\\query");
    return info;
  }
  static DaemonInstall* daemon_;
  Recorder owner;
};
DaemonInstall* SrvConnectTest::daemon_ = nullptr;

TEST_F(SrvConnectTest, LogonOverEachTransport) {
  for (const tagNetConnInfo& info : {Tcp(), Local()}) {
    CSrvConnect c(&owner);
    std::string err;
    ASSERT_TRUE(c.Connect(info, &err)) << err;
    uint32_t id = 0;
    std::string system;
    ASSERT_TRUE(c.Login("admin", "417263", &err, &id, &system)) << err;
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(system.empty());
    EXPECT_EQ(c.Protocol(), QVD_PROTOCOL_WORD);
    EXPECT_NE(c.RightsWord(QVD_RIGHTS_DAEMON), 0u);
  }
}

TEST_F(SrvConnectTest, RefusedLogonClosesTheTransport) {
  CSrvConnect c(&owner);
  std::string err;
  ASSERT_TRUE(c.Connect(Tcp(), &err));
  uint32_t id = 7;
  // id is set to 7 first to show that a refused logon writes 0 back.
  EXPECT_FALSE(c.Login("admin", "wrong", &err, &id));
  EXPECT_EQ(err, LangTable().GetErrorText(203));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(c.Client().Connected());
  EXPECT_FALSE(c.GetSysStatus(0));
  // Closing the transport after a refusal does not count as a lost link: no PostLostLink is made,
  // and later commands return an empty view.
  EXPECT_EQ(owner.lostLinks, 0);
}

TEST_F(SrvConnectTest, ProgressAroundConnectAndTableList) {
  CDlgNetProgress::Register(&owner);
  CSrvConnect c(&owner);
  std::string err;
  ASSERT_TRUE(c.Connect(Tcp(), &err));
  ASSERT_TRUE(c.Login("admin", "417263", &err, nullptr));
  const std::string server = "127.0.0.1:" + std::to_string(daemon_->Port());
  // Connect and Login together show one progress round: the connect text with host:port, then
  // show, then hide.
  ASSERT_GE(owner.shown.size(), 3u);
  EXPECT_EQ(owner.shown[0], LangTable().Lookup("netio_msg", "conn") + "|" + server);
  EXPECT_EQ(owner.shown[1], "show");
  EXPECT_EQ(owner.shown[2], "hide");
  const struct {
    uint8_t kind;
    const char *server, *want;
  } dbs[] = {{0, "srv", "MSSQL:[srv].[db]"}, {1, "srv", "MYSQL:[srv].[db]"}, {2, "srv", "ORACLE:[srv]"},
             {3, "srv", "[srv].[db]"},       {1, "", ""}};
  // The detail depends on the database kind: kinds 0 and 1 add a prefix and [server].[database],
  // kind 2 names the server only, kind 3 has no prefix, and an empty server leaves the detail
  // empty.
  for (const auto& d : dbs) {
    owner.shown.clear();
    tagDBConnInfo db{};
    db.kind = d.kind;
    std::strcpy(db.server, d.server);
    std::strcpy(db.database, "db");
    EXPECT_TRUE(c.GetAccountTables(QVD_KIND_DBSERVICE, 1, 0, tagNetConnInfo{}, db));
    const std::vector<std::string> want = {LangTable().Lookup("netio_msg", "tablelist") + "|" + d.want, "show", "hide"};
    EXPECT_EQ(owner.shown, want);
  }
  // With no view registered, commands show no progress at all.
  CDlgNetProgress::Register(nullptr);
  owner.shown.clear();
  EXPECT_TRUE(c.GetAccountTables(QVD_KIND_DBSERVICE, 1, 0, tagNetConnInfo{}, tagDBConnInfo{}));
  EXPECT_TRUE(owner.shown.empty());
}

TEST_F(SrvConnectTest, CommandsAgainstTheDaemon) {
  CSrvConnect c(&owner);
  std::string err;
  ASSERT_TRUE(c.Connect(Tcp(), &err));
  ASSERT_TRUE(c.Login("admin", "417263", &err, nullptr)) << err;

  ReplyView status = c.GetSysStatus(0);
  // The status record starts at offset 0, whereas the settings reply has a 4-byte word before its
  // record.
  ASSERT_TRUE(status.Has(0, sizeof(tagSysStatus)));
  tagSysStatus st;
  std::memcpy(&st, status.data, sizeof st);
  EXPECT_EQ(st.port, static_cast<uint32_t>(daemon_->Port()));

  ReplyView settings = c.GetSettings();
  ASSERT_TRUE(settings.Has(4, sizeof(tagSysSetting)));
  tagSysSetting set;
  std::memcpy(&set, settings.data + 4, sizeof set);
  EXPECT_EQ(set.port, static_cast<uint32_t>(daemon_->Port()));
  set.logKeep = 45;
  // SetSettings returns 0 on success, and a fresh read shows the stored value.
  EXPECT_EQ(c.SetSettings(set), 0u);
  std::memcpy(&set, c.GetSettings().data + 4, sizeof set);
  const uint32_t keep = set.logKeep;
  EXPECT_EQ(keep, 45u);

  tagSysAccount account{};
  std::strcpy(account.name, "operator");
  std::strcpy(account.password, "pw-1");
  // With 0 as the first argument a new account is made; its id is then read from the user list,
  // where it follows admin.
  ReplyView made = c.SetAccount(0, account);
  ASSERT_EQ(made.Word(0), 0u);
  auto users = ReadUserList(c.GetUserList(QVD_KIND_SYSTEM, 0));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_STREQ(users[1].account, "operator");
  const uint32_t newId = users[1].id;
  ReplyView got = c.GetAccount(newId);
  ASSERT_TRUE(got.Has(4, sizeof(tagSysAccount)));
  EXPECT_STREQ(got.data + 4 + offsetof(tagSysAccount, name), "operator");
  EXPECT_EQ(c.SetPassword(QVD_KIND_SYSTEM, 0, newId, "pw-2"), 0u);
  EXPECT_EQ(ReadUserListEx(c.GetUserListEx(QVD_KIND_SYSTEM, 0)).size(), 2u);
  EXPECT_EQ(c.DeleteAccount(QVD_KIND_SYSTEM, 0, newId), 0u);
  EXPECT_EQ(ReadUserList(c.GetUserList(QVD_KIND_SYSTEM, 0)).size(), 1u);
  // The id is no longer present, so deleting it again fails with code 202.
  EXPECT_EQ(c.DeleteAccount(QVD_KIND_SYSTEM, 0, newId), 202u);

  // A file-client session moves the file service's change count past the console's 0.
  tagAccountFLService fls{};
  std::strcpy(fls.name, "fs");
  std::strcpy(fls.password, "pw");
  fls.expiry = 99991231;
  fls.cardPolicy = 1;
  ASSERT_EQ(c.SetFlsUser(0, fls), 0u);
  CSrvConnect session(nullptr);
  ASSERT_TRUE(session.Connect(Tcp(), &err)) << err;
  tagReqSafeLogin logon{};
  std::strcpy(logon.user, "fs");
  std::strcpy(logon.password, "pw");
  logon.kind = 1;
  // The session sends command 3221 directly through its client, and the first word of the reply
  // must be 0.
  ASSERT_EQ(session.Client().NETCommand(3221, &logon, sizeof logon, 40), 40u);
  uint32_t logonResult = 1;
  std::memcpy(&logonResult, session.Client().GetRecv(), 4);
  ASSERT_EQ(logonResult, 0u);
  uint64_t counter = 0;
  uint32_t running = 99;
  // counter starts at 0, so the first call returns the rows and moves counter to the head's change
  // count.
  const ReplyView online = c.GetOnlineList(QVD_KIND_FLSERVICE, 0, &counter, &running);
  tagOnlineHead onlineHead{};
  ASSERT_EQ(ReadOnlineList(online, &onlineHead).size(), 1u);
  EXPECT_EQ(onlineHead.changes, counter);
  // Unchanged since: no rows, but the running word.
  running = 99;
  EXPECT_FALSE(c.GetOnlineList(QVD_KIND_FLSERVICE, 0, &counter, &running));
  EXPECT_NE(running, 99u);

  ReplyView traffic = c.GetTraffic();
  EXPECT_TRUE(traffic.Has(0, 16));
  uint32_t count = 99, access = 0;
  ReplyView domains = c.GetFtpDomainList(1, &count, &access);
  ASSERT_TRUE(domains);
  tagDomainListHead head{};
  EXPECT_TRUE(ReadDomainList(domains, &head).empty());
  EXPECT_EQ(count, 0u);
  const uint32_t settingsAccess = set.access;
  EXPECT_EQ(access, settingsAccess);
  EXPECT_FALSE(c.GetFtpConfig(12345));  // an unknown domain: no record
  EXPECT_EQ(c.GetTransInfo(QVD_KIND_SYSTEM, 0, 1).size > 0, true);

  std::vector<std::string> names;
  // The daemon's own install folder is listed, so its config and qordaemon entries must be among
  // the names.
  for (const auto& e : ReadListing(c.GetSubDirs(daemon_->Folder().c_str(), 1))) names.push_back(e.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "config"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "qordaemon"), names.end());

  const int before = owner.refreshes;
  // ServiceControl posts one status refresh and makes exactly one 3020 exchange.
  c.ServiceControl(QVD_KIND_FLSERVICE, 0, 1, 0);
  EXPECT_EQ(owner.refreshes, before + 1);
  EXPECT_EQ(c.Exchanges().at(3020), 1u);
  EXPECT_EQ(owner.lostLinks, 0);
}

// A name with the euro sign is listed with it as code page 936 writes it
// (0x80), and a folder so named is reached by that name.
TEST_F(SrvConnectTest, TheEuroSignIsListedAsCodePage936WritesIt) {
  namespace fs = std::filesystem;
  // The folder name carries the process id, so that runs in parallel do not collide; the names are
  // created in UTF-8 on disk.
  const fs::path base = fs::temp_directory_path() / ("qveuro." + std::to_string(::getpid()));
  fs::create_directories(base / "\xE2\x82\xAC dir");
  std::FILE* f = std::fopen((base / "\xE2\x82\xAC dir" / "\xE2\x82\xAC.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  CSrvConnect c(&owner);
  std::string err;
  ASSERT_TRUE(c.Connect(Tcp(), &err)) << err;
  ASSERT_TRUE(c.Login("admin", "417263", &err, nullptr)) << err;
  auto names = [&](const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : ReadListing(c.GetSubDirs(folder.c_str(), 1))) out.push_back(e.name);
    return out;
  };
  // Each path sent ends with '/', and the second one uses the 0x80 byte in place of the sign to
  // reach the folder.
  EXPECT_EQ(names(base.string() + "/"), std::vector<std::string>{"\x80 dir"});
  EXPECT_EQ(names(base.string() + "/\x80 dir/"), std::vector<std::string>{"\x80.txt"});
  fs::remove_all(base);
}

TEST_F(SrvConnectTest, CardRulesAdmitOnlyTheirCard) {
  uint8_t cards[8][6];
  // The array has room for 8 six-byte addresses, and a return of 0 means there is none to test
  // with.
  if (CSrvConnect::GetAdapterMacList(cards) == 0) GTEST_SKIP() << "no Ethernet address on this machine";
  CSrvConnect admin(&owner);
  std::string err;
  ASSERT_TRUE(admin.Connect(Tcp(), &err));
  ASSERT_TRUE(admin.Login("admin", "417263", &err, nullptr));
  const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x09};
  const struct {
    const char* name;
    const uint8_t* card;
    const char* error;  // null: admitted
  } cases[] = {{"ourcard", cards[0], nullptr},
               // Judged before the password, the card rule answers with its own words.
               {"othercard", other, "networkcard"}};
  for (const auto& c : cases) {
    tagSysAccount account{};
    std::strcpy(account.name, c.name);
    std::strcpy(account.password, "pw");
    account.expiry = 99991231;
    // Each account gets one card entry: the first uses cards[0] from this machine, and the second
    // uses an address no adapter here has.
    account.cardPolicy = 0;
    account.netcard[0].end = 235959;
    std::memcpy(account.netcard[0].card, c.card, 6);
    ASSERT_EQ(admin.SetAccount(0, account).Word(0), 0u) << c.name;
    CSrvConnect user(&owner);
    ASSERT_TRUE(user.Connect(Tcp(), &err));
    const bool in = user.Login(c.name, "pw", &err, nullptr);
    EXPECT_EQ(in, c.error == nullptr) << c.name;
    if (c.error) {
      EXPECT_EQ(err, LangTable().Lookup("error_msg", c.error)) << c.name;
    }
  }
}

TEST_F(SrvConnectTest, LostLinkIsNotifiedOnce) {
  CSrvConnect c(&owner);
  std::string err;
  ASSERT_TRUE(c.Connect(Tcp(), &err));
  ASSERT_TRUE(c.Login("admin", "417263", &err, nullptr));
  ASSERT_TRUE(c.GetSysStatus(0));
  // A short wait after the kill lets the closed link be seen on the next command.
  daemon_->Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(c.GetSysStatus(0));
  EXPECT_EQ(owner.lostLinks, 1);
  EXPECT_FALSE(c.Connected());
  const auto exchanges = c.Exchanges();
  // Once the link is marked lost, commands return at once: DeleteAccount reports 102, GetSettings
  // gives an empty view, and the exchange counts stay the same.
  EXPECT_EQ(c.DeleteAccount(0, 0, 5), 102u);
  EXPECT_FALSE(c.GetSettings());
  EXPECT_EQ(c.Exchanges(), exchanges);  // nothing was sent
  EXPECT_EQ(owner.lostLinks, 1);
  // Restarting leaves the shared daemon running for any test that follows.
  ASSERT_TRUE(daemon_->Start());
}

}  // namespace
