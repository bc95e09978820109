/*
 * Tests the logon checks of one FTP domain without a network. Each test fills a fresh
 * CQVFTPService with users and groups through SetUserInfo and SetGroupInfo. It then calls
 * FtpAcceptUser for the USER step, or FtpLogonCheck through Logon for the PASS step, and reads the
 * slot, user id and online id that come back. A successful logon must register an online entry and
 * raise both the module's online counter and the domain's online count; FtpLogout must undo all
 * three. SetUp fixes the test clock at 20261214, so the expiry dates in the cases are measured
 * against that day.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ftp_domain_store.h"
#include "ftp_logon.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/online.h"
#include "service_test_env.h"

namespace {

// Builds one IP access rule from four address fields, each a number or "*". allow 0 refuses the
// addresses that match and allow 1 admits them. limit is the session cap that the pair group below
// relies on.
tagIPAccess Rule(uint8_t allow, const char* a, const char* b, const char* c, const char* d, uint32_t limit = 0) {
  tagIPAccess r{};
  r.allow = allow;
  r.end = 235959;
  r.sessionLimit = limit;
  qvm::SetField(r.low[0], a);
  qvm::SetField(r.low[1], b);
  qvm::SetField(r.low[2], c);
  qvm::SetField(r.low[3], d);
  return r;
}

class FtpLogon : public ::testing::Test {
 protected:
  // The counters are reset before the service is built, so Onlines() sees only this test's logons.
  // The domain record is a fixture member because the service is given its address.
  void SetUp() override {
    SetTestClock(20261214, 120000);
    FTPResetCounters();
    qvm::SetField(record.name, "main");
    record.id = 1;
    service = std::make_unique<CQVFTPService>(&record, nullptr, (root / "ftpdomains/main/").c_str(), 0, 0);
  }
  // SetUserInfo gets id 0 and the test reads u->id afterwards, so the store writes the new
  // account's id back into the struct. edit runs before the store, so each case changes just one
  // field of an otherwise valid, unexpired account.
  uint32_t AddUser(const char* name, const char* password, uint8_t kind = 0,
                   void (*edit)(tagAccountFTPUser&) = nullptr) {
    auto u = std::make_unique<tagAccountFTPUser>();
    qvm::SetField(u->name, name);
    qvm::SetField(u->password, password);
    u->passwordKind = kind;
    u->expiry = 99991231;
    if (edit) edit(*u);
    EXPECT_EQ(service->SetUserInfo(0, u.get(), "test"), 0u);
    return u->id;
  }
  void AddGroup(const char* name, tagIPAccess rule) {
    auto g = std::make_unique<tagAccountFTPGroup>();
    qvm::SetField(g->name, name);
    g->ipaccess[0] = rule;
    EXPECT_EQ(service->SetGroupInfo(0, g.get(), "test"), 0u);
  }
  FtpLogonResult Logon(const char* name, const char* password, const unsigned char* address = nullptr) {
    return FtpLogonCheck(*service, lock, name, password, address ? address : local, YYYYMMDD.load());
  }
  // ftp_onlines is read under FTPCounterLock, the same lock that guards the module counters.
  int64_t Onlines() {
    std::lock_guard<std::mutex> hold(FTPCounterLock());
    return ftp_onlines;
  }

  TestRoot root;
  tagFtpDomain record{};
  std::unique_ptr<CQVFTPService> service;
  std::mutex lock;
  const unsigned char local[4] = {127, 0, 0, 1};
  const unsigned char other[4] = {10, 1, 2, 3};
};

// The cases show that names match in any case ("ALICE" finds alice), and that an empty name counts
// as an unknown one. An expiry equal to today (20261214) already refuses the account, while one a
// day later (20261215) still admits it and reports its password kind, 2.
TEST_F(FtpLogon, UserRefusesUnknownDisabledAndExpiredAccounts) {
  AddUser("alice", "pw");
  AddUser("off", "pw", 0, [](tagAccountFTPUser& u) { u.disabled = 1; });
  AddUser("old", "pw", 0, [](tagAccountFTPUser& u) { u.expiry = 20261214; });
  AddUser("soon", "pw", 2, [](tagAccountFTPUser& u) { u.expiry = 20261215; });
  struct {
    const char* name;
    uint32_t slot;
  } cases[] = {{"alice", 0}, {"ALICE", 0}, {"nobody", kFtpSlotLoginIncorrect}, {"", kFtpSlotLoginIncorrect},
               {"off", kFtpSlotDisabled}, {"old", kFtpSlotExpired}, {"soon", 0}};
  for (auto& c : cases) EXPECT_EQ(FtpAcceptUser(*service, c.name, YYYYMMDD.load()).slot, c.slot) << c.name;
  EXPECT_EQ(FtpAcceptUser(*service, "soon", YYYYMMDD.load()).passwordKind, 2);
}

// USER was accepted, then the account was disabled or expired before its
// PASS: the right password logs nobody on, and counts as a name none has.
TEST_F(FtpLogon, AnAccountDisabledOrExpiredAfterItsUserIsRefusedAtItsPassword) {
  struct {
    const char* name;
    void (*edit)(tagAccountFTPUser&);
  } cases[] = {{"off", [](tagAccountFTPUser& u) { u.disabled = 1; }},
               {"old", [](tagAccountFTPUser& u) { u.expiry = 20261214; }},
               {"long-gone", [](tagAccountFTPUser& u) { u.expiry = 20200101; }}};
  // Each account is accepted at USER, then edited through GetUserInfo and SetUserInfo under its
  // real id before PASS. The refusal must carry kFtpSlotLoginIncorrect and unknownName, not the
  // disabled or expired slot that USER reports.
  for (auto& c : cases) {
    const uint32_t id = AddUser(c.name, "pw");
    ASSERT_EQ(FtpAcceptUser(*service, c.name, YYYYMMDD.load()).slot, 0u) << c.name;
    auto u = std::make_unique<tagAnsGetFtpUserInfo>();
    service->GetUserInfo(id, u.get());
    c.edit(u->user);
    ASSERT_EQ(service->SetUserInfo(id, &u->user, "test"), 0u) << c.name;
    FtpLogonResult r = Logon(c.name, "pw");
    EXPECT_EQ(r.userId, 0u) << c.name;
    EXPECT_EQ(r.slot, kFtpSlotLoginIncorrect) << c.name;
    EXPECT_TRUE(r.unknownName) << c.name;
  }
  EXPECT_EQ(Onlines(), 0);
}

// Kind 0 compares plain text and kind 1 holds the MD5 digest of "Secret". Kind 2 needs no password
// at all, even a null one. Names match in any case but passwords do not, and sending the stored
// digest itself to a hashed account fails.
TEST_F(FtpLogon, PasswordsOfEachKind) {
  char digest[33];
  QVPMakeMd5(digest, sizeof digest, "Secret", 6);
  AddUser("plain", "Secret");
  AddUser("hashed", digest, 1);
  AddUser("free", "", 2);
  AddUser("empty", "");
  struct {
    const char* name;
    const char* password;
    bool ok;
  } cases[] = {
      {"plain", "Secret", true},  {"plain", "secret", false},  {"PLAIN", "Secret", true},
      {"hashed", "Secret", true}, {"hashed", digest, false},   {"hashed", "secret", false},
      {"free", nullptr, true},    {"empty", "", true},         {"empty", "x", false},
      {"nobody", "x", false},
  };
  for (auto& c : cases) {
    FtpLogonResult r = Logon(c.name, c.password);
    EXPECT_EQ(r.userId != 0, c.ok) << c.name << " / " << (c.password ? c.password : "(none)");
    if (!c.ok) {
      EXPECT_EQ(r.slot, kFtpSlotLoginIncorrect);
    }
    // Every successful logon is logged out again, so online entries do not pile up across the
    // cases.
    if (r.userId) FtpLogout(*service, r.onlineId, c.name, local);
  }
}

TEST_F(FtpLogon, ASuccessRegistersCountsAndLogs) {
  AddUser("alice", "pw");
  EXPECT_EQ(Logon("alice", "wrong").userId, 0u);
  // A wrong password must leave the domain's online count at 0.
  EXPECT_EQ(service->Store().SnapshotDomain().online, 0u) << "a refused logon is not online";
  FtpLogonResult r = Logon("alice", "pw");
  ASSERT_NE(r.userId, 0u);
  EXPECT_EQ(service->Store().SnapshotDomain().online, 1u);
  // The listener's minute of online time lands in today's record.
  service->Store().ReportOnline(r.userId, 60);
  tagTransDayInfo days[QVP_TRANS_DAYS] = {};
  service->Store().GetTransInfo(r.userId, days);
  // Only the entry dated today among the QVP_TRANS_DAYS records is read, and the reported 60
  // seconds must land there.
  uint32_t online = 0;
  for (const tagTransDayInfo& d : days)
    if (d.date == static_cast<uint32_t>(YYYYMMDD.load())) online = d.onlineSeconds;
  EXPECT_EQ(online, 60u);
  ASSERT_NE(r.onlineId, 0u);
  EXPECT_EQ(service->Online().GetCount("alice"), 1u);
  EXPECT_EQ(Onlines(), 1);
  tagOnlineInfo info{};
  ASSERT_EQ(service->Online().GetOnline(r.onlineId, &info), 1);
  EXPECT_EQ(std::memcmp(info.address, local, 4), 0);
  auto user = std::make_unique<tagAnsGetFtpUserInfo>();
  service->GetUserInfo(r.userId, user.get());
  EXPECT_EQ(user->user.lastLogon, TMTick.load());
  // FtpLogout clears the online id it is passed. The expectation after it shows this, so the
  // repeated logout below receives 0 and must change nothing.
  FtpLogout(*service, r.onlineId, "alice", local);
  EXPECT_EQ(r.onlineId, 0u);
  EXPECT_EQ(service->Store().SnapshotDomain().online, 0u);
  EXPECT_EQ(service->Online().GetCount(nullptr), 0u);
  EXPECT_EQ(Onlines(), 0);
  FtpLogout(*service, r.onlineId, "alice", local);
  EXPECT_EQ(Onlines(), 0) << "a second logout changes nothing";
}

TEST_F(FtpLogon, RulesOfUserGroupAndDomain) {
  AddUser("limited", "pw", 0, [](tagAccountFTPUser& u) { u.maxonline = 1; });
  AddUser("fenced", "pw", 0, [](tagAccountFTPUser& u) { u.ipaccess[0] = Rule(0, "10", "*", "*", "*"); });
  AddGroup("lan", Rule(0, "10", "*", "*", "*"));
  AddGroup("pair", Rule(1, "*", "*", "*", "*", 2));
  AddUser("member", "pw", 0, [](tagAccountFTPUser& u) { qvm::SetField(u.ingroup[0], "lan"); });
  AddUser("p1", "pw", 0, [](tagAccountFTPUser& u) { qvm::SetField(u.ingroup[0], "pair"); });
  AddUser("p2", "pw", 0, [](tagAccountFTPUser& u) { qvm::SetField(u.ingroup[0], "pair"); });

  // maxonline 1 means a second session while the first is still online is refused with
  // kFtpSlotOverMax.
  FtpLogonResult first = Logon("limited", "pw");
  ASSERT_NE(first.userId, 0u);
  FtpLogonResult second = Logon("limited", "pw");
  EXPECT_EQ(second.userId, 0u);
  EXPECT_EQ(second.slot, kFtpSlotOverMax) << "the user's own session limit";

  EXPECT_NE(Logon("fenced", "pw").userId, 0u);
  EXPECT_EQ(Logon("fenced", "pw", other).slot, kFtpSlotIpDenied);
  EXPECT_EQ(Logon("member", "pw", other).slot, kFtpSlotIpDenied) << "the group's rule";

  // pair's limit of 2 counts p1 and p2 together. A third session of either member is over the max
  // until p2 logs out.
  FtpLogonResult a = Logon("p1", "pw");
  FtpLogonResult b = Logon("p2", "pw");
  ASSERT_NE(a.userId, 0u);
  ASSERT_NE(b.userId, 0u);
  FtpLogonResult c = Logon("p1", "pw");
  EXPECT_EQ(c.userId, 0u);
  EXPECT_EQ(c.slot, kFtpSlotOverMax) << "the group's sessions count over all its members";
  FtpLogout(*service, b.onlineId, "p2", local);
  EXPECT_NE(Logon("p1", "pw").userId, 0u);

  // A domain-wide rule refusing 127.*.*.* denies member from the default local address, although
  // its group refuses only 10.*.*.*.
  auto config = std::make_unique<tagFtpConfig>();
  service->GetConfig(config.get());
  config->ipaccess[0] = Rule(0, "127", "*", "*", "*");
  service->SetConfig(config.get(), "test");
  EXPECT_EQ(Logon("member", "pw").slot, kFtpSlotIpDenied) << "the domain's rule";
}

// Sixteen threads log on at once to an account with maxonline 3, and exactly three may pass. The
// limit check and the online registration therefore cannot be split by another thread's logon.
TEST_F(FtpLogon, ConcurrentLogonsCannotPassALimitTogether) {
  AddUser("one", "pw", 0, [](tagAccountFTPUser& u) { u.maxonline = 3; });
  std::vector<std::thread> threads;
  std::atomic<int> passed{0};
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      if (Logon("one", "pw").userId) ++passed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_EQ(service->Online().GetCount("one"), 3u);
}

}  // namespace
