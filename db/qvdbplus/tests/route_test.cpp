// Route-level behaviour against real servers: the private MariaDB (client
// library and ODBC) and SQLite through its ODBC driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <string>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvdbplus/db_control.h"
#include "qvmemory/containers.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

std::string Text(const IQVDBRecords& r, long field) {
  char buf[256];
  return r.GetString(field, buf, sizeof(buf));
}

int64_t ConnectionId(IQVDBControl& db) {
  char sql[] = "SELECT CONNECTION_ID()";
  IQVDBRecords r;
  if (!db.ExecQuery(sql, &r, 0)) return -1;
  return r.GetBigint(0);
}

tagDBConnInfo InfoForRoute(bool odbc) {
  return odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
}

class MariaDbRouteTest : public ::testing::TestWithParam<bool> {};

TEST_P(MariaDbRouteTest, KilledConnectionFailsOnceThenReconnects) {
  IQVDBControl db;
  tagDBConnInfo info = InfoForRoute(GetParam());
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  int64_t first = ConnectionId(db);
  ASSERT_GT(first, 0);
  TestServer::Get().Cli("KILL " + std::to_string(first) + ";");

  char statement[] = "SET @qv_probe = 1";
  EXPECT_EQ(db.SQLExecute(statement), 0);
  EXPECT_STRNE(db.GetError(), "");
  EXPECT_EQ(db.IsConnected(), 0);

  EXPECT_EQ(db.SQLExecute(statement), 1) << db.GetError();
  EXPECT_EQ(db.IsConnected(), 1);
  int64_t second = ConnectionId(db);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);

  // A query on a killed connection fails the same way and the next one reconnects.
  TestServer::Get().Cli("KILL " + std::to_string(second) + ";");
  IQVDBRecords r;
  char query[] = "SELECT 1";
  EXPECT_EQ(db.ExecQuery(query, &r, 0), 0);
  EXPECT_STRNE(db.GetError(), "");
  EXPECT_EQ(r.FieldCount(), 0);
  EXPECT_EQ(db.ExecQuery(query, &r, 0), 1) << db.GetError();
  EXPECT_EQ(r.GetBigint(0), 1);
}

TEST_P(MariaDbRouteTest, StatementsCountsAndErrors) {
  IQVDBControl db;
  tagDBConnInfo info = InfoForRoute(GetParam());
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  std::string table = GetParam() ? "route_odbc" : "route_client";
  std::string drop = "DROP TABLE IF EXISTS " + table;
  std::string create = "CREATE TABLE " + table + " (id int PRIMARY KEY, v varchar(10))";
  std::string insert = "INSERT INTO " + table + " VALUES (1,'a'),(2,'b'),(3,NULL)";
  std::string update = "UPDATE " + table + " SET v='z' WHERE id > 100";
  ASSERT_EQ(db.SQLExecute(drop.data()), 1) << db.GetError();
  ASSERT_EQ(db.SQLExecute(create.data()), 1) << db.GetError();
  long rows = -1;
  ASSERT_EQ(db.SQLExecute(insert.data(), &rows), 1) << db.GetError();
  EXPECT_EQ(rows, 3);
  // No row matched: a success with a count of 0.
  ASSERT_EQ(db.SQLExecute(update.data(), &rows), 1) << db.GetError();
  EXPECT_EQ(rows, 0);

  QVMArray ids(8);
  std::string select = "SELECT id FROM " + table + " ORDER BY id";
  ASSERT_EQ(db.ExecQueryBigint(select.data(), &ids), 1) << db.GetError();
  int64_t got[4] = {};
  EXPECT_EQ(ids.GetNext(got, 1, 4), 3u);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[2], 3);

  // A missing table: the DBMS's own number and state come through.
  char missing[] = "SELECT * FROM no_such_table";
  IQVDBRecords r;
  EXPECT_EQ(db.ExecQuery(missing, &r, 0), 0);
  EXPECT_STREQ(db.GetSqlState(), "42S02");
  EXPECT_EQ(db.IsConnected(), 0);
  // The text holds the DBMS's own message, on a statement as on a query.
  EXPECT_NE(std::string(db.GetError()).find("no_such_table' doesn't exist"), std::string::npos) << db.GetError();
  char wrong[] = "DELETE FROM no_such_table";
  EXPECT_EQ(db.SQLExecute(wrong), 0);
  EXPECT_NE(std::string(db.GetError()).find("no_such_table' doesn't exist"), std::string::npos) << db.GetError();

  // Replacement pairs apply to fetched text, the last pair of the text first.
  db.SetTextReplace("a|b|b|c");
  std::string texts = "SELECT v FROM " + table + " ORDER BY id";
  ASSERT_EQ(db.ExecQuery(texts.data(), &r, 0), 1) << db.GetError();
  EXPECT_EQ(Text(r, 0), "b");
  r.MoveNext();
  EXPECT_EQ(Text(r, 0), "c");
  db.SetTextReplace(nullptr);
  ASSERT_EQ(db.SQLExecute(drop.data()), 1);
}

