/*
 * Tests the file service end to end through CQVFLService. The shared logon decision table runs on
 * it through the FLSide adapter. The fixture checks the stopped service and the session limit with
 * their log lines, listings confined to the home, logons racing with administration and minute
 * saves, and the day rollover of download counts. Each fixture test fixes the test clock first and
 * keeps account homes in a second folder outside the install root.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "fl_account_store.h"
#include "qvflsrv/fl_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/dir_listing.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "logon_decision_table.h"
#include "service_test_env.h"

namespace {

const uint8_t kAddress[4] = {192, 168, 1, 20};

// The first card address is made non-zero so the card list holds exactly one entry, since the list
// ends at the first all-zero address; the log lines then show that one card.
tagReqSafeLogin Block(const char* user, const char* password, uint8_t type) {
  tagReqSafeLogin b{};
  qvm::SetField(b.user, user);
  qvm::SetField(b.password, password);
  b.type = type;
  b.mac[0][0] = 0x00;
  b.mac[0][1] = 0x1A;
  b.mac[0][5] = 0x01;
  return b;
}

class FLLogon : public ::testing::Test {
 protected:
  void SetUp() override { SetTestClock(20261214, 120000); }

  // Adds an account "u" (type 1, password "pw", card policy 1) changed by edit.
  uint32_t AddAccount(CQVFLService& service, const std::function<void(tagAccountFLService&)>& edit) {
    tagAccountFLService a{};
    qvm::SetField(a.name, "u");
    qvm::SetField(a.password, "pw");
    a.type = 1;
    a.expiry = 99991231;
    a.cardPolicy = 1;
    edit(a);
    // Id 0 asks the store to create the account, and the store writes the assigned id back into
    // a.id, which is returned.
    EXPECT_EQ(service.SetUserInfo(0, &a), 0u);
    return a.id;
  }
  TestRoot root;
  TestRoot outside;  // account homes: never inside the install folder (root)
};

// Adapts the file service to the typed LogonDecision suite. version is a member so the value
// OnLogon sets survives into CheckAdmitted, which compares it with the store's version.
struct FLSide {
  using Service = CQVFLService;
  using Account = tagAccountFLService;
  void Prepare(Account&) {}
  uint32_t Logon(Service& service, const char* user, const char* password, uint8_t type, const uint8_t address[4],
                 uint32_t& id, int64_t& online, Account* copy) {
    tagReqSafeLogin block = Block(user, password, type);
    return service.OnLogon(&block, id, online, version, copy, address);
  }
  void CheckAdmitted(Service& service, uint32_t id, int64_t online) {
    EXPECT_EQ(+version, service.Store().Version());
    tagOnlineInfo info{};
    ASSERT_EQ(service.Online().GetOnline(static_cast<uint64_t>(online), &info), 1);
    // An admitted logon must leave a session with status 2 and one logon counted in today's
    // record, days[0].
    EXPECT_EQ(+info.status, 2u);
    tagTransDayInfo days[30] = {};
    service.GetTransInfo(id, days);
    EXPECT_EQ(+days[0].logons, 1u);
  }
  uint32_t version = 0;
};

INSTANTIATE_TYPED_TEST_SUITE_P(FileService, LogonDecision, FLSide);

TEST_F(FLLogon, StoppedServiceAndSessionLimit) {
  CQVFLService service(0, 0, root.Path().c_str());
  AddAccount(service, [](tagAccountFLService& a) { a.maxonline = 1; });
  tagReqSafeLogin block = Block("u", "pw", 1);
  uint32_t id = 0, version = 0;
  int64_t online = 0;
  EXPECT_EQ(service.OnLogon(&block, id, online, version, nullptr, kAddress), uint32_t{QV_ERR_SRVNOTRUN});
  service.Start("test");
  EXPECT_EQ(service.OnLogon(&block, id, online, version, nullptr, kAddress), 0u);
  int64_t second = 0;
  // maxonline 1 allows one session, so a second logon while the first is open is refused.
  EXPECT_EQ(service.OnLogon(&block, id, second, version, nullptr, kAddress), uint32_t{QV_ERR_OVERMAX});
  // Stop forgets every session.
  service.Stop("test");
  EXPECT_EQ(+service.Online().GetCount(nullptr), 0u);
  service.Start("test");
  EXPECT_EQ(service.OnLogon(&block, id, second, version, nullptr, kAddress), 0u);

  // The log tells the logon with the card list and the refusal with its text.
  tagQvpLogInfo lines[8] = {};
  // Each logon that reached the store leaves a line: the success is the address followed by the
  // card list, and the refusal adds a colon and its text.
  unsigned long n = service.Log().Read(0, 99999999, 0, 8, lines);
  ASSERT_GE(+n, 2u);
  EXPECT_STREQ(lines[0].text, "192.168.1.20[001A00000001]");
  EXPECT_EQ(+lines[0].event, QV_LOG_LOGON);
  EXPECT_NE(std::strstr(lines[1].text, "192.168.1.20[001A00000001]:"), nullptr);
  EXPECT_EQ(+lines[1].type, 2);
}

TEST_F(FLLogon, ListingsStayInsideTheHomeFolder) {
  CQVFLService service(0, 0, root.Path().c_str());
  WriteBytes(outside / "home/sub/f.txt", "hello");
  // secret.txt sits beside the home, where a path that climbed out of it would land.
  WriteBytes(outside / "secret.txt", "x");
  uint32_t id = AddAccount(service, [&](tagAccountFLService& a) {
    qvm::SetField(a.homepath.name, "home");
    qvm::SetField(a.homepath.path, (outside / "home").c_str());
    a.homepath.access = QV_MAP_READ;
  });
  QVMData out;
  EXPECT_GT(service.GetSubInfo(id, 0, "/sub", &out), 1);
  EXPECT_NE(std::string(out.Buffer(), out.Length()).find("f.txt\\"), std::string::npos);
  EXPECT_EQ(service.GetSubInfo(id, 0, "/../", &out), 1);
  EXPECT_EQ(service.GetSubInfo(999, 0, "/", &out), 1);
  EXPECT_GT(service.GetFileInfo(id, "/", &out), 1);
  EXPECT_NE(std::string(out.Buffer(), out.Length()).find("sub\\"), std::string::npos);
  EXPECT_EQ(service.GetFileInfo(id, "/sub", &out), 1) << "sub-folders need bit 0x01";
}

// Logons, administration and the minute save from several threads at once
// (run under ThreadSanitizer with ./scripts/test --tsan).
TEST_F(FLLogon, ConcurrentLogonsAndChanges) {
  CQVFLService service(0, 0, root.Path().c_str());
  service.Start("test");
  AddAccount(service, [](tagAccountFLService&) {});
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  // Four threads make 50 logons each on one account with no session limit, so all 200 must be
  // admitted; each reports one download and logs out, leaving no session.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        tagReqSafeLogin block = Block("u", "pw", 1);
        uint32_t id = 0, version = 0;
        int64_t online = 0;
        if (service.OnLogon(&block, id, online, version, nullptr, kAddress) != 0) ++refused;
        service.ReportTransInfo(id, 1, 0, 10, 0);
        service.OnLogout(id, online, "u");
      }
    });
  // A fifth thread adds twenty accounts and saves after each one, racing the logons for the
  // store's lock.
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      tagAccountFLService a{};
      qvm::SetField(a.name, "other" + std::to_string(i));
      a.expiry = 99991231;
      service.SetUserInfo(0, &a);
      service.OnMinute();
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
  tagTransDayInfo days[30] = {};
  // "u" is the first account of an empty root, so its id is 1.
  service.GetTransInfo(1, days);
  EXPECT_EQ(+days[0].logons, 200u);
  EXPECT_EQ(+days[0].downloadCount, 200u);
  EXPECT_EQ(service.Online().GetCount(nullptr), 0u);
}

// Download counts of the day that ends are kept under that day's date.
TEST_F(FLLogon, NewDayKeepsTheEndingDaysCounts) {
  CQVFLService service(0, 0, root.Path().c_str());
  WriteBytes(outside / "home/f.txt", "hello");
  uint32_t id = AddAccount(service, [&](tagAccountFLService& a) {
    qvm::SetField(a.homepath.name, "home");
    qvm::SetField(a.homepath.path, (outside / "home").c_str());
  });
  // Counts one download of f.txt on the first day, before the clock moves on to the next.
  service.UpdateInfo(id, (outside / "home/f.txt").c_str());
  SetTestClock(20261215, 80000);
  service.OnNewDay();
  EXPECT_TRUE(Exists(root / "transinfo/flservice/20261214.log"));
  // The ending day's log holds the count 1 and the download's time ahead of f.txt.
  EXPECT_NE(ReadBytes(root / "transinfo/flservice/20261214.log").find("|1|120000|f.txt"), std::string::npos);
  service.OnMinute();
  EXPECT_EQ(ReadBytes(root / "transinfo/flservice/20261215.log").find("f.txt"), std::string::npos)
      << "the ended day's counts are not written under the new date";
  QVMData out;
  ASSERT_GT(service.GetFileInfo(id, "/", &out), 1);
  std::string listing(out.Buffer(), out.Length());
  size_t at = listing.find("f.txt\\");
  ASSERT_NE(at, std::string::npos);
  tagQVPListHead head{};
  // The listing header sits just before each name, so it is copied from there; its statCount comes
  // from the year tree and still holds the download after the rollover.
  std::memcpy(&head, listing.data() + at - sizeof head, sizeof head);
  EXPECT_EQ(+head.statCount, 1u);
}

}  // namespace
