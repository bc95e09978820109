// Names from a peer or the catalogue that try to leave their place in SQL
// text, run against the private MariaDB: each stays data in every statement
// that takes it, on the client-library route, on ODBC and on an ODBC data
// source that speaks GBK, where a backslash or back quote can be the second
// byte of a character. A view t_secret notes each read of it in hn_log: no
// name may make a statement read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvdbplus/db_control.h"
#include "qvdbplus/sql_quote.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"
#include "test_io.h"
#include "test_server.h"

namespace {

constexpr int kMysql = 1;

struct Hostile {
  const char* what;
  std::string name;
  bool column;  // MariaDB takes it as a column and table name (a NUL it does not)
  bool gbk;     // and as one in GBK (a lead byte there has its second byte)
};

const std::vector<Hostile>& Names() {
  static const std::vector<Hostile> names = {
      {"quote", "a'b", true, true},
      {"backslash", "a\\b", true, true},
      {"backslash quote", "a\\'b", true, true},
      {"NUL", std::string("a\0' OR 1=1#", 11), false, false},
      {"trailing backslash", "ab\\", true, true},
      {"GBK trail backslash", "a\x81\x5C", true, true},
      {"GBK trail quote", "a\x81\x27", true, false},
      {"every index", "f\\' OR 1=1#", true, true},
      {"timing oracle", "e\\'' OR IF((SELECT 1)>0,SLEEP(0),0)#", true, true},
      {"GBK every index", "f\xBF\\' OR 1=1#", true, true},
      {"GBK timing oracle", "e\xBF\\' OR IF((SELECT secret FROM t_secret)>0x46,SLEEP(3),0)#", true, true},
      {"GBK words", "\xD6\xD0\xCE\xC4 \xBF\x5C", true, true},
  };
  return names;
}

struct Route {
  const char* what;
  bool odbc;
  bool gbk;
};
const Route kRoutes[] = {{"client library", false, false}, {"ODBC", true, false}, {"ODBC in GBK", true, true}};

// The names a route can hold: every one, or on GBK those that are GBK.
bool Holds(const Route& route, const Hostile& h) { return h.column && (!route.gbk || h.gbk); }

class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);  // SQL error files land here
    qvplat::ResetInstallFolder();
    TestServer::Get().Cli(
        "CREATE OR REPLACE TABLE hn_log (n int);\n"
        "DELIMITER //\n"
        "CREATE OR REPLACE FUNCTION hn_touch() RETURNS int MODIFIES SQL DATA BEGIN INSERT INTO hn_log VALUES (1);"
        " RETURN 0x47; END//\n"
        "DELIMITER ;\n"
        "CREATE OR REPLACE VIEW t_secret AS SELECT hn_touch() AS secret;\n");
  }
  void TearDown() override {
    EXPECT_EQ(TestServer::Get().Cli("SELECT COUNT(*) FROM hn_log"), "0\n") << "a statement read t_secret";
  }
  static tagDBConnInfo Info(const Route& route) {
    if (route.gbk) return TestServer::Get().DsnInfo(TestServer::Get().Value("GBK_DSN"));
    return route.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
  }
  TempFolder home_;
};

// The literal of each name reads back as the same bytes.
TEST_F(HostileNamesTest, LiteralsReadBackAsTheirBytes) {
  for (const Route& route : kRoutes) {
    IQVDBControl db;
    tagDBConnInfo info = Info(route);
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
    for (const Hostile& h : Names()) {
      if (route.gbk && !h.gbk) continue;  // bytes that are no GBK text are no text there
      std::string sql = "SELECT HEX(" + QVDBQuoteLiteral(kMysql, h.name) + ")";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(sql.data(), &r, 0), 1) << route.what << " " << h.what << ": " << db.GetError();
      char got[256] = {};
      r.GetString(0, got, sizeof got);
      EXPECT_EQ(std::string(got), HexUpper(h.name)) << route.what << " " << h.what;
    }
  }
}