TEST_P(MariaDbRouteTest, QueryThatBreaksOffAfterItsFirstRowsFailsWhole) {
  IQVDBControl db;
  tagDBConnInfo info = InfoForRoute(GetParam());
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  // Row 50000 raises "Subquery returns more than 1 row" after the server has sent the rows before it.
  char sql[] = "SELECT seq, IF(seq < 50000, seq, (SELECT seq FROM seq_1_to_2)) FROM seq_1_to_100000";
  IQVDBRecords r;
  EXPECT_EQ(db.ExecQuery(sql, &r, 0), 0);
  EXPECT_EQ(r.RecordCount(), 0);
  EXPECT_STRNE(db.GetError(), "");
  if (!GetParam()) {  // the client library's own text; ODBC texts carry the return code
    EXPECT_NE(std::string(db.GetError()).find("more than 1 row"), std::string::npos) << db.GetError();
  }
  char ok[] = "SELECT COUNT(*) FROM seq_1_to_100000";
  ASSERT_EQ(db.ExecQuery(ok, &r, 0), 1) << db.GetError();
  EXPECT_EQ(r.GetBigint(0), 100000);
}

TEST_P(MariaDbRouteTest, ConnectedObjectKeepsItsConnection) {
  IQVDBControl db;
  tagDBConnInfo info = InfoForRoute(GetParam());
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  int64_t id = ConnectionId(db);
  tagDBConnInfo wrong = info;
  qvm::SetField(wrong.password, "wrong");
  EXPECT_EQ(db.ConnectDBSrv(0, &wrong, 30), 1);
  EXPECT_EQ(ConnectionId(db), id);

  IQVDBControl other;
  EXPECT_EQ(other.ConnectDBSrv(0, &wrong, 30), 0);
  EXPECT_STRNE(other.GetError(), "");
  EXPECT_EQ(other.IsConnected(), 0);

  // Moving hands the connection over whole.
  IQVDBControl moved(std::move(db));
  EXPECT_EQ(db.IsConnected(), 0);
  EXPECT_EQ(moved.IsConnected(), 1);
  EXPECT_EQ(ConnectionId(moved), id);
}

INSTANTIATE_TEST_SUITE_P(Routes, MariaDbRouteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Odbc" : "ClientLibrary"; });

TEST(ClientLibraryTest, LocalhostReachesTheGivenPortOverTcp) {
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  qvm::SetField(info.server, "localhost:" + TestServer::Get().Value("PORT"));
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  char sql[] = "SELECT @@port";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1);
  EXPECT_EQ(std::to_string(r.GetBigint(0)), TestServer::Get().Value("PORT"));
}

TEST(ClientLibraryTest, Utf8ConnectionGivesGbkText) {
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS utf8text; CREATE TABLE utf8text (s varchar(20) CHARACTER SET utf8mb4);"
      "INSERT INTO utf8text VALUES (_utf8mb4 X'E4B8ADE69687'), (_utf8mb4 X'E0B881');");
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  ASSERT_EQ(db.ConnectDBSrv(1, &info, 60), 1) << db.GetError();
  EXPECT_EQ(db.GetCharset(), 1);
  char sql[] = "SELECT s FROM utf8text";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1) << db.GetError();
  EXPECT_EQ(Text(r, 0), "\xD6\xD0\xCE\xC4");  // GBK 中文
  r.MoveNext();
  EXPECT_EQ(Text(r, 0), "\x81\x32\xCE\x39");  // Thai: its GB18030 form

  // The description's character set alone makes the connection speak UTF-8, and the fetch follows it.
  IQVDBControl byDescription;
  info.charset = 1;
  ASSERT_EQ(byDescription.ConnectDBSrv(0, &info, 60), 1) << byDescription.GetError();
  ASSERT_EQ(byDescription.ExecQuery(sql, &r, 0), 1);
  EXPECT_EQ(Text(r, 0), "\xD6\xD0\xCE\xC4");
}

TEST(ClientLibraryTest, OracleAndDb2StatementsGoUpperCase) {
  // An Oracle description on a data source: the statement is upper-cased in the caller's buffer.
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().DsnInfo("", QV_DBMS_ORACLE);
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  char sql[] = "select 'abc' as v";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1) << db.GetError();
  EXPECT_STREQ(sql, "SELECT 'ABC' AS V");
  EXPECT_EQ(Text(r, 0), "ABC");
  char statement[] = "set @qv_probe = 1";
  ASSERT_EQ(db.SQLExecute(statement), 1);
  EXPECT_STREQ(statement, "SET @QV_PROBE = 1");
}

