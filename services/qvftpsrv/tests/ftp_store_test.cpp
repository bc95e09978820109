/*
 * Tests CFtpDomainManager directly over a copy of the golden "main" domain. The tests cover a
 * byte-exact save of the golden files, skipping of bad account keys, id allocation and counts,
 * administration result codes, the merged view of group and domain rules, per-group totals,
 * password kinds, download counts across a day change, and refusal of folders that reach the
 * install folder. Domain pairs a record with a store that writes its counters into it. A second
 * Domain over the same folder shows only what the first one saved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ftp_domain_store.h"
#include "qvmemory/fields.h"
#include "qvplus/dir_listing.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "service_test_env.h"

namespace {

// The golden files that a full save must reproduce unchanged.
const char* kFiles[] = {"service.ini", "groups/staff.ini", "groups/ops.ini", "users/ann.ini", "users/ben.ini"};

struct Domain {
  // record is declared before store, so it is built first and can safely be passed to the store's
  // constructor.
  explicit Domain(const std::string& folder, uint32_t limit = 0) : store(folder, limit, &record) { store.Load(); }
  tagFtpDomain record{};
  CFtpDomainManager store;

  // Returns the reply on the heap because it is 52402 bytes; status 0 means found, 1 means no such
  // account.
  std::unique_ptr<tagAnsGetFtpUserInfo> User(uint32_t id) {
    auto out = std::make_unique<tagAnsGetFtpUserInfo>();
    store.GetUserInfo(id, out.get());
    return out;
  }
  std::unique_ptr<tagAnsGetFtpGroup> Group(uint32_t id) {
    auto out = std::make_unique<tagAnsGetFtpGroup>();
    store.GetGroupInfo(id, out.get());
    return out;
  }
};

std::unique_ptr<tagAccountFTPUser> NewUser(const char* name) {
  // make_unique value-initialises the record, so every field not set here is zero.
  auto u = std::make_unique<tagAccountFTPUser>();
  qvm::SetField(u->name, name);
  qvm::SetField(u->password, "pw");
  // 99991231 means the account never expires; a zero expiry would name a day already past.
  u->expiry = 99991231;
  return u;
}

std::unique_ptr<tagAccountFTPGroup> NewGroup(const char* name) {
  auto g = std::make_unique<tagAccountFTPGroup>();
  qvm::SetField(g->name, name);
  return g;
}

class FtpStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestClock(20261214, 120000);
    CopyTree(std::string(QVFTP_GOLDEN) + "main", folder);
  }
  TestRoot root;
  const std::string folder = root / "ftpdomains/main/";
};

TEST_F(FtpStore, GoldenFilesLoadAndSaveBackByteForByte) {
  // The golden domain holds users 5 and 8, groups 3 and 4, and a last logon of 2000.
  Domain d(folder);
  EXPECT_EQ(+d.record.users, 2u);
  EXPECT_EQ(+d.record.groups, 2u);
  EXPECT_EQ(+d.record.lastLogon, 2000u);
  // IdMax is one past the highest id in use: 8 + 1 = 9.
  EXPECT_EQ(d.store.IdMax(), 9u);
  EXPECT_EQ(d.store.Message(0), "welcome to the main domain\r\n");
  auto ann = d.User(5);
  ASSERT_EQ(+ann->status, 0u);
  EXPECT_STREQ(ann->user.password, "secret1");
  // A group name with no matching group stays in the user's list after loading.
  EXPECT_STREQ(ann->user.ingroup[1], "gone");
  EXPECT_STREQ(ann->user.homepath.path, "/srv/ftp/ann");
  auto ben = d.User(8);
  EXPECT_EQ(+ben->user.passwordKind, 1);
  EXPECT_EQ(+ben->user.disabled, 1);

  // MarkAllChanged makes Save write every file, not only the edited ones; Save returns 1 on
  // success.
  d.store.MarkAllChanged();
  ASSERT_EQ(d.store.Save(false), 1);
  for (const char* f : kFiles)
    EXPECT_EQ(ReadBytes(folder + f), ReadBytes(std::string(QVFTP_GOLDEN) + "main/" + f)) << f;

  Domain again(folder);
  for (uint32_t id : {5u, 8u}) {
    auto a = d.User(id), b = again.User(id);
    // Whole records are compared, so every field, including the merged rules, must match after the
    // reload.
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0) << id;
  }
  for (uint32_t id : {3u, 4u}) {
    auto a = d.Group(id), b = again.Group(id);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0) << id;
  }
  auto c1 = std::make_unique<tagFtpConfig>(), c2 = std::make_unique<tagFtpConfig>();
  d.store.GetConfig(c1.get());
  again.store.GetConfig(c2.get());
  EXPECT_EQ(std::memcmp(c1.get(), c2.get(), sizeof *c1), 0);
}

// A bad key no longer ends the list, so the next save keeps every good one.
TEST_F(FtpStore, BadEntriesAreSkippedAndLaterOnesKept) {
  std::string ini = ReadBytes(folder + "service.ini");
  // Of these keys only dan|30 is kept: the empty name, the path-like name, id 0 and BEN (same as
  // ben apart from case) are skipped. That makes 2 + 1 = 3 users, and IdMax 31.
  ini += "user2=|20\r\nuser3=../up|21\r\nuser4=zero|0\r\nuser5=BEN|22\r\nuser6=dan|30\r\n";
  WriteBytes(folder + "service.ini", ini);
  Domain d(folder);
  EXPECT_EQ(+d.record.users, 3u);
  EXPECT_EQ(d.store.FindUser("dan"), 30u);
  EXPECT_EQ(d.store.IdMax(), 31u);
  ASSERT_EQ(d.store.Save(false), 1);
  Domain again(folder);
  EXPECT_EQ(again.store.FindUser("dan"), 30u);
  // The save writes back only the accounts that were kept.
  EXPECT_EQ(ReadBytes(folder + "service.ini").find("user3"), std::string::npos);
}

TEST_F(FtpStore, IdsAndCountsAcrossChanges) {
  // A stored idmax of 0 is read as 1, so the first new account gets id 1.
  WriteBytes(folder + "service.ini", "[system]\r\nidmax=0\r\n");
  {
    Domain d(folder);
    auto u = NewUser("first");
    ASSERT_EQ(d.store.SetUserInfo(0, u.get()), 0u);
    EXPECT_EQ(+u->id, 1u) << "idmax 0 is read as 1";
  }
  // The stored idmax=3 is lower than the ids in use, so IdMax becomes the highest id 9 plus 1,
  // which is 10.
  WriteBytes(folder + "service.ini", "[system]\r\nidmax=3\r\n[users]\r\nuser0=a|5\r\nuser1=b|9\r\nuser2=c|7\r\n");
  Domain d(folder);
  EXPECT_EQ(d.store.IdMax(), 10u);
  d.store.MarkAllChanged();
  ASSERT_EQ(d.store.Save(false), 1);
  auto b = d.User(9);
  qvm::SetField(b->user.memo, "changed");
  ASSERT_EQ(d.store.SetUserInfo(9, &b->user), 0u);
  // A write to an existing id changes the record but not the count.
  EXPECT_EQ(+d.record.users, 3u) << "a change keeps the count";
  auto e = NewUser("e");
  ASSERT_EQ(d.store.SetUserInfo(0, e.get()), 0u);
  EXPECT_EQ(+d.record.users, 4u);
  std::string name;
  // DelAccount returns the deleted account's name through its last argument.
  ASSERT_EQ(d.store.DelAccount(e->id, false, &name), 0u);
  EXPECT_EQ(name, "e");
  // Id 7 is c, the last key; the reload must not find that key or c's file.
  ASSERT_EQ(d.store.DelAccount(7, false, &name), 0u);
  EXPECT_EQ(+d.record.users, 2u);
  Domain again(folder);
  EXPECT_EQ(+again.record.users, 2u) << "the stale key of the deleted last user is gone";
  EXPECT_EQ(again.store.FindUser("c"), 0u);
  EXPECT_FALSE(Exists(folder + "users/c.ini")) << "a deleted account leaves no file, password digest included";
}

TEST_F(FtpStore, AdministrationResults) {
  // The limit of 3 accounts lets "cat" raise the golden 2 users to 3, and then refuses "dog" with
  // QV_ERR_OVERMAX.
  Domain d(folder, 3);
  struct Case {
    uint32_t id;
    const char* name;
    uint32_t result;
  } users[] = {
      {0, "ANN", QV_ERR_ACCOUNTEXIST}, {8, "Ann", QV_ERR_ACCOUNTEXIST}, {5, "ANN", QV_SUCCESS},
      {77, "x", QV_ERR_ACCOUNTNOTEXIST}, {0, "", QV_ERR_DENIED},       {0, "..", QV_ERR_DENIED},
      {0, "a/b", QV_ERR_DENIED},        {0, "a:b", QV_ERR_DENIED},      {0, "a|b", QV_ERR_DENIED},
      {0, "cat", QV_SUCCESS},           {0, "dog", QV_ERR_OVERMAX},
  };
  for (const auto& c : users) {
    auto u = NewUser(c.name);
    EXPECT_EQ(d.store.SetUserInfo(c.id, u.get()), c.result) << c.id << " " << c.name;
  }
  // A write keeps the stored last logon even though the incoming record carries 0.
  EXPECT_EQ(d.User(5)->user.lastLogon, 2000u) << "a write keeps the last logon";
  Case groups[] = {
      {0, "STAFF", QV_ERR_ACCOUNTEXIST}, {4, "staff", QV_ERR_ACCOUNTEXIST}, {3, "Staff", QV_SUCCESS},
      {99, "g", QV_ERR_ACCOUNTNOTEXIST}, {0, "\\", QV_ERR_DENIED},          {0, "more", QV_SUCCESS},
  };
  for (const auto& c : groups) {
    auto g = NewGroup(c.name);
    EXPECT_EQ(d.store.SetGroupInfo(c.id, g.get()), c.result) << c.id << " " << c.name;
  }
  // The golden 2 groups plus "more" make 3, past the limit of 3, which shows the limit does not
  // count groups.
  EXPECT_EQ(+d.record.groups, 3u) << "the account limit is for users only";
  std::string name;
  // Deleting with group true on a user's id finds nothing and leaves name empty.
  EXPECT_EQ(d.store.DelAccount(5, true, &name), uint32_t{QV_ERR_ACCOUNTNOTEXIST}) << "5 is a user";
  EXPECT_EQ(name, "");
}

TEST_F(FtpStore, GroupAndDomainRulesMergeIntoTheUsersView) {
  Domain d(folder);
  auto ops = NewGroup("ops");
  qvm::SetField(ops->mapedpath[0].name, "logs");
  qvm::SetField(ops->mapedpath[0].path, "/srv/logs");
  qvm::SetField(ops->mapedpath[1].name, "tmp");
  qvm::SetField(ops->mapedpath[1].path, "/srv/tmp");
  ASSERT_EQ(d.store.SetGroupInfo(4, ops.get()), 0u);
  auto eve = NewUser("eve");
  qvm::SetField(eve->ingroup[0], "staff");
  // Group membership matches "OPS" to the group ops regardless of case.
  qvm::SetField(eve->ingroup[1], "OPS");
  qvm::SetField(eve->mapedpath[0].name, "docs");
  qvm::SetField(eve->mapedpath[0].path, "/srv/docs");
  eve->ipaccess[0].allow = 1;
  eve->ipaccess[0].end = 235959;
  qvm::SetField(eve->ipaccess[0].low[0], "1");
  for (int i = 1; i < 4; ++i) qvm::SetField(eve->ipaccess[0].low[i], "*");
  ASSERT_EQ(d.store.SetUserInfo(0, eve.get()), 0u);
  auto view = d.User(eve->id);
  // The group mappings come first, in ingroup order and prefixed with \group\, then the user's
  // own; an empty name at index 5 ends the list.
  const char* names[] = {"\\staff\\shared", "\\staff\\pub", "\\ops\\logs", "\\ops\\tmp", "docs"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(view->user.mapedpath[i].name, names[i]) << i;
  EXPECT_EQ(view->user.mapedpath[5].name[0], 0);
  // eve's own access rule comes first with origin 0; the rules that follow carry origins 1 and 2.
  EXPECT_EQ(+view->user.ipaccess[0].origin, 0);
  EXPECT_EQ(+view->user.ipaccess[1].origin, 1);
  EXPECT_EQ(+view->user.ipaccess[1].sessionLimit, 3u);
  EXPECT_EQ(+view->user.ipaccess[2].origin, 2);
  EXPECT_EQ(+view->user.netspeed[0].upSpeed, 5u) << "eve has no speed rule of her own";
  EXPECT_EQ(+view->user.netspeed[0].origin, 1);
  EXPECT_EQ(+view->user.netspeed[1].origin, 2);
  // A session's reload sees the same view; the stored record stays unmerged.
  auto copy = std::make_unique<tagAccountFTPUser>();
  uint32_t version = 0;
  // ReloadUser gives a session the same merged record as GetUserInfo, together with the store's
  // current version.
  ASSERT_EQ(d.store.ReloadUser(eve->id, copy.get(), version), 0u);
  EXPECT_EQ(version, d.store.Version());
  EXPECT_EQ(std::memcmp(copy.get(), &view->user, sizeof *copy), 0);
  // The user file keeps only eve's own mappings, never the merged group names.
  EXPECT_EQ(ReadBytes(folder + "users/eve.ini").find("staff\\"), std::string::npos);
  // A group that is gone no longer contributes.
  std::string name;
  // Deleting group 3, staff, removes its mappings, so the view begins with those of ops.
  ASSERT_EQ(d.store.DelAccount(3, true, &name), 0u);
  EXPECT_STREQ(d.User(eve->id)->user.mapedpath[0].name, "\\ops\\logs");
}

TEST_F(FtpStore, TotalsPerGroupAndUser) {
  Domain d(folder);
  auto cy = NewUser("cy");
  qvm::SetField(cy->ingroup[0], "ops");
  ASSERT_EQ(d.store.SetUserInfo(0, cy.get()), 0u);
  d.store.CountLogon(cy->id);
  d.store.ReportTransfer(cy->id, 1000, 0, 1, 0);
  auto rows = std::make_unique<tagTotalInfo[]>(16);
  std::memset(rows.get(), 0x7f, 16 * sizeof(tagTotalInfo));
  // Id 0xFFFFFFFF asks for every account, here over the single day 20261214; group rows come first
  // with kind 3, then user rows with kind 0.
  int32_t n = d.store.GetTotalInfo(0xFFFFFFFF, 20261214, 20261214, 16, rows.get());
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(rows[0].name, "staff");
  EXPECT_EQ(rows[0].kind, 3);
  // staff sums only its golden member's downloads, 100 bytes; ops gets cy's 1000 bytes.
  EXPECT_EQ(+rows[0].day.downloadBytes, 100u) << "only ann is in staff";
  EXPECT_STREQ(rows[1].name, "ops");
  EXPECT_EQ(+rows[1].day.downloadBytes, 1000u) << "ops sums cy alone";
  EXPECT_STREQ(rows[2].name, "ann");
  EXPECT_EQ(rows[2].kind, 0) << "user rows are service-account rows";
  EXPECT_EQ(rows[3].kind, 0);
  tagUserList list[4] = {};
  ASSERT_EQ(d.store.GetUserList(list, nullptr, 4, false), 2u);
  EXPECT_EQ(+list[1].todayLogons, 1u);
  EXPECT_EQ(+list[1].todayDownloadBytes, 1000u);
  tagUserListEx names[4] = {};
  ASSERT_EQ(d.store.GetUserList(nullptr, names, 4, false), 2u);
  EXPECT_EQ(names[0].zero, 1);
  tagTransDayInfo days[30] = {};
  // Id 4 is the group ops, whose day record counts the logon of its member cy.
  d.store.GetTransInfo(4, days);
  EXPECT_EQ(+days[0].logons, 1u);
}

TEST_F(FtpStore, PasswordsByKind) {
  Domain d(folder);
  EXPECT_EQ(d.store.SetPasswd(8, "new", nullptr), 0u);
  // ben is kind 1, so the new password is stored as a digest; a null old password skips the check.
  EXPECT_EQ(d.User(8)->user.password, std::string("228FA75C7D0BAD41E8456F9821E280C6"));
  EXPECT_EQ(d.store.SetPasswd(8, "newer", "wrong"), uint32_t{QV_ERR_PASSWORD});
  EXPECT_EQ(d.store.SetPasswd(8, "newer", "new"), 0u);
  EXPECT_EQ(d.store.SetPasswd(5, "x", "secret1"), 0u);
  // The old password of a plain account is compared with regard to case, so "SECRET1" fails.
  EXPECT_EQ(d.store.SetPasswd(5, "y", "SECRET1"), uint32_t{QV_ERR_PASSWORD});
  EXPECT_EQ(d.store.SetPasswd(42, "y", nullptr), uint32_t{QV_ERR_ACCOUNTNOTEXIST});
  // A plain password of another kind number is never written in clear.
  auto u = NewUser("plain3");
  // Kind 3 is neither 1 nor 2, so it counts as plain; the file still never holds the text in
  // clear, yet a reload gives it back.
  u->passwordKind = 3;
  qvm::SetField(u->password, "topsecret");
  ASSERT_EQ(d.store.SetUserInfo(0, u.get()), 0u);
  std::string file = ReadBytes(folder + "users/plain3.ini");
  EXPECT_EQ(file.find("topsecret"), std::string::npos);
  Domain again(folder);
  EXPECT_STREQ(again.User(u->id)->user.password, "topsecret");
}

TEST_F(FtpStore, DateChangeKeepsTheEndingDaysCounts) {
  WriteBytes(root / "home/a.txt", "data");
  {
    Domain d(folder);
    auto ann = d.User(5);
    // With no mappings or groups left, the root of the listing is the home folder alone.
    std::memset(ann->user.mapedpath, 0, sizeof ann->user.mapedpath);
    std::memset(ann->user.ingroup, 0, sizeof ann->user.ingroup);
    qvm::SetField(ann->user.homepath.path, (root / "home").c_str());
    ASSERT_EQ(d.store.SetUserInfo(5, &ann->user), 0u);
    d.store.CountDownload(5, (root / "home/a.txt").c_str());
    SetTestClock(20261215, 80000);
    // The day change writes the closing day's counts to transinfo/20261214.log before counting
    // goes on under the new date.
    d.store.OnDateChange();
    EXPECT_TRUE(Exists(folder + "transinfo/20261214.log"));
    d.store.CountDownload(5, (root / "home/a.txt").c_str());
    // SaveTodayCounts writes the new day's file while the store is still open.
    d.store.SaveTodayCounts();
    EXPECT_TRUE(Exists(folder + "transinfo/20261215.log"));
  }
  // Both days count in the year's tree of a store loaded afresh.
  Domain again(folder);
  QVMData out;
  int32_t length = again.store.GetFileInfo(5, "/", &out);
  // A length of 1 is what the refused path and the unknown id return below, so a real listing is
  // longer.
  ASSERT_GT(length, 1);
  std::string listing(out.Buffer(), out.Length());
  size_t at = listing.find("a.txt\\");
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, sizeof(tagQVPListHead));
  tagQVPListHead head{};
  // memcpy reads the header that sits just before the entry's name, whatever the alignment of that
  // offset.
  std::memcpy(&head, listing.data() + at - sizeof head, sizeof head);
  // One download on each of the two days gives a statCount of 2.
  EXPECT_EQ(+head.statCount, 2u);
  EXPECT_EQ(again.store.GetFileInfo(5, "/../..", &out), 1);
  EXPECT_EQ(again.store.GetFileInfo(1234, "/", &out), 1);
}

// The test's root stands for the install folder; it holds the domain's folder.
class FtpStoreFolders : public FtpStore {
 protected:
  void SetUp() override {
    FtpStore::SetUp();
    // MAIN_PATH is global, so its old value is saved here and restored in TearDown.
    std::memcpy(saved_, MAIN_PATH, sizeof saved_);
    qvm::SetField(MAIN_PATH, root.Path());
  }
  void TearDown() override { std::memcpy(MAIN_PATH, saved_, sizeof saved_); }
  char saved_[sizeof MAIN_PATH] = {};
};

TEST_F(FtpStoreFolders, HomesAndMappingsThatReachTheInstallFolderAreRefused) {
  Domain d(folder);
  const std::string inst = root.Path();
  // Each of these reaches the install folder: the folder itself, a folder inside it, the domain's
  // users folder inside the test root, "/" which holds it, and a path that leads back inside
  // through "..".
  const std::string hostile[] = {inst, inst + "config", folder + "users", "/", inst + "x/../update"};
  int n = 0;
  for (const std::string& f : hostile) {
    const std::string name = "u" + std::to_string(n++);
    auto home = NewUser(name.c_str());
    qvm::SetField(home->homepath.path, f);
    EXPECT_EQ(d.store.SetUserInfo(0, home.get()), uint32_t{QV_ERR_DENIED}) << f;
    auto mapped = NewUser(name.c_str());
    qvm::SetField(mapped->homepath.path, "/srv/ftp/" + name);
    // A mapping after empty entries is still checked, even though readers stop at the first empty
    // one.
    qvm::SetField(mapped->mapedpath[3].name, "x");  // behind the end of the list too
    qvm::SetField(mapped->mapedpath[3].path, f);
    EXPECT_EQ(d.store.SetUserInfo(0, mapped.get()), uint32_t{QV_ERR_DENIED}) << f;
    auto group = NewGroup(("g" + name).c_str());
    qvm::SetField(group->mapedpath[0].name, "x");
    qvm::SetField(group->mapedpath[0].path, f);
    EXPECT_EQ(d.store.SetGroupInfo(0, group.get()), uint32_t{QV_ERR_DENIED}) << f;
  }
  // The refused writes leave both counts as they were.
  EXPECT_EQ(+d.record.users, 2u);
  EXPECT_EQ(+d.record.groups, 2u);
  auto fine = NewUser("fine");
  qvm::SetField(fine->homepath.path, "/srv/ftp/fine");
  EXPECT_EQ(d.store.SetUserInfo(0, fine.get()), 0u);
}

TEST_F(FtpStoreFolders, LoadedFoldersThatReachItAreLeftOut) {
  // ann's home and a mapping of the group staff, edited by hand.
  std::string ann = ReadBytes(folder + "users/ann.ini");
  ann.replace(ann.find("path0=/srv/ftp/ann"), std::string("path0=/srv/ftp/ann").size(), "path0=" + root.Path());
  WriteBytes(folder + "users/ann.ini", ann);
  Domain d(folder);
  auto staff = d.Group(3);
  ASSERT_STREQ(staff->group.mapedpath[1].name, "pub");
  qvm::SetField(staff->group.mapedpath[1].path, root.Path() + "config");
  // SetGroupInfo refuses the folder, so the test writes it into the group file by hand instead.
  ASSERT_EQ(d.store.SetGroupInfo(3, &staff->group), uint32_t{QV_ERR_DENIED});
  std::string text = ReadBytes(folder + "groups/staff.ini");
  const std::string pub = "path1=";
  const size_t at = text.find(pub);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\r', at) - at, pub + root.Path() + "config");
  WriteBytes(folder + "groups/staff.ini", text);

  // Load on an open store rereads the files and returns one text for each refused folder: the
  // group's mapping first, then the user's home.
  const std::vector<std::string> refused = d.store.Load();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("GROUP [ staff ] mapping [ pub ]"), std::string::npos) << refused[0];
  EXPECT_NE(refused[1].find("USER [ ann ]"), std::string::npos) << refused[1];
  // A user whose home is refused is loaded disabled.
  EXPECT_EQ(+d.User(5)->user.disabled, 1);
  // A member of staff gets the group's other mapping, never the refused one.
  auto eve = NewUser("eve");
  qvm::SetField(eve->homepath.path, "/srv/ftp/eve");
  qvm::SetField(eve->ingroup[0], "staff");
  ASSERT_EQ(d.store.SetUserInfo(0, eve.get()), 0u);
  auto view = std::make_unique<tagAccountFTPUser>();
  uint32_t version = 0;
  ASSERT_EQ(d.store.ReloadUser(eve->id, view.get(), version), 0u);
  EXPECT_STREQ(view->mapedpath[0].name, "\\staff\\shared");
  // A member of staff gets the group's other mapping, and the list ends where the refused one
  // would stand.
  EXPECT_EQ(view->mapedpath[1].name[0], 0);
  // The files keep what they hold, for the operator to mend.
  EXPECT_NE(ReadBytes(folder + "groups/staff.ini").find(root.Path() + "config"), std::string::npos);
}

}  // namespace