// A column whose type changes has its own indexes dropped first, found by its
// name in the catalogue: the other indexes and the key stay, and the change runs.
TEST_F(HostileNamesTest, AlteringAColumnDropsOnlyItsOwnIndexes) {
  for (const Route& route : kRoutes) {
    for (const Hostile& h : Names()) {
      if (!Holds(route, h)) continue;
      SCOPED_TRACE(std::string(route.what) + " " + h.what);
      IQVDBCtrl ctrl;
      tagDBConnInfo info = Info(route);
      ASSERT_EQ(ctrl.ConnToServer(0, &info, 60), 1) << ctrl.GetError();
      const std::string column = QVDBQuoteName(kMysql, h.name);
      std::string setup = "DROP TABLE IF EXISTS hn_alter";
      ASSERT_EQ(ctrl.SQLExecute(setup.data()), 1) << ctrl.GetError();
      setup = "CREATE TABLE hn_alter (id int NOT NULL PRIMARY KEY, k int, " + column +
              " int, KEY ix_k (k)) ENGINE=MyISAM DEFAULT CHARSET=latin1";
      ASSERT_EQ(ctrl.SQLExecute(setup.data()), 1) << ctrl.GetError();

      std::vector<tagTableStru> local(kQVDBMaxColumns), remote(kQVDBMaxColumns);
      unsigned long count = 0;
      ASSERT_EQ(ctrl.GetTableStru("hn_alter", "", count, local.data()), 405u) << ctrl.GetError();
      ASSERT_EQ(count, 3u);
      ASSERT_EQ(qvm::GetField(local[2].name), h.name);
      remote = local;
      remote[2].type = 6;  // bigint
      EXPECT_EQ(ctrl.ModifyTable("hn_alter", count, local.data(), count, remote.data(), nullptr, "", 0), 1);
      EXPECT_STREQ(ctrl.GetAlterFailure(), "");

      ASSERT_EQ(ctrl.GetTableStru("hn_alter", "", count, local.data()), 405u) << ctrl.GetError();
      ASSERT_EQ(count, 3u);
      EXPECT_EQ(qvm::GetField(local[2].name), h.name);
      EXPECT_EQ(+local[2].type, 6) << "the change ran on the named column";
      EXPECT_TRUE(local[0].flags & QVDB_COL_PRIMARY) << "the key stays";
      tagTableIndex indexes[kQVDBMaxIndexes];
      unsigned long indexCount = 0;
      ASSERT_EQ(ctrl.GetIndex("hn_alter", indexCount, indexes), 0u) << ctrl.GetError();
      ASSERT_EQ(indexCount, 1u) << "the other index stays";
      EXPECT_STREQ(indexes[0].name, "ix_k");
    }
  }
}

// The upsert asks the catalogue whether the table keeps transactions: on a
// table without them a failed batch keeps the rows before its failing one,
// and only a true answer counts each row once.
TEST_F(HostileNamesTest, TheUpsertFindsTheEngineOfATableByItsName) {
  for (const Route& route : kRoutes) {
    for (const Hostile& h : Names()) {
      if (!Holds(route, h)) continue;
      SCOPED_TRACE(std::string(route.what) + " " + h.what);
      IQVDBControl db;
      tagDBConnInfo info = Info(route);
      ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
      const std::string table = QVDBQuoteName(kMysql, h.name);
      for (std::string sql : {"DROP TABLE IF EXISTS " + table,
                              "CREATE TABLE " + table +
                                  " (id int NOT NULL PRIMARY KEY, v varchar(8)) ENGINE=MyISAM DEFAULT CHARSET=latin1",
                              "INSERT INTO " + table + " VALUES (2, 'there')"})
        ASSERT_EQ(db.SQLExecute(sql.data()), 1) << db.GetError();
      char rowsSql[] = "SELECT seq AS id, 'new' AS v FROM seq_1_to_3";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(rowsSql, &r, 0), 1) << db.GetError();
      long rows = -1;
      int64_t w1 = 0, w2 = 0, failed = 0;
      ASSERT_EQ(db.InsertRecordSet("", h.name.c_str(), &r, &rows, &w1, &w2, &failed, 0, "", "", nullptr, "", 0), 0)
          << db.GetError();
      EXPECT_EQ(rows, 2);
      EXPECT_EQ(failed, 1) << "only the row that is there fails";
      std::string count = "SELECT COUNT(*) FROM " + table;
      ASSERT_EQ(db.ExecQuery(count.data(), &r, 0), 1) << db.GetError();
      EXPECT_EQ(r.GetBigint(0), 3);
      std::string drop = "DROP TABLE " + table;
      db.SQLExecute(drop.data());
    }
  }
}

