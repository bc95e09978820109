// Names from a peer or the catalogue that try to leave their place in SQL
// text, run against the private MariaDB: each stays data in every statement
// that takes it, on the client-library route and on ODBC.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvdbplus/db_control.h"
#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

constexpr int kMysql = 1;

struct Hostile {
  const char* what;
  std::string name;
  bool column;  // MariaDB takes it as a column and table name (a NUL it does not)
};

const std::vector<Hostile>& Names() {
  static const std::vector<Hostile> names = {
      {"quote", "a'b", true},
      {"backslash", "a\\b", true},
      {"backslash quote", "a\\'b", true},
      {"NUL", std::string("a\0' OR 1=1#", 11), false},
      {"trailing backslash", "ab\\", true},
      {"GBK trail backslash", "a\x81\x5C", true},
      {"GBK trail quote", "a\x81\x27", true},
      {"every index", "f\\' OR 1=1#", true},
      {"timing oracle", "e\\'' OR IF((SELECT 1)>0,SLEEP(0),0)#", true},
  };
  return names;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

struct Route {
  const char* what;
  bool odbc;
};
const Route kRoutes[] = {{"client library", false}, {"ODBC", true}};

class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);  // SQL error files land here
    qvplat::ResetInstallFolder();
  }
  static tagDBConnInfo Info(const Route& route) {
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
      std::string sql = "SELECT HEX(" + QVDBQuoteLiteral(kMysql, h.name) + ")";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(sql.data(), &r, 0), 1) << route.what << " " << h.what << ": " << db.GetError();
      char got[256] = {};
      r.GetString(0, got, sizeof got);
      EXPECT_EQ(std::string(got), Hex(h.name)) << route.what << " " << h.what;
    }
  }
}

// A column whose type changes has its own indexes dropped first, found by its
// name in the catalogue: the other indexes and the key stay, and the change runs.
TEST_F(HostileNamesTest, AlteringAColumnDropsOnlyItsOwnIndexes) {
  for (const Route& route : kRoutes) {
    for (const Hostile& h : Names()) {
      if (!h.column) continue;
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
      if (!h.column) continue;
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

}  // namespace