// SQLite through its ODBC driver: a second driver for the route's own behaviour.
TEST(SqliteOdbcTest, StatementsFetchesAndNoData) {
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().DsnInfo(TestServer::Get().Value("SQLITE_DSN"));
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  char drop[] = "DROP TABLE IF EXISTS items";
  char create[] = "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE, data BLOB, note TEXT)";
  ASSERT_EQ(db.SQLExecute(drop), 1) << db.GetError();
  ASSERT_EQ(db.SQLExecute(create), 1) << db.GetError();

  IQVDBRecords r;
  char all[] = "SELECT id, name, price, data, note FROM items ORDER BY id";
  ASSERT_EQ(db.ExecQuery(all, &r, 0), 1) << db.GetError();  // no rows: still a success
  EXPECT_EQ(r.RecordCount(), 0);
  EXPECT_EQ(r.FieldCount(), 5);

  long rows = -1;
  char insert[] =
      "INSERT INTO items VALUES (1, 'pen', 1.5, X'000102', ''), (2, NULL, NULL, NULL, NULL),"
      " (3, 'long', 2.25, zeroblob(70000), replace(hex(zeroblob(100000)), '00', 'ab'))";
  ASSERT_EQ(db.SQLExecute(insert, &rows), 1) << db.GetError();
  EXPECT_EQ(rows, 3);
  char none[] = "DELETE FROM items WHERE id > 100";
  ASSERT_EQ(db.SQLExecute(none, &rows), 1) << db.GetError();  // SQL_NO_DATA: nothing deleted, no failure
  EXPECT_EQ(rows, 0);

  ASSERT_EQ(db.ExecQuery(all, &r, 0), 1) << db.GetError();
  ASSERT_EQ(r.RecordCount(), 3);
  EXPECT_EQ(r.GetBigint(0), 1);
  EXPECT_EQ(Text(r, 1), "pen");
  double price = 0;
  std::memcpy(&price, r.Value(2), 8);
  EXPECT_EQ(price, 1.5);
  EXPECT_EQ(r.ValueLength(3), 3);
  EXPECT_EQ(std::string(r.Value(3), 3), std::string("\0\1\2", 3));
  EXPECT_EQ(r.ValueLength(4), 1);  // '' keeps its NUL
  r.MoveNext();
  for (long f = 1; f < 5; ++f) EXPECT_EQ(r.ValueLength(f), 0) << f;  // NULLs are empty
  r.MoveNext();
  // Values longer than one piece come whole.
  EXPECT_EQ(r.ValueLength(3), 70000);
  EXPECT_EQ(r.ValueLength(4), 200001);
  EXPECT_EQ(std::string(r.Value(4), 4), "abab");
  EXPECT_EQ(+r.Field(4).maxLength, 200001);

  // A FLOAT column is a double-precision type in ODBC: its values keep their digits.
  char drop2[] = "DROP TABLE IF EXISTS floats";
  char create2[] = "CREATE TABLE floats (x FLOAT, y REAL)";
  char insert2[] = "INSERT INTO floats VALUES (0.1, 0.1)";
  ASSERT_EQ(db.SQLExecute(drop2), 1);
  ASSERT_EQ(db.SQLExecute(create2), 1);
  ASSERT_EQ(db.SQLExecute(insert2), 1);
  char floats[] = "SELECT x FROM floats";
  IQVDBRecords f;
  ASSERT_EQ(db.ExecQuery(floats, &f, 0), 1) << db.GetError();
  ASSERT_EQ(+f.Field(0).type, QVDB_DOUBLE);
  double x = 0;
  std::memcpy(&x, f.Value(0), 8);
  EXPECT_EQ(x, 0.1);

  // Code map 1 turns narrow text into UTF-16.
  ASSERT_EQ(db.ExecQuery(all, &r, 1), 1) << db.GetError();
  EXPECT_EQ(+r.Field(1).type, QVDB_WTEXT);
  EXPECT_EQ(r.ValueLength(1), 8);
  EXPECT_EQ(std::string(r.Value(1), 8), std::string("p\0e\0n\0\0\0", 8));

  // Code maps on GBK text as the driver hands it over: 国 becomes 國 in UTF-16 (2) and in Big5 (3).
  char gbk[] = "SELECT CAST(X'B9FA41' AS TEXT) AS t";
  ASSERT_EQ(db.ExecQuery(gbk, &r, 2), 1) << db.GetError();
  EXPECT_EQ(+r.Field(0).type, QVDB_WTEXT);
  EXPECT_EQ(std::string(r.Value(0), static_cast<size_t>(r.ValueLength(0))), std::string("\x0B\x57\x41\0\0\0", 6));
  ASSERT_EQ(db.ExecQuery(gbk, &r, 3), 1) << db.GetError();
  EXPECT_EQ(+r.Field(0).type, QVDB_TEXT);
  EXPECT_EQ(std::string(r.Value(0), static_cast<size_t>(r.ValueLength(0))), std::string("\xB0\xEA\x41\0", 4));

  // A failed statement closes the connection; the next call reconnects.
  char bad[] = "SELECT * FROM no_such_items";
  EXPECT_EQ(db.ExecQuery(bad, &r, 0), 0);
  EXPECT_STRNE(db.GetError(), "");
  EXPECT_EQ(db.IsConnected(), 0);
  ASSERT_EQ(db.ExecQuery(all, &r, 0), 1) << db.GetError();
  EXPECT_EQ(db.IsConnected(), 1);
  // A statement that gives no columns cannot be a query.
  char notQuery[] = "UPDATE items SET price = 0 WHERE id = 1";
  EXPECT_EQ(db.ExecQuery(notQuery, &r, 0), 0);
  EXPECT_STREQ(db.GetError(), "ERROR : SQLNumResultCols<1");
}

