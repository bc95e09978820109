/*
 * Exercises CDBAccountStore and CQVDBService against a golden ini tree copied into a fresh test
 * root, with the clock fixed at 20261214 12:00:00. The tests cover a byte-exact load and save
 * round trip, lenient reading of old or out-of-range values, the rules SetUserInfo applies to
 * names, tables and limits, version-gated copies, deferred file removal on rename and delete, and
 * per-account and per-table statistics. Each test gets its own copy of the tree, so changes made
 * in one test never reach another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "db_account_store.h"
#include "qvdbsrv/db_service.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "service_test_env.h"

namespace {

// Each of these three files must come back from a forced Save identical to the golden copy.
const char* kFiles[] = {"config/dbservice.ini", "config/dbservice/sales.ini", "config/dbservice/reader.ini"};

using Account = std::unique_ptr<tagAccountDBService>;

Account Fetch(CDBAccountStore& store, uint32_t id) {
  // Account records are 767127 bytes, so they live on the heap. make_unique value-initialises the
  // record to zeros, so a failed Get (reported by EXPECT, which lets the test go on) leaves an
  // all-zero record.
  auto a = std::make_unique<tagAccountDBService>();
  EXPECT_TRUE(store.Get(id, a.get())) << id;
  return a;
}

Account NewAccount(const char* name) {
  // Gives the least a stored account needs in these tests: a name, a password, expiry 99991231
  // (never), one session and size 1024.
  auto a = std::make_unique<tagAccountDBService>();
  qvm::SetField(a->name, name);
  qvm::SetField(a->password, "pw");
  a->expiry = 99991231;
  a->maxonline = 1;
  a->sizeValue = 1024;
  return a;
}

struct Store {
  // online is declared before store, so it is already constructed when its address is handed to
  // the store's constructor.
  explicit Store(const std::string& root, uint32_t limit = 0) : store(root, limit, &online) { store.Load(); }
  IQVOnline online{1, 0};
  CDBAccountStore store;
};

class DBStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed day makes statistics land on 20261214, which the GetTotalInfo and GetTableInfo
    // queries later ask for.
    SetTestClock(20261214, 120000);
    CopyTree(QVDB_GOLDEN, root.Path());
  }
  TestRoot root;
};

// The golden tree holds two accounts, ids 2 and 4. MarkAllChanged makes Save rewrite every file,
// not only dirty ones, so the byte comparison checks the writer against the reader. A second load
// is then compared with memcmp over whole records, which catches any field lost or altered on the
// way.
TEST_F(DBStore, GoldenFilesLoadAndSaveBackByteForByte) {
  Store s(root.Path());
  ASSERT_EQ(s.store.Count(), 2u);
  Account sales = Fetch(s.store, 2);
  EXPECT_STREQ(sales->password, "secret1");
  EXPECT_EQ(+sales->type, 1);
  EXPECT_EQ(+sales->sizeValue, 2048u);
  EXPECT_EQ(+sales->maxonline, 3u);
  EXPECT_EQ(+sales->tableListFlag, 1);
  EXPECT_STREQ(sales->dbinfo.password, "dbpass99");
  EXPECT_STREQ(sales->dbinfo.server, "dbhost");
  EXPECT_STREQ(sales->tables[1], "customers");
  EXPECT_STREQ(sales->rules[0].alias, "orders");
  EXPECT_STREQ(sales->rules[0].columns, "id|amount|");
  EXPECT_STREQ(sales->rules[0].condition, "status='open'");
  EXPECT_EQ(+sales->rules[0].period[0].threads, 2u);
  EXPECT_STREQ(sales->rules[1].name, "customers");
  EXPECT_STREQ(sales->replace, "foo|bar|x||");
  EXPECT_STREQ(sales->gather, "g1");
  char owner[64], stamp[64];
  s.store.GetMaskInfo(owner, stamp);
  EXPECT_STREQ(owner, "dbo");
  EXPECT_STREQ(stamp, "qorstamp");

  s.store.MarkAllChanged();
  ASSERT_EQ(s.store.Save(), 1);
  for (const char* f : kFiles) EXPECT_EQ(ReadBytes(root / f), ReadBytes(std::string(QVDB_GOLDEN) + f)) << f;

  Store again(root.Path());
  for (uint32_t id : {2u, 4u}) {
    Account a = Fetch(s.store, id), b = Fetch(again.store, id);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0) << id;
  }
}

TEST_F(DBStore, OldFormsAndOutOfRangeValues) {
  // Writes a file not named in the list file. The store adopts it with the next free id, 5, after
  // 2 and 4.
  WriteBytes(root / "config/dbservice/legacy.ini",
             "[account]\r\nproperty=0|5|0|1\r\n[tablelist]\r\nitem0=t1\r\nitem1=\r\nitem2=t3\r\n"
             "[tablelist2]\r\nitem0=t1|alias1\r\n[t1]\r\ncondition=a=1\r\nitem0=c1\r\n"
             "[replace]\r\nitem0=a|b\r\nitem1=|z\r\nitem2=c|d\r\n");
  Store s(root.Path());
  ASSERT_EQ(s.store.Count(), 3u);  // the stray file is adopted with the next id
  Account legacy = Fetch(s.store, 5);
  // Out-of-range or zero property values fall back rather than fail: type 5 becomes download (0)
  // and size 0 becomes 1024. The table list stops at item1's empty name, so t3 is never read.
  EXPECT_EQ(+legacy->type, 0) << "type 5 reads as download";
  EXPECT_EQ(+legacy->sizeValue, 1024u) << "size 0 reads as 1024";
  EXPECT_STREQ(legacy->tables[0], "t1");
  EXPECT_EQ(legacy->tables[1][0], 0) << "the list ends at the first empty name";
  EXPECT_STREQ(legacy->rules[0].condition, "a=1") << "version 0 sections have no '@'";
  EXPECT_STREQ(legacy->rules[0].columns, "c1|");
  EXPECT_STREQ(legacy->replace, "a|b|") << "pairs end at the first empty 'from'";
}

// SetUserInfo with an empty table list keeps the stored tables and rules while the other fields
// (memo) change. A non-empty list replaces both, and because change->rules was zeroed, the rules
// come back empty.
TEST_F(DBStore, EmptyTableListKeepsTablesAndRules) {
  Store s(root.Path());
  Account change = Fetch(s.store, 2);
  std::memset(change->tables, 0, sizeof change->tables);
  std::memset(change->rules, 0, sizeof change->rules);
  qvm::SetField(change->memo, "changed");
  ASSERT_EQ(s.store.SetUserInfo(2, change.get()), 0u);
  Account after = Fetch(s.store, 2);
  EXPECT_STREQ(after->memo, "changed");
  EXPECT_STREQ(after->tables[0], "orders_src");
  EXPECT_STREQ(after->rules[0].alias, "orders");
  // A non-empty list replaces both.
  qvm::SetField(change->tables[0], "only");
  ASSERT_EQ(s.store.SetUserInfo(2, change.get()), 0u);
  after = Fetch(s.store, 2);
  EXPECT_STREQ(after->tables[0], "only");
  EXPECT_EQ(after->rules[0].name[0], 0);
}

TEST_F(DBStore, TableListShowsAliases) {
  CQVDBService service(0, 0, root.Path().c_str());
  QVMData out;
  // Passing id 0 with a user name looks the account up by name, and "SALES" finds "sales". Name
  // slot 0 shows the rule alias "orders" instead of "orders_src", while "customers" has no alias
  // and keeps its name.
  ASSERT_EQ(service.GetTableList(0, "SALES", &out), QVDB_TABLELIST_REPLY);
  EXPECT_EQ(out.Buffer()[0], 1);
  EXPECT_STREQ(out.Buffer() + 1, "orders") << "orders_src is shown by its alias";
  EXPECT_STREQ(out.Buffer() + 1 + 64, "customers") << "an empty alias keeps the name";
  ASSERT_EQ(service.GetTableList(2, nullptr, &out), QVDB_TABLELIST_REPLY);
  EXPECT_STREQ(out.Buffer() + 1, "orders");
  ASSERT_EQ(service.GetTableList(99, nullptr, &out), QVDB_TABLELIST_REPLY);
  EXPECT_EQ(out.Buffer()[0], 0);
  EXPECT_EQ(out.Buffer()[1], 0);

  // Both a known and an unknown id give the full 767131-byte reply. Only the leading status
  // differs.
  ASSERT_EQ(service.GetUserInfo(4, &out), QVDB_USERINFO_REPLY);
  uint32_t status = 1;
  std::memcpy(&status, out.Buffer(), 4);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(service.GetUserInfo(77, &out), QVDB_USERINFO_REPLY);
  std::memcpy(&status, out.Buffer(), 4);
  EXPECT_EQ(status, uint32_t{QV_ERR_ACCOUNTNOTEXIST});
}

TEST_F(DBStore, AdministrationResultsAndMask) {
  // A limit of 3 with two accounts already loaded leaves room for exactly one more.
  Store s(root.Path(), 3);
  struct Case {
    uint32_t id;
    const char* name;
    const char* rule;
    uint32_t result;
  } cases[] = {
      {0, "SALES", "", QV_ERR_ACCOUNTEXIST},
      {4, "sales", "", QV_ERR_ACCOUNTEXIST},
      {2, "Sales", "", QV_SUCCESS},
      {42, "nobody", "", QV_ERR_ACCOUNTNOTEXIST},
      {0, "../x", "", QV_ERR_DENIED},
      {0, "", "", QV_ERR_DENIED},
      {0, "ok", "a|b", QV_ERR_DENIED},
      {0, "ok", "a_rule_name_longer_than_thirty_chars", QV_ERR_DENIED},
      {0, "ok", "t", QV_SUCCESS},
      {0, "more", "", QV_ERR_OVERMAX},
  };
  // The cases run in order, and the order matters. Names are compared without case, so "SALES" as
  // new and "sales" for id 4 collide with id 2, while id 2 may keep "Sales". Path-like and empty
  // names, and rule names containing '|' or longer than thirty characters, are denied and use no
  // slot. "ok" with rule "t" takes the last slot, so "more" then gets QV_ERR_OVERMAX.
  for (const auto& c : cases) {
    Account a = NewAccount(c.name);
    qvm::SetField(a->rules[0].name, c.rule);
    qvm::SetField(a->dbinfo.owner, "own2");
    EXPECT_EQ(s.store.SetUserInfo(c.id, a.get()), c.result) << c.name << " " << c.rule;
  }
  char owner[64], stamp[64];
  s.store.GetMaskInfo(owner, stamp);
  EXPECT_STREQ(owner, "own2") << "a stored account's owner becomes the mask owner";
  EXPECT_STREQ(stamp, "qorstamp") << "an empty stamp column leaves the mask's";
}

TEST_F(DBStore, VersionGatedCopies) {
  Store s(root.Path());
  auto copy = std::make_unique<tagAccountDBService>();
  uint32_t version = 0;
  // Version 0 never equals the store's version, so the first call copies and records it in
  // version. The second call with that value copies nothing, which the zeroed copy shows.
  ASSERT_EQ(s.store.UpdateInfo(2, copy.get(), version), 0u);
  EXPECT_STREQ(copy->name, "sales");
  const uint32_t seen = version;
  std::memset(copy.get(), 0, sizeof *copy);
  ASSERT_EQ(s.store.UpdateInfo(2, copy.get(), version), 0u);
  EXPECT_EQ(copy->name[0], 0) << "the same version copies nothing";
  tagDBConnInfo conn{};
  uint32_t connVersion = seen;
  // With the version already seen, GetDBInfo leaves conn empty. SetPasswd steps the store version
  // by one, after which the connection is copied and connVersion becomes seen + 1.
  ASSERT_EQ(s.store.GetDBInfo(2, &conn, connVersion), 0u);
  EXPECT_EQ(conn.server[0], 0);
  ASSERT_EQ(s.store.SetPasswd(2, "changed"), 0u);
  ASSERT_EQ(s.store.GetDBInfo(2, &conn, connVersion), 0u);
  EXPECT_STREQ(conn.server, "dbhost");
  EXPECT_EQ(connVersion, seen + 1);
  uint32_t other = 0;
  EXPECT_EQ(s.store.UpdateInfo(99, copy.get(), other), uint32_t{QV_ERR_ACCOUNTNOTEXIST});
}

TEST_F(DBStore, RenameAndDeleteKeepFilesUntilTheSave) {
  // Renaming id 2 and deleting id 4 change only memory, and both old files stay until Save removes
  // them. The reload shows one account that kept its password through the rename.
  Store s(root.Path());
  Account sales = Fetch(s.store, 2);
  qvm::SetField(sales->name, "sales2");
  ASSERT_EQ(s.store.SetUserInfo(2, sales.get()), 0u);
  ASSERT_EQ(s.store.DelAccount(4), 0u);
  EXPECT_TRUE(Exists(root / "config/dbservice/sales.ini"));
  EXPECT_TRUE(Exists(root / "config/dbservice/reader.ini"));
  ASSERT_EQ(s.store.Save(), 1);
  EXPECT_FALSE(Exists(root / "config/dbservice/sales.ini"));
  EXPECT_FALSE(Exists(root / "config/dbservice/reader.ini"));
  Store after(root.Path());
  ASSERT_EQ(after.store.Count(), 1u);
  EXPECT_STREQ(Fetch(after.store, 2)->password, "secret1");
}

TEST_F(DBStore, StatisticsPerAccountAndTable) {
  // The ':' name counts toward the account's day but not toward per-table statistics, so
  // GetLastAccess on it stays 0. The list row's text shows the account's connection as
  // "MYSQL:[dbhost].[salesdb]".
  CQVDBService service(0, 0, root.Path().c_str());
  service.ReportTransfer(0, 2, "orders_src", 5, 1000, 10, 1, 0, 0);
  service.ReportTransfer(0, 2, "db:ignored", 1, 1, 1, 1, 0, 0);
  tagTotalInfo rows[8] = {};
  ASSERT_EQ(service.GetTotalInfo(0xFFFFFFFF, 20261214, 20261214, 8, rows), 1);
  EXPECT_STREQ(rows[0].name, "sales");
  EXPECT_EQ(+rows[0].kind, 2) << "upload account";
  EXPECT_EQ(+rows[0].day.downloadBytes, 1701u) << "the day counts every report, the table statistics only plain names";
  EXPECT_NE(service.GetLastAccess(2, "orders_src"), 0u);
  EXPECT_EQ(service.GetLastAccess(2, "db:ignored"), 0u);
  tagReqTableInfo query{5, 2, 20261214, 20261214};
  QVMData out;
  service.GetTableInfo(&query, &out);
  ASSERT_EQ(out.Length(), 4 + sizeof(tagTBRPTInfo));
  tagTBRPTInfo row{};
  std::memcpy(&row, out.Buffer() + 4, sizeof row);
  EXPECT_STREQ(row.table, "orders_src");
  tagUserList list[4] = {};
  ASSERT_EQ(service.GetUserList(list, nullptr, 4), 2u);
  EXPECT_STREQ(list[0].kindText, "MYSQL:[dbhost].[salesdb]");
  EXPECT_EQ(+list[0].type, 1u * 65536u + 1u);
}

}  // namespace