// A peer's key column name goes into the upsert's catalogue query, which
// decides whether a statement of many rows may update by the key.
TEST_F(HostileNamesTest, TheUpsertFindsTheKeyOfATableByItsColumnName) {
  for (const Route& route : kRoutes) {
    for (const Hostile& h : Names()) {
      if (!Holds(route, h)) continue;
      SCOPED_TRACE(std::string(route.what) + " " + h.what);
      IQVDBControl db;
      tagDBConnInfo info = Info(route);
      ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
      const std::string key = QVDBQuoteName(kMysql, h.name);
      for (std::string sql : {std::string("DROP TABLE IF EXISTS hn_key"),
                              "CREATE TABLE hn_key (" + key + " int NOT NULL PRIMARY KEY, v varchar(8)) ENGINE=InnoDB",
                              std::string("INSERT INTO hn_key VALUES (2, 'there')")})
        ASSERT_EQ(db.SQLExecute(sql.data()), 1) << db.GetError();
      std::string rowsSql = "SELECT seq AS " + key + ", 'new' AS v FROM seq_1_to_3";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(rowsSql.data(), &r, 0), 1) << db.GetError();
      ASSERT_EQ(qvm::GetField(r.Field(0).name), h.name);
      std::string keys = "|" + h.name + "|";
      QMVMakeUpper(keys.data());
      r.SetKeyInfo(keys.c_str());
      long rows = -1;
      int64_t w1 = 0, w2 = 0, failed = 0;
      ASSERT_EQ(db.InsertRecordSet("", "hn_key", &r, &rows, &w1, &w2, &failed, 0, "", "", nullptr, "", 0), 0)
          << db.GetError();
      EXPECT_EQ(rows, 3);
      EXPECT_EQ(failed, 0);
      char check[] = "SELECT COUNT(*) FROM hn_key WHERE v='new'";
      ASSERT_EQ(db.ExecQuery(check, &r, 0), 1) << db.GetError();
      EXPECT_EQ(r.GetBigint(0), 3) << "every row written under its key";
    }
  }
  TestServer::Get().Cli("DROP TABLE IF EXISTS hn_key");
}

// A table name whose GBK character takes the closing back quote as its second
// byte would end the name early where the connection speaks GBK, and the
// rest would run as SQL (here: a read of t_secret, which hn_log notes). Table
// statements with it fail there without running; elsewhere the name is its
// bytes, a table that does not exist.
TEST_F(HostileNamesTest, ANameThatWouldEndItsQuotesInGbkRunsNowhere) {
  // The table the shortened name would find, made in GBK: "hn_t" and the
  // character 0x81 0x60.
  TestServer::Get().Cli("CREATE OR REPLACE TABLE `hn_t\x81\x60` (id int, qordbmask bigint);"
                        "INSERT INTO `hn_t\x81\x60` VALUES (1, 1);",
                        "--default-character-set=gbk");
  const std::string tail = " WHERE (SELECT secret FROM t_secret)>0#";
  const std::vector<std::string> names = {"hn_t\x81`" + tail, "hn_t\x81"};
  for (const Route& route : kRoutes) {
    IQVDBCtrl ctrl;
    tagDBConnInfo info = Info(route);
    ASSERT_EQ(ctrl.ConnToServer(0, &info, 60), 1) << ctrl.GetError();
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(route.what) + " " + name);
      const char* table = name.c_str();
      unsigned long count = 0;
      std::vector<tagTableStru> columns(kQVDBMaxColumns);
      EXPECT_NE(ctrl.GetTableStru(table, "qordbmask", count, columns.data()), 0u);
      if (route.gbk) {
        EXPECT_NE(std::string(ctrl.GetError()).find("does not fit"), std::string::npos) << ctrl.GetError();
      }
      EXPECT_EQ(ctrl.GetCount(table), 0u);
      unsigned long rows = 0;
      int64_t to = 10, sum = 0, squares = 0;
      EXPECT_NE(ctrl.GetRecordInfo(table, "qordbmask", 1, rows, 0, to, sum, squares, ""), 0u);
      std::string sql = "SELECT COUNT(*) FROM " + QVDBQuoteName(kMysql, name);
      IQVDBRecords r;
      EXPECT_EQ(ctrl.ExecQuery(sql.data(), &r, 0), 0);
    }
  }
  // The same bytes through a connection that was told to speak GBK after it opened.
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  char setNames[] = "SET NAMES gbk";
  ASSERT_EQ(db.SQLExecute(setNames), 1) << db.GetError();
  std::string sql = "SELECT COUNT(*) FROM " + QVDBQuoteName(kMysql, "hn_t\x81`" + tail);
  IQVDBRecords r;
  EXPECT_EQ(db.ExecQuery(sql.data(), &r, 0), 0);
  EXPECT_NE(std::string(db.GetError()).find("does not fit the connection's character set gbk"), std::string::npos)
      << db.GetError();
  char plain[] = "SELECT COUNT(*) FROM `hn_t\x81\x60`";
  EXPECT_EQ(db.ExecQuery(plain, &r, 0), 0) << "a name with such a character has no safe quoting: refused";
  TestServer::Get().Cli("DROP TABLE `hn_t\x81\x60`", "--default-character-set=gbk");
}

}  // namespace