// SQL Server, Oracle and DB2 descriptions connect through the ODBC driver named
// in the settings. MariaDB's driver stands in for the one of a SQL Server here,
// which shows the connection text (quoted password included) working end to end.
class DriverRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string config = home_ / "config";
    mkdir(config.c_str(), 0755);
    std::ofstream(config + "/settings.ini") << "[odbc]\nmssql_driver=MariaDB\noracle_driver=No Such Driver\n";
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  void TearDown() override {
    unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  TempFolder home_;
};

TEST_F(DriverRouteTest, ConnectsThroughTheConfiguredDriver) {
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  info.kind = QV_DBMS_MSSQL;
  qvm::SetField(info.server, "127.0.0.1," + TestServer::Get().Value("PORT"));
  IQVDBControl db;
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  EXPECT_EQ(db.GetMssqlVersion(), 8);  // this server has no SERVERPROPERTY: the built-in version stays
  char sql[] = "SELECT DATABASE(), @@port";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1) << db.GetError();
  EXPECT_EQ(Text(r, 0), TestServer::Get().Value("DATABASE"));
  EXPECT_EQ(std::to_string(r.GetBigint(1)), TestServer::Get().Value("PORT"));
}

// The version read after connect, from a server that answers SERVERPROPERTY: a
// stored function of that name stands in for SQL Server's.
TEST_F(DriverRouteTest, TheServersVersionIsReadAfterConnect) {
  const struct {
    const char* productVersion;  // SQL text
    int major;
  } kCases[] = {{"'15.0.2000.5'", 15}, {"'9.00.1399.06'", 9}, {"NULL", 8}, {"'not a version'", 8}};
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  info.kind = QV_DBMS_MSSQL;
  qvm::SetField(info.server, "127.0.0.1," + TestServer::Get().Value("PORT"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.productVersion);
    TestServer::Get().Cli(std::string("DROP FUNCTION IF EXISTS SERVERPROPERTY;"
                                      "CREATE FUNCTION SERVERPROPERTY(p VARCHAR(64)) RETURNS VARCHAR(64)"
                                      " DETERMINISTIC RETURN IF(p = 'productversion', ") +
                          c.productVersion + ", NULL)");
    IQVDBControl db;
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
    EXPECT_EQ(db.GetMssqlVersion(), c.major);
  }
  TestServer::Get().Cli("DROP FUNCTION SERVERPROPERTY");
}

TEST_F(DriverRouteTest, ClearTextsForWhatCannotWork) {
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  info.kind = QV_DBMS_ORACLE;
  IQVDBControl oracle;
  EXPECT_EQ(oracle.ConnectDBSrv(0, &info, 60), 0);
  EXPECT_NE(std::string(oracle.GetError()).find("ODBC driver \"No Such Driver\" for Oracle is not installed"),
            std::string::npos)
      << oracle.GetError();

  info.kind = QV_DBMS_MSSQL;
  info.flags = QV_DBFLAG_INTEGRATED;
  IQVDBControl integrated;
  EXPECT_EQ(integrated.ConnectDBSrv(0, &info, 60), 0);
  EXPECT_NE(std::string(integrated.GetError()).find("integrated security"), std::string::npos);

  info.flags = 0;
  qvm::SetField(info.password, "wrong");
  qvm::SetField(info.server, "127.0.0.1:" + TestServer::Get().Value("PORT"));
  IQVDBControl denied;
  EXPECT_EQ(denied.ConnectDBSrv(0, &info, 60), 0);
  EXPECT_NE(std::string(denied.GetError()).find("SQLDriverConnect:-1"), std::string::npos) << denied.GetError();
  EXPECT_EQ(std::string(denied.GetError()).find("wrong"), std::string::npos);  // never the password
}

}  // namespace
