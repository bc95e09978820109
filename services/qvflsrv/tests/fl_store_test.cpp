/*
 * Tests CFLAccountStore on its own, against golden list and account files copied into a fresh root
 * before each test. It covers loading and saving back byte for byte, skipping bad list keys,
 * adopting stray account files, the account limit and administration results. It also covers the
 * version gate on copies, the order of file removal on rename and delete, statistics totals, and
 * the refusal of homes that reach the install folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fl_account_store.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "service_test_env.h"

namespace {

const char* kFiles[] = {"config/flservice.ini", "config/flservice/alice.ini", "config/flservice/bob.ini"};

struct Store {
  // online is declared before store, so it is built first and the store receives a live pointer;
  // every Store loads at once.
  explicit Store(const std::string& root, uint32_t limit = 0) : store(root, limit, &online) { store.Load(); }
  IQVOnline online{1, 0};
  CFLAccountStore store;

  tagAccountFLService Get(uint32_t id) {
    tagAccountFLService a{};
    uint32_t version = 0;
    EXPECT_EQ(store.GetAccountInfo(id, &a, version), 0u) << id;
    return a;
  }
  std::vector<tagUserListEx> Names() {
    std::vector<tagUserListEx> rows(100);
    // Only the short rows are filled, since rows is null; the vector shrinks to the count the
    // store returns.
    rows.resize(store.GetUserList(nullptr, rows.data(), 100));
    return rows;
  }
};

tagAccountFLService NewAccount(const char* name) {
  tagAccountFLService a{};
  qvm::SetField(a.name, name);
  qvm::SetField(a.password, "pw");
  a.expiry = 99991231;
  return a;
}

class FLStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestClock(20261214, 120000);
    // The golden set holds alice with id 3 and bob with id 7; the next new account gets id 8.
    CopyTree(QVFL_GOLDEN, root.Path());
  }
  TestRoot root;
};

TEST_F(FLStore, GoldenFilesLoadAndSaveBackByteForByte) {
  Store s(root.Path());
  ASSERT_EQ(s.store.Count(), 2u);
  tagAccountFLService alice = s.Get(3);
  EXPECT_STREQ(alice.name, "alice");
  EXPECT_STREQ(alice.password, "secret1");
  EXPECT_EQ(+alice.passwordKind, 0);
  EXPECT_EQ(+alice.type, 1u);
  EXPECT_EQ(+alice.maxonline, 2u);
  EXPECT_EQ(+alice.lastLogon, 7654321u);
  EXPECT_STREQ(alice.homepath.path, "/srv/files/alice");
  EXPECT_EQ(+alice.homepath.access, 2049u);
  EXPECT_STREQ(alice.lopasswd, "sharepw");
  EXPECT_EQ(+alice.ipaccess[1].weekday, 7);
  EXPECT_EQ(+alice.netcard[0].card[5], 0xAB);
  tagAccountFLService bob = s.Get(7);
  EXPECT_EQ(+bob.passwordKind, 1);
  EXPECT_STREQ(bob.password, "6DBA9E5ADDD4B9C035F053BA02387077");
  EXPECT_EQ(+bob.disabled, 1);
  EXPECT_EQ(+bob.cardPolicy, 0);

  // Only changed accounts are rewritten, so every account is marked changed to force all files out
  // for the byte comparison.
  s.store.MarkAllChanged();
  ASSERT_EQ(+s.store.Save(), 1);
  for (const char* f : kFiles) EXPECT_EQ(ReadBytes(root / f), ReadBytes(std::string(QVFL_GOLDEN) + f)) << f;

  // A store rebuilt from the files equals the one that wrote them.
  Store again(root.Path());
  for (uint32_t id : {3u, 7u}) {
    tagAccountFLService a = s.Get(id), b = again.Get(id);
    // The records are packed, so comparing raw bytes covers every field with no padding in
    // between.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << id;
    tagTransDayInfo d1[30] = {}, d2[30] = {};
    s.store.GetTransInfo(id, d1);
    again.store.GetTransInfo(id, d2);
    EXPECT_EQ(std::memcmp(d1, d2, sizeof d1), 0) << id;
  }
  // idmax came from the file: the next account gets 8.
  tagAccountFLService carol = NewAccount("carol");
  ASSERT_EQ(s.store.SetUserInfo(0, &carol), 0u);
  EXPECT_EQ(+carol.id, 8u);
}

TEST_F(FLStore, BadKeysAreSkippedAndStaleKeysRemoved) {
  std::string list = ReadBytes(root / kFiles[0]);
  // Five keys are added: an empty name, a name with a parent step, carol with id 0, a second bob
  // with id 12, and dave with id 11, whose file is written next. Only dave survives the load. The
  // save renumbers the keys, so dave becomes account2, and idmax ends at 12.
  list += "account2=|5\r\naccount3=../evil|9\r\naccount4=carol|0\r\naccount5=bob|12\r\naccount6=dave|11\r\n";
  WriteBytes(root / kFiles[0], list);
  WriteBytes(root / "config/flservice/dave.ini", "[account]\r\nproperty=0|0|1\r\n");
  Store s(root.Path());
  auto names = s.Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_STREQ(names[2].account, "dave");
  EXPECT_EQ(+names[2].id, 11u);
  ASSERT_EQ(+s.store.Save(), 1);
  EXPECT_NE(ReadBytes(root / kFiles[0]).find("account2=dave|11\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(root / kFiles[0]).find("account3"), std::string::npos);
  EXPECT_NE(ReadBytes(root / kFiles[0]).find("idmax=12\r\n"), std::string::npos);
}

TEST_F(FLStore, StrayFilesAreAdoptedAndTheLimitHolds) {
  // erin has a file but no list key; the load adopts it with the next free id, 8, and the save
  // adds it to the list.
  WriteBytes(root / "config/flservice/erin.ini", "[account]\r\nproperty=0|0|1\r\n");
  {
    Store s(root.Path());
    auto names = s.Names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[2].account, "erin");
    EXPECT_EQ(+names[2].id, 8u);
    ASSERT_EQ(+s.store.Save(), 1);
  }
  EXPECT_NE(ReadBytes(root / kFiles[0]).find("account2=erin|8\r\n"), std::string::npos);
  // With a limit of 2, only two accounts load, and creating another is refused with
  // QV_ERR_OVERMAX.
  Store limited(root.Path(), 2);
  EXPECT_EQ(limited.store.Count(), 2u);
  tagAccountFLService x = NewAccount("x");
  EXPECT_EQ(limited.store.SetUserInfo(0, &x), uint32_t{QV_ERR_OVERMAX});
}

TEST_F(FLStore, AdministrationResults) {
  Store s(root.Path());
  struct Case {
    uint32_t id;
    const char* name;
    uint32_t result;
  } cases[] = {
      {0, "ALICE", QV_ERR_ACCOUNTEXIST},  // another letter case is the same name
      {7, "Alice", QV_ERR_ACCOUNTEXIST},  // bob may not take alice's name
      {3, "Alice", QV_SUCCESS},           // alice may change her own case
      {99, "zed", QV_ERR_ACCOUNTNOTEXIST},
      {0, "", QV_ERR_DENIED},
      {0, ".", QV_ERR_DENIED},
      {0, "..", QV_ERR_DENIED},
      {0, "a/b", QV_ERR_DENIED},
      {0, "a\\b", QV_ERR_DENIED},
      {0, "c:d", QV_ERR_DENIED},
      {0, "tab\there", QV_ERR_DENIED},
      {0, "bar|x", QV_ERR_DENIED},
      {0, "new", QV_SUCCESS},
  };
  // Each case starts from a fresh record. The accepted cases rename alice to Alice and add one
  // account named new, so the count ends at 3.
  for (const auto& c : cases) {
    tagAccountFLService a = NewAccount(c.name);
    EXPECT_EQ(s.store.SetUserInfo(c.id, &a), c.result) << c.id << " " << c.name;
  }
  EXPECT_EQ(s.store.Count(), 3u);
  EXPECT_EQ(s.store.DelAccount(99), uint32_t{QV_ERR_ACCOUNTNOTEXIST});
  EXPECT_EQ(s.store.SetPasswd(99, "x"), uint32_t{QV_ERR_ACCOUNTNOTEXIST});
  // A write keeps the stored last logon.
  EXPECT_EQ(+s.Get(3).lastLogon, 7654321u);
}

TEST_F(FLStore, VersionGateCopiesOnlyAfterAChange) {
  Store s(root.Path());
  tagAccountFLService a{};
  uint32_t version = 0;
  // A version of 0 differs from the store's, so the first call copies alice and sets version; the
  // second call with that value leaves b untouched.
  EXPECT_EQ(s.store.GetAccountInfo(3, &a, version), 0u);
  EXPECT_STREQ(a.name, "alice");
  const uint32_t seen = version;
  tagAccountFLService b{};
  EXPECT_EQ(s.store.GetAccountInfo(3, &b, version), 0u);
  EXPECT_EQ(+b.name[0], 0) << "the same version copies nothing";
  // A password change steps the store's version by one, so the next call copies again.
  EXPECT_EQ(s.store.SetPasswd(3, "new"), 0u);
  EXPECT_EQ(s.store.GetAccountInfo(3, &b, version), 0u);
  EXPECT_EQ(+version, seen + 1);
  EXPECT_STREQ(b.password, "new");
  EXPECT_EQ(s.store.SetPasswd(7, "pw2"), 0u);
  EXPECT_STREQ(s.Get(7).password, "6DBA9E5ADDD4B9C035F053BA02387077") << "kind 1 stores the digest";
  uint32_t stale = 1;
  EXPECT_EQ(s.store.GetAccountInfo(55, &b, stale), uint32_t{QV_ERR_ACCOUNTNOTEXIST});
}

// A change never deletes an account's file before its new state is on disk.
TEST_F(FLStore, RenameAndDeleteKeepFilesUntilTheSave) {
  Store s(root.Path());
  tagAccountFLService alice = s.Get(3);
  qvm::SetField(alice.name, "alicia");
  ASSERT_EQ(s.store.SetUserInfo(3, &alice), 0u);
  // Both changes are made in memory only; the old files must stay on disk until the save writes
  // the new state.
  ASSERT_EQ(s.store.DelAccount(7), 0u);
  EXPECT_TRUE(Exists(root / "config/flservice/alice.ini"));
  EXPECT_TRUE(Exists(root / "config/flservice/bob.ini"));
  {
    // A crash now: what is on disk still holds both accounts with their passwords.
    Store crashed(root.Path());
    // A second store reading the disk now sees both accounts with the old password, as a restart
    // after a crash at this point would.
    EXPECT_STREQ(crashed.Get(3).password, "secret1");
    EXPECT_EQ(crashed.store.Count(), 2u);
  }
  // The save writes the new state first and only then removes alice.ini and bob.ini.
  ASSERT_EQ(+s.store.Save(), 1);
  EXPECT_FALSE(Exists(root / "config/flservice/alice.ini"));
  EXPECT_FALSE(Exists(root / "config/flservice/bob.ini"));
  Store after(root.Path());
  EXPECT_EQ(after.store.Count(), 1u);
  EXPECT_STREQ(after.Get(3).name, "alicia");
  EXPECT_STREQ(after.Get(3).password, "secret1");
}

TEST_F(FLStore, TotalsAndDayRecords) {
  Store s(root.Path());
  tagAccountFLService carol = NewAccount("carol");
  ASSERT_EQ(s.store.SetUserInfo(0, &carol), 0u);
  // For carol, the checks below read these arguments as two downloads, 1000 download bytes and
  // 2000 upload bytes.
  s.store.ReportTransInfo(carol.id, 2, 3, 1000, 2000);
  tagTotalInfo rows[10] = {};
  // kind is preset to 9, so the check shows the store overwrites it with TotalKind, which is 0.
  rows[0].kind = 9;
  // 0xFFFFFFFF asks for every account over the range; the three rows come back in list order,
  // alice first and carol last.
  ASSERT_EQ(s.store.GetTotalInfo(0xFFFFFFFF, 20261201, 20261231, 10, rows), 3);
  EXPECT_STREQ(rows[0].name, "alice");
  EXPECT_EQ(+rows[0].kind, 0);
  EXPECT_STREQ(rows[2].name, "carol");
  EXPECT_EQ(+rows[2].day.downloadCount, 2u);
  EXPECT_EQ(+rows[2].day.uploadBytes, 2000u);
  EXPECT_EQ(s.store.GetTotalInfo(3, 20261214, 20261214, 10, rows), 1);
  EXPECT_EQ(s.store.GetTotalInfo(0xFFFFFFFF, 20261201, 20261231, 2, rows), 2);
  tagUserList list[5] = {};
  ASSERT_EQ(s.store.GetUserList(list, nullptr, 5), 3u);
  // alice's three logons today come from the golden day records, since only carol reported here.
  EXPECT_EQ(+list[0].todayLogons, 3u);
  EXPECT_EQ(+list[0].type, 1u);
  EXPECT_EQ(+list[2].todayDownloadBytes, 1000u);
}

// The store's root is the install folder: the daemon serves a home as root, so
// no home may reach it, and a home in a file that does is loaded disabled.
TEST_F(FLStore, HomesThatReachTheInstallFolderAreRefused) {
  const std::string inst = root.Path();  // ends in '/'
  std::filesystem::create_directories(root / "outside");
  // A link whose target is the install folder's config folder, used by one case below and by the
  // hand-edited home.
  std::filesystem::create_symlink(inst + "config", root / "outside/link");
  Store s(root.Path());
  struct Case {
    std::string home;
    uint32_t result;
  } cases[] = {
      {inst, QV_ERR_DENIED},
      {inst.substr(0, inst.size() - 1), QV_ERR_DENIED},
      {inst + "config", QV_ERR_DENIED},
      {inst + "config/flservice/new", QV_ERR_DENIED},
      {inst + "outside/link", QV_ERR_DENIED},
      {inst + "outside/../update", QV_ERR_DENIED},
      {"/", QV_ERR_DENIED},
      {"/tmp", QV_ERR_DENIED},  // holds it
      {"/srv/files/carol", QV_SUCCESS},
  };
  int n = 0;
  for (const Case& c : cases) {
    tagAccountFLService a = NewAccount(("carol" + std::to_string(n++)).c_str());
    qvm::SetField(a.homepath.path, c.home);
    EXPECT_EQ(s.store.SetUserInfo(0, &a), c.result) << c.home;
  }
  EXPECT_EQ(s.store.Count(), 3u);

  // A home edited into a file by hand.
  std::string alice = ReadBytes(root / "config/flservice/alice.ini");
  const std::string was = "path0=/srv/files/alice";
  alice.replace(alice.find(was), was.size(), "path0=" + inst + "outside/link");
  WriteBytes(root / "config/flservice/alice.ini", alice);
  // Load runs again on the same store and reports only alice, whose home now reaches the install
  // folder; bob was already disabled, so he is not reported.
  EXPECT_EQ(s.store.Load(), std::vector<std::string>{"alice"});
  EXPECT_EQ(+s.Get(3).disabled, 1);
  EXPECT_EQ(+s.Get(7).disabled, 1);  // bob was disabled before, with a home that is fine
  tagReqSafeLogin logon{};
  qvm::SetField(logon.user, "alice");
  qvm::SetField(logon.password, "secret1");
  logon.type = 1;
  const uint8_t address[4] = {127, 0, 0, 1};
  uint32_t id = 0, version = 0;
  uint64_t onlineId = 0;
  // The correct password still fails, because the load disabled alice.
  EXPECT_EQ(s.store.CheckLogon(logon, address, id, onlineId, version, nullptr), uint32_t{QV_ERR_DISABLED});
}

}  // namespace
