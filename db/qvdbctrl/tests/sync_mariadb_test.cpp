// Moving rows between two databases on the private MariaDB server: record-set
// streams, the upsert, stamp ranges, table creation and alteration, and a whole
// table brought in line chunk by chunk. The mariadb client is the witness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "converge.h"
#include "platform/install_path.h"
#include "qvdbctrl/column_types.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/alloc.h"
#include "qvmemory/data.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

const std::string kSecond = "qvtest_two";

std::string Cli(const std::string& sql) { return TestServer::Get().Cli(sql); }
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
std::string One(const std::string& sql) { return Trim(Cli(sql)); }

// The table of the value-fidelity test: every column type the first database part reads.
const char* kAllTypes = R"(
DROP TABLE IF EXISTS rt_src;
CREATE TABLE rt_src (
  id int NOT NULL PRIMARY KEY, b bit(10), ti tinyint, tu tinyint unsigned, iu int unsigned, bi bigint,
  bu bigint unsigned, de decimal(30,10), fl float, db double, d date, dt datetime, ts timestamp NULL,
  d6 datetime(6), tm time, yr year, c char(8), vc varchar(40), vb varchar(20) binary, tx text, bl blob,
  en enum('alpha','beta'), st set('x','y','z'), lc char(255), lb binary(20)
) DEFAULT CHARSET=latin1;
INSERT INTO rt_src VALUES
(1, b'1010101010', -128, 255, 4294967295, -9223372036854775808, 18446744073709551615,
 123456789012345.1234567890, 3.14159, 2.718281828459045, '2024-02-29', '2024-02-29 13:45:59',
 '2024-02-29 13:45:59', '2024-02-29 13:45:59.123456', '13:45:59', 2024, X'B9FABCD2', X'D6D0CEC4C4DAC8DD', X'B0A1',
 X'B0A1B0A20A09', X'00FF0041', 'beta', 'x,z', 'long', X'0001'),
(2, b'0000000001', 127, 0, 2147483648, 9223372036854775807, 9223372036854775808,
 -99999999999999999999.9999999999, -1.5e-10, -1e300, '1000-01-01', '9999-12-31 23:59:59',
 '1970-01-02 00:00:00', '1000-01-01 00:00:00.000001', '00:00:00', 1901, '', '', '', '', X'00', 'alpha', '', '', ''),
(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
 NULL, NULL, NULL, NULL, NULL, NULL);
)";

class SyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Cli("DROP DATABASE IF EXISTS " + kSecond + "; CREATE DATABASE " + kSecond + " DEFAULT CHARSET latin1;");
  }
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    tagDBConnInfo a = TestServer::Get().MysqlInfo();
    ASSERT_EQ(one_.ConnToServer(0, &a, 60), 1) << one_.GetError();
    tagDBConnInfo b = TestServer::Get().MysqlInfo();
    qvm::SetField(b.database, kSecond);
    ASSERT_EQ(two_.ConnToServer(0, &b, 60), 1) << two_.GetError();
  }

  // Rows of a.table that b.table lacks, and the other way round.
  static std::string Except(const std::string& a, const std::string& b, const std::string& columns = "*") {
    return One("SELECT COUNT(*) FROM (SELECT " + columns + " FROM " + a + " EXCEPT SELECT " + columns + " FROM " + b +
               ") x;");
  }

  TempFolder home_;
  IQVDBCtrl one_, two_;
};

// ExecQuery -> stream -> load -> CreateTable from the structure -> upsert, on each route.
TEST_F(SyncTest, EveryColumnTypeRoundTripsIntoASecondDatabase) {
  Cli(kAllTypes);
  const std::string db = TestServer::Get().Value("DATABASE");
  struct Route {
    const char* what;
    bool odbc;
    std::string target;  // database.table of the copy
  } routes[] = {{"client library", false, kSecond + ".rt_src"}, {"ODBC", true, db + ".rt_odbc"}};
  for (const Route& route : routes) {
    IQVDBCtrl src, dst;
    tagDBConnInfo a = route.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
    ASSERT_EQ(src.ConnToServer(0, &a, 60), 1) << src.GetError();
    tagDBConnInfo b = a;
    if (!route.odbc) qvm::SetField(b.database, kSecond);
    ASSERT_EQ(dst.ConnToServer(0, &b, 60), 1) << dst.GetError();
    std::string table = route.target.substr(route.target.find('.') + 1);
    Cli("DROP TABLE IF EXISTS " + route.target + ";");

    char sql[] = "SELECT * FROM rt_src ORDER BY id";
    IQVDBRecords fetched;
    ASSERT_EQ(src.ExecQuery(sql, &fetched, 0), 1) << src.GetError();
    std::string stream(fetched.TotalSize(), '\0');
    ASSERT_EQ(fetched.WriteToStream(stream.data()), 1);
    IQVDBRecords arrived;
    ASSERT_EQ(arrived.LoadFromStream(stream.data(), static_cast<long>(stream.size())), 1);

    std::vector<tagTableStru> columns(kQVDBMaxColumns);
    unsigned long count = 0;
    ASSERT_EQ(src.GetTableStru("rt_src", "id", count, columns.data()), 0u) << route.what;
    ASSERT_EQ(dst.CreateTable(table.c_str(), count, columns.data(), 0, nullptr, nullptr, "test", 1), 1)
        << route.what << ": " << dst.GetError();
    arrived.SetKeyInfo("|ID|");
    long rows = 0;
    int64_t w1 = 0, w2 = 0, failed = 0;
    ASSERT_EQ(dst.InsertRecordSet(table.c_str(), arrived, &rows, &w1, &w2, &failed, 0, "", columns.data(), "", 0), 0)
        << dst.GetError();
    EXPECT_EQ(rows, 3) << route.what << ": " << dst.GetError();
    EXPECT_EQ(failed, 0) << route.what << ": " << dst.GetError();
    EXPECT_EQ(Except(db + ".rt_src", route.target), "0") << route.what;
    EXPECT_EQ(Except(route.target, db + ".rt_src"), "0") << route.what;
    // Empty texts stay empty texts and NULLs NULLs, row by row: vc IS NULL, vc = '', tx IS NULL, tx = ''.
    struct Expected {
      int id;
      const char* flags;
    } const kEmptyOrNull[] = {{1, "0\t0\t0\t0"}, {2, "0\t1\t0\t1"}, {3, "1\tNULL\t1\tNULL"}};
    for (const Expected& e : kEmptyOrNull)
      EXPECT_EQ(One("SELECT vc IS NULL, vc = '', tx IS NULL, tx = '' FROM " + route.target +
                    " WHERE id = " + std::to_string(e.id) + ";"),
                e.flags)
          << route.what << " id " << e.id;
    // Values of 2^31 and above in unsigned columns survived, and the created column holds them.
    EXPECT_EQ(One("SELECT iu FROM " + route.target + " WHERE id = 2;"), "2147483648") << route.what;
  }
  // char(255) stayed char; binary(20) stayed binary; a longer char is made varchar (MySQL's char limit).
  std::string created = Cli("SHOW CREATE TABLE " + kSecond + ".rt_src;");
  EXPECT_NE(created.find("`lc` char(255)"), std::string::npos) << created;
  EXPECT_NE(created.find("`d6` datetime(6)"), std::string::npos) << created;
  tagTableStru wide{};
  qvm::SetField(wide.name, "w");
  wide.type = QVDB_COL_CHAR;
  wide.length = 300;
  wide.flags = QVDB_COL_NULLABLE;
  Cli("DROP TABLE IF EXISTS " + kSecond + ".wide_char;");
  ASSERT_EQ(two_.CreateTable("wide_char", 1, &wide, 0, nullptr, nullptr, "test", 1), 1) << two_.GetError();
  EXPECT_NE(Cli("SHOW CREATE TABLE " + kSecond + ".wide_char;").find("`w` varchar(300)"), std::string::npos);
  // A table of 400 columns: its statement runs far past 8,000 bytes.
  std::vector<tagTableStru> many(400);
  for (size_t i = 0; i < many.size(); ++i) {
    qvm::SetField(many[i].name, "a_rather_long_column_name_" + std::to_string(i));
    many[i].type = QVDB_COL_INT;
    many[i].flags = i == 0 ? QVDB_COL_PRIMARY : QVDB_COL_NULLABLE;
  }
  Cli("DROP TABLE IF EXISTS " + kSecond + ".many_columns;");
  ASSERT_EQ(two_.CreateTable("many_columns", many.size(), many.data(), 0, nullptr, nullptr, "test", 1), 1)
      << two_.GetError();
  EXPECT_EQ(One("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema='" + kSecond +
                "' AND table_name='many_columns';"), "400");
}

// Rows 1 to 3 into a target holding row 1 unchanged and row 2 changed.
TEST_F(SyncTest, UpsertCountsEveryRowOnceOnBothRoutes) {
  const std::string db = TestServer::Get().Value("DATABASE");
  Cli("DROP TABLE IF EXISTS up_src; CREATE TABLE up_src (id int NOT NULL, v varchar(10), n int, g int, "
      "PRIMARY KEY(id)) DEFAULT CHARSET=latin1;"
      "INSERT INTO up_src VALUES (1,'one',10,NULL),(2,'two',NULL,NULL),(3,NULL,30,NULL);");
  struct Case {
    const char* what;
    bool odbc;
    bool primaryKey;
    const char* gather;
  } cases[] = {
      {"client, key", false, true, ""},     {"client, no key", false, false, ""}, {"client, gather", false, true, "g"},
      {"ODBC, key", true, true, ""},        {"ODBC, no key", true, false, ""},    {"ODBC, gather", true, true, "g"},
  };
  for (const Case& c : cases) {
    bool gathering = !std::string(c.gather).empty();
    Cli(std::string("DROP TABLE IF EXISTS up_dst; CREATE TABLE up_dst (id int NOT NULL, v varchar(10), n int, g int") +
        (c.primaryKey ? (gathering ? ", PRIMARY KEY(id, g)" : ", PRIMARY KEY(id)") : "") + ") DEFAULT CHARSET=latin1;" +
        (std::string(c.gather).empty() ? "INSERT INTO up_dst VALUES (1,'one',10,NULL),(2,'old',5,NULL);"
                                       : "INSERT INTO up_dst VALUES (1,'one',10,7),(2,'old',5,7),(2,'other',5,8);"));
    IQVDBCtrl ctrl;
    tagDBConnInfo info = c.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
    ASSERT_EQ(ctrl.ConnToServer(0, &info, 60), 1) << ctrl.GetError();
    char sql[] = "SELECT * FROM up_src ORDER BY id";
    IQVDBRecords r;
    ASSERT_EQ(ctrl.ExecQuery(sql, &r, 0), 1);
    r.SetKeyInfo("|ID|");
    long rows = -1;
    int64_t w1 = 100, w2 = 0, failed = 0;
    ASSERT_EQ(ctrl.InsertRecordSet("up_dst", r, &rows, &w1, &w2, &failed, 0, "", nullptr, c.gather, 7), 0)
        << c.what << ": " << ctrl.GetError();
    EXPECT_EQ(rows, 3) << c.what;
    EXPECT_EQ(w1, 103) << c.what;  // raised, not reset
    EXPECT_EQ(w2, 3) << c.what;
    EXPECT_EQ(failed, 0) << c.what << ": " << ctrl.GetError();
    std::string where = std::string(c.gather).empty() ? "" : " WHERE g = 7";
    EXPECT_EQ(One("SELECT COUNT(*), COUNT(DISTINCT id) FROM up_dst" + where + ";"), "3\t3") << c.what;
    EXPECT_EQ(Except("up_src", "(SELECT id, v, n FROM up_dst" + where + ") y", "id, v, n"), "0") << c.what;
    if (!std::string(c.gather).empty()) {
      EXPECT_EQ(One("SELECT v FROM up_dst WHERE g = 8;"), "other") << c.what;  // another client's row untouched
    }
  }
  // Without key columns every row is inserted; one whose key exists fails and is counted.
  Cli("DROP TABLE IF EXISTS up_dst; CREATE TABLE up_dst (id int NOT NULL PRIMARY KEY, v varchar(10), n int, g int);"
      "INSERT INTO up_dst VALUES (1,'one',10,NULL);");
  char sql[] = "SELECT * FROM up_src ORDER BY id";
  IQVDBRecords r;
  ASSERT_EQ(one_.ExecQuery(sql, &r, 0), 1);
  long rows = 0;
  int64_t failed = 0;
  EXPECT_EQ(one_.InsertRecordSet("up_dst", r, &rows, nullptr, nullptr, &failed, 0, "", nullptr, "", 0), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(failed, 1);
  // A statement that cannot be prepared is a failure of the call, not "nothing written".
  ASSERT_EQ(one_.ExecQuery(sql, &r, 0), 1);
  EXPECT_EQ(one_.InsertRecordSet("no_such_table", r, &rows, nullptr, nullptr, &failed, 0, "", nullptr, "", 0), 1);
  EXPECT_NE(std::string(one_.GetError()), "");
}

// The same upsert into a second driver's database (SQLite ODBC takes MySQL's back quotes).
TEST_F(SyncTest, UpsertIntoSqliteThroughOdbc) {
  Cli("DROP TABLE IF EXISTS up_src; CREATE TABLE up_src (id int NOT NULL, v varchar(10), n int, g int, "
      "PRIMARY KEY(id)) DEFAULT CHARSET=latin1;"
      "INSERT INTO up_src VALUES (1,'one',10,NULL),(2,'two',NULL,NULL),(3,NULL,30,NULL);");
  IQVDBCtrl lite;
  tagDBConnInfo info = TestServer::Get().DsnInfo(TestServer::Get().Value("SQLITE_DSN"));
  ASSERT_EQ(lite.ConnToServer(0, &info, 60), 1) << lite.GetError();
  for (const char* sql : {"DROP TABLE IF EXISTS up_dst",
                          "CREATE TABLE up_dst (id int NOT NULL PRIMARY KEY, v varchar(10), n int, g int)",
                          "INSERT INTO up_dst VALUES (1,'one',10,NULL),(2,'old',5,NULL)"}) {
    std::string text = sql;
    ASSERT_EQ(lite.SQLExecute(text.data()), 1) << lite.GetError();
  }
  char sql[] = "SELECT * FROM up_src ORDER BY id";
  IQVDBRecords r;
  ASSERT_EQ(one_.ExecQuery(sql, &r, 0), 1);
  r.SetKeyInfo("|ID|");
  long rows = 0;
  int64_t failed = 0;
  ASSERT_EQ(lite.InsertRecordSet("up_dst", r, &rows, nullptr, nullptr, &failed, 0, "", nullptr, "", 0), 0)
      << lite.GetError();
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(failed, 0);
  char check[] = "SELECT group_concat(id || ':' || ifnull(v, 'NULL') || ':' || ifnull(n, 'NULL'), ',') FROM "
                 "(SELECT * FROM up_dst ORDER BY id)";
  IQVDBRecords got;
  ASSERT_EQ(lite.ExecQuery(check, &got, 0), 1) << lite.GetError();
  char text[128];
  EXPECT_STREQ(got.GetString(0, text, sizeof(text)), "1:one:10,2:two:NULL,3:NULL:30");
}

// An operator's filter with OR narrows the stamp range; it never reaches rows outside it.
TEST_F(SyncTest, AFilterWithOrStaysInsideTheStampRange) {
  Cli("DROP TABLE IF EXISTS so; CREATE TABLE so (id int NOT NULL PRIMARY KEY, s bigint) DEFAULT CHARSET=latin1;"
      "INSERT INTO so VALUES (1,1),(2,2),(3,3),(4,4);");
  one_.SetCondition("id = 1 OR id = 2", 1, "");
  // Every operation over stamps 3 to 4, where the filter holds for no row.
  struct Case {
    const char* what;
    long (*rows)(IQVDBCtrl& db);
  } cases[] = {
      {"fingerprint", [](IQVDBCtrl& db) {
         unsigned long rows = 0;
         int64_t to = 4, sum = 0, squares = 0;
         return db.GetRecordInfo("so", "s", 6, rows, 3, to, sum, squares, "") == 0 ? static_cast<long>(rows) : -1L;
       }},
      {"read", [](IQVDBCtrl& db) {
         IQVDBRecords r;
         return db.ReadRecordSet("so", "s", 6, 3, 4, r, "") == 0 ? static_cast<long>(r.RecordCount()) : -1L;
       }},
      {"stamp list", [](IQVDBCtrl& db) {
         long n = 0;
         int64_t* stamps = nullptr;
         const unsigned long result = db.GetTMStamp("so", "s", 6, 3, 4, n, stamps);
         char* block = reinterpret_cast<char*>(stamps);
         QVMFree(block);
         return result == 0 ? n : -1L;
       }},
      {"delete", [](IQVDBCtrl& db) { return db.DeleteByStamp("so", "s", 6, 3, 4, 0, db.GetCondition()); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rows(one_), 0) << c.what << " " << one_.GetError();
  EXPECT_EQ(One("SELECT COUNT(*) FROM so;"), "4");
  one_.SetCondition("", 0, "");
}

TEST_F(SyncTest, StampColumnRangesAndDeletion) {
  IQVLogCtrl log(0, "%slog/", home_.Path().c_str());
  Cli("DROP TABLE IF EXISTS st; CREATE TABLE st (id int NOT NULL PRIMARY KEY, v int) DEFAULT CHARSET=latin1;"
      "INSERT INTO st VALUES (1,1),(2,2),(3,3);");
  // CreateMask adds a stamp that moves on every update.
  EXPECT_EQ(one_.CreateMask("st", "", &log, "test", 1), 0);
  EXPECT_NE(Cli("SHOW CREATE TABLE st;").find("ON UPDATE current_timestamp()"), std::string::npos);
  EXPECT_EQ(One("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema=DATABASE() AND "
                "table_name='st' AND column_name='qordbmask';"),
            "1");
  EXPECT_EQ(one_.CreateMask("st", "", &log, "test", 1), 0);  // a second call finds the stamp
  Cli("UPDATE st SET qordbmask='2001-01-01 00:00:00';");
  Cli("UPDATE st SET v = 20 WHERE id = 2;");
  EXPECT_EQ(One("SELECT id FROM st WHERE qordbmask > '2001-01-01 00:00:00';"), "2");

  // Row-limited fingerprint against the same limit computed by the client; stamps with ties.
  Cli("DROP TABLE IF EXISTS sr; CREATE TABLE sr (id int NOT NULL PRIMARY KEY, s bigint) DEFAULT CHARSET=latin1;"
      "INSERT INTO sr VALUES (1,5),(2,5),(3,7),(4,9),(5,12),(6,3000000000),(7,NULL);");
  for (unsigned long limit : {1ul, 3ul, 5ul, 100ul}) {
    unsigned long rows = limit;
    int64_t to = 1LL << 40, sum = 0, squares = 0;
    ASSERT_EQ(one_.GetRecordInfo("sr", "s", 6, rows, 1, to, sum, squares, ""), 0u) << one_.GetError();
    std::string want = One("SELECT MAX(s), COUNT(*) FROM (SELECT s FROM sr WHERE s BETWEEN 1 AND 1099511627776 "
                           "ORDER BY s LIMIT " + std::to_string(limit) + ") a;");
    EXPECT_EQ(std::to_string(to) + "\t" + std::to_string(rows), want) << limit;
    std::string sums = One("SELECT SUM(s % 1000000000), SUM((s % 99999) * (s % 99999)) FROM sr WHERE s BETWEEN 1 AND " +
                           std::to_string(to) + ";");
    EXPECT_EQ(std::to_string(sum) + "\t" + std::to_string(squares), sums) << limit;
  }
  // Blocks of two distinct stamps over 5, 5, 7, 9, 12 on an unindexed column, appended to what is held.
  unsigned long count = 1;
  int64_t firsts[256] = {-1}, lasts[256] = {-1};
  ASSERT_EQ(one_.GetTMStampRange("sr", "s", 6, 1, 100, 2, count, firsts, lasts), 0u);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(firsts[1], 5);
  EXPECT_EQ(lasts[1], 7);
  EXPECT_EQ(firsts[2], 9);
  EXPECT_EQ(lasts[2], 12);
  // Run-length list with gaps.
  QVMData out;
  ASSERT_EQ(one_.GetTMStampInfo("sr", "s", 6, 5, 7, &out, 1), 0u);
  ASSERT_EQ(out.Length(), 8u + 24);
  int64_t v;
  uint32_t n;
  std::memcpy(&n, out.Buffer() + 4, 4);
  EXPECT_EQ(n, 2u);
  std::memcpy(&v, out.Buffer() + 8, 8);
  std::memcpy(&n, out.Buffer() + 16, 4);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(n, 1u);
  std::memcpy(&v, out.Buffer() + 20, 8);
  EXPECT_EQ(v, 1);  // 7 - 5 - 1
  long stampCount = 0;
  int64_t* stamps = nullptr;
  ASSERT_EQ(one_.GetTMStamp("sr", "s", 6, 0, 10, stampCount, stamps), 0u);
  char* block = reinterpret_cast<char*>(stamps);
  EXPECT_EQ(stampCount, 4);  // 5, 5, 7, 9: the NULL stamp is no stamp unless stamps are null-safe
  EXPECT_EQ(stamps[0], 5);
  QVMFree(block);
  IQVDBRecords equal;
  ASSERT_EQ(one_.ReadRecordSet("sr", "s", 6, 5, 5, equal, ""), 0u);
  EXPECT_EQ(equal.RecordCount(), 2);
  // The operator's filter and column list narrow what is read.
  one_.SetCondition("id > 1", 1, "s|,id");
  ASSERT_EQ(one_.ReadRecordSet("sr", "s", 6, 1, 100, equal, ""), 0u) << one_.GetError();
  EXPECT_EQ(equal.FieldCount(), 1);
  EXPECT_EQ(equal.RecordCount(), 4);  // 5, 7, 9, 12 without id 1
  one_.SetCondition("", 0, "");

  // Deletion inside, outside (nothing outside), and every row outside (truncation).
  EXPECT_EQ(one_.DeleteByStamp("sr", "s", 6, 6, 9, 0, ""), 2);
  EXPECT_EQ(one_.DeleteByStamp("sr", "s", 6, 1, 4000000000, 1, ""), 0);
  EXPECT_EQ(one_.DeleteByStamp("sr", "s", 6, 1, 12, 1, ""), 1);  // 3000000000; a NULL stamp is no stamp
  EXPECT_EQ(One("SELECT GROUP_CONCAT(s ORDER BY s) FROM sr;"), "5,5,12");
  EXPECT_EQ(one_.DeleteNullStamp("sr", "s"), 1);
  EXPECT_EQ(one_.DeleteByStamp("sr", "s", 6, 300, 400, 1, ""), 3);
  EXPECT_EQ(One("SELECT COUNT(*) FROM sr;"), "0");

  // The whole-table fingerprint, with the gather condition in its WHERE form.
  Cli("INSERT INTO sr VALUES (1,5),(2,6);");
  tagTableCheck* check = new tagTableCheck;
  EXPECT_EQ(one_.CHKTable("sr", "s", check), 0u) << one_.GetError();
  EXPECT_EQ(check->rowCount, 2u);
  EXPECT_EQ(check->maxStamp, 6);
  EXPECT_EQ(check->minStamp, 5);
  EXPECT_STREQ(check->forcedIndex, "qorsr");  // the stamp index it made
  one_.SetGatherCondition("id");
  EXPECT_STREQ(one_.GetCondition(), "AND `id`=0");
  EXPECT_EQ(one_.CHKTable("sr", "s", check), 0u) << one_.GetError();
  EXPECT_EQ(check->rowCount, 0u);
  one_.SetCondition("", 0, "");
  delete check;
}

// Statistics taken before a bulk load make the optimizer scan the whole table
// for a few rows; a range read forces the stamp index its own table check found,
// and leaves an index name it did not find (say, a peer's stale one) out.
TEST_F(SyncTest, ARangeReadForcesTheStampIndexTheTableCheckFound) {
  Cli("DROP TABLE IF EXISTS sx; CREATE TABLE sx (id int NOT NULL PRIMARY KEY, v varchar(20), s bigint, KEY ks(s))"
      " ENGINE=InnoDB STATS_PERSISTENT=1 STATS_AUTO_RECALC=0; INSERT INTO sx SELECT seq, 'v', seq FROM seq_1_to_100;"
      " ANALYZE TABLE sx; INSERT INTO sx SELECT seq, 'v', seq FROM seq_101_to_20000;"
      // Opened again, the table counts the 100 rows of its statistics.
      " RENAME TABLE sx TO sx_; RENAME TABLE sx_ TO sx;");
  auto scanned = [&](const char* index) {
    auto rowsScanned = [&] {
      IQVDBRecords r;
      char sql[] = "SHOW SESSION STATUS LIKE 'Handler_read_rnd_next'";
      EXPECT_EQ(one_.ExecQuery(sql, &r, 0), 1) << one_.GetError();
      return std::atoll(r.Value(1));
    };
    long long before = rowsScanned();
    IQVDBRecords rows;
    EXPECT_EQ(one_.ReadRecordSet("sx", "s", 6, 100, 199, rows, index), 0u) << one_.GetError();
    EXPECT_EQ(rows.RecordCount(), 100);
    return rowsScanned() - before;
  };
  tagTableCheck* check = new tagTableCheck;
  ASSERT_EQ(one_.CHKTable("sx", "s", check), 0u) << one_.GetError();
  EXPECT_STREQ(check->forcedIndex, "ks");
  delete check;
  EXPECT_LT(scanned("ks"), 1000);
  EXPECT_LT(scanned("KS"), 1000);
  EXPECT_GT(scanned("nosuch"), 10000);  // read as before: no hint, the stale plan
  EXPECT_GT(scanned(""), 10000);
  // An index gone since the check (an alteration) still gives the rows, and
  // later reads go without the hint (the failed one renewed the session).
  Cli("ALTER TABLE sx DROP INDEX ks;");
  scanned("ks");
  EXPECT_GT(scanned("ks"), 10000);
}

// The alteration cases, checked with SHOW CREATE TABLE and SHOW INDEX.
TEST_F(SyncTest, AlterationFollowsTheRemoteStructure) {
  IQVLogCtrl log(0, "%slog/", home_.Path().c_str());
  Cli("DROP TABLE IF EXISTS al; CREATE TABLE al (id int NOT NULL PRIMARY KEY, a varchar(40), b varchar(60), "
      "c bigint, d smallint, gone int) DEFAULT CHARSET=latin1; INSERT INTO al VALUES (1,'x','y',2,3,4);");
  auto read = [&](const char* table) {
    std::vector<tagTableStru> c(kQVDBMaxColumns);
    unsigned long n = 0;
    EXPECT_EQ(one_.GetTableStru(table, "id", n, c.data()), 0u);
    c.resize(n);
    return c;
  };
  std::vector<tagTableStru> local = read("al");
  std::vector<tagTableStru> remote = local;
  auto col = [&](const char* name) -> tagTableStru& {
    for (auto& c : remote)
      if (std::string(c.name) == name) return c;
    throw std::runtime_error(name);
  };
  col("a").length = 50;  // wider: changed
  col("b").length = 50;  // narrower than local: left alone
  col("c").type = QVDB_COL_INT;  // becomes a key column: a nullable local one cannot stay
  col("c").flags = QVDB_COL_PRIMARY;
  col("d").type = QVDB_COL_INT;  // int over smallint: changed
  remote.erase(remote.begin() + 5);  // "gone" is not remote
  tagTableStru added{};
  qvm::SetField(added.name, "a`b");  // a peer's name with a back quote
  added.type = QVDB_COL_VARCHAR;
  added.length = 5;
  added.flags = QVDB_COL_NULLABLE;
  remote.push_back(added);

  one_.SetMethod(nullptr, "");  // drop flag 1
  EXPECT_EQ(one_.CheckTableStruct(local.size(), local.data(), remote.size(), remote.data()), 1);
  EXPECT_EQ(one_.ModifyNeed(local.size(), local.data(), remote.size(), remote.data()), 1);
  EXPECT_EQ(one_.ModifyTable("al", local.size(), local.data(), remote.size(), remote.data(), &log, "test", 1), 5);
  std::string created = Cli("SHOW CREATE TABLE al;");
  EXPECT_NE(created.find("`a` varchar(50)"), std::string::npos) << created;
  EXPECT_NE(created.find("`b` varchar(60)"), std::string::npos) << created;
  EXPECT_NE(created.find("`c` int(11) NOT NULL"), std::string::npos) << created;
  EXPECT_NE(created.find("`d` int"), std::string::npos) << created;
  EXPECT_EQ(created.find("`gone`"), std::string::npos) << created;
  EXPECT_NE(created.find("`a``b` varchar(5)"), std::string::npos) << created;
  EXPECT_NE(created.find("PRIMARY KEY (`id`,`c`)"), std::string::npos) << created;
  std::vector<tagTableStru> after = read("al");
  EXPECT_EQ(one_.ModifyNeed(after.size(), after.data(), remote.size(), remote.data()), 0);
  EXPECT_EQ(One("SELECT COUNT(*) FROM al WHERE id = 1 AND a = 'x';"), "1");
  // A key that cannot be built (the new key column holds NULLs) leaves the old key in place.
  std::vector<tagTableStru> nullKey = after;
  nullKey.back().flags = QVDB_COL_PRIMARY | QVDB_COL_NULLABLE;
  nullKey[3].flags = QVDB_COL_NULLABLE;
  one_.ModifyTable("al", after.size(), after.data(), nullKey.size(), nullKey.data(), &log, "test", 1);
  EXPECT_NE(Cli("SHOW CREATE TABLE al;").find("PRIMARY KEY (`id`,`c`)"), std::string::npos);

  // With the method flag 0 and remote keys, a local column the peer lacks stops the drops.
  tagDBConnInfo info{};
  info.flags = QV_DBFLAG_NO_METHOD;
  one_.SetMethod(&info, "");
  std::vector<tagTableStru> fewer(after.begin(), after.end() - 2);
  fewer[0].flags |= QVDB_COL_PRIMARY;
  EXPECT_EQ(one_.CheckTableStruct(after.size(), after.data(), fewer.size(), fewer.data()), 0);
  EXPECT_EQ(one_.GetDropFlag(), 0);
  one_.ModifyTable("al", after.size(), after.data(), fewer.size(), fewer.data(), &log, "test", 1);
  EXPECT_EQ(read("al").size(), after.size());
  one_.SetMethod(nullptr, "");

  // Indexes: a wanted index whose columns exist under another name is not made again.
  Cli("CREATE INDEX have_c ON al (c);");
  tagTableIndex want[2] = {};
  qvm::SetField(want[0].name, "ix_c");
  qvm::SetField(want[0].columns[0], "C");
  qvm::SetField(want[1].name, "ix_b`d");
  qvm::SetField(want[1].columns[0], "b");
  qvm::SetField(want[1].columns[1], "d");
  one_.ModifyIndex("al", 2, want, &log, "test", 1);
  std::string shown = Cli("SHOW INDEX FROM al;");
  EXPECT_EQ(shown.find("ix_c"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ix_b`d\t1\tb"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ix_b`d\t2\td"), std::string::npos) << shown;

  // CreateTable never drops a table that is there.
  EXPECT_EQ(one_.CreateTable("al", after.size(), after.data(), 0, nullptr, &log, "test", 1), 0);
  EXPECT_EQ(One("SELECT COUNT(*) FROM al;"), "1");
}

TEST_F(SyncTest, HostileNamesInAStreamLeaveTheTableUnchanged) {
  Cli("DROP TABLE IF EXISTS victim; CREATE TABLE victim (id int NOT NULL PRIMARY KEY, v int);"
      "INSERT INTO victim VALUES (1, 1);");
  // A stream whose field name tries to close its quote and run a statement of its own.
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(2);
  qvm::SetField(f[0].name, "id");
  f[0].type = QVDB_INT;
  qvm::SetField(f[1].name, "v`=1; DROP TABLE victim; --");
  f[1].type = QVDB_INT;
  QVDBRowBuilder b(&r);
  b.AddFixed<int32_t>(1);
  b.AddFixed<int32_t>(5);
  b.Finish();
  std::string s(r.TotalSize(), '\0');
  r.WriteToStream(s.data());
  IQVDBRecords arrived;
  ASSERT_EQ(arrived.LoadFromStream(s.data(), static_cast<long>(s.size())), 1);
  arrived.SetKeyInfo("|ID|");
  long rows = 0;
  int64_t failed = 0;
  EXPECT_EQ(one_.InsertRecordSet("victim", arrived, &rows, nullptr, nullptr, &failed, 0, "", nullptr, "", 0), 1);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(One("SELECT CONCAT(id, ',', v) FROM victim;"), "1,1");
  // The same name as a column of a peer's structure: the table stays as it is.
  tagTableStru col{};
  qvm::SetField(col.name, "v`=1; DROP TABLE victim; --");
  col.type = QVDB_COL_INT;
  std::vector<tagTableStru> columns(kQVDBMaxColumns);
  unsigned long n = 0;
  ASSERT_EQ(one_.GetTableStru("victim", "id", n, columns.data()), 0u);
  std::vector<tagTableStru> remote(columns.begin(), columns.begin() + n);
  remote.push_back(col);
  one_.ModifyTable("victim", n, columns.data(), remote.size(), remote.data(), nullptr, "test", 1);
  EXPECT_EQ(One("SELECT CONCAT(id, ',', v) FROM victim;"), "1,1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema=DATABASE() AND table_name='victim';"),
            "3");  // the odd name is only a column name
}

// Seeded random writes on a source table and some local drift; the driver
// brings the local table in line with the calls above alone.
TEST_F(SyncTest, ChunkedComparisonConvergesAfterRandomWrites) {
  const bool full = std::getenv("QV_FULL") && std::string(std::getenv("QV_FULL")) == "1";
  const int rows = full ? 100000 : 6000;
  const unsigned long block = full ? 1000 : 40;
  const std::string db = TestServer::Get().Value("DATABASE");
  for (unsigned seed : {1u, 2u, 3u}) {
    Cli("DROP TABLE IF EXISTS cv; CREATE TABLE cv (id int NOT NULL PRIMARY KEY, v varchar(40), n int, st bigint,"
        " KEY (st)) DEFAULT CHARSET=latin1;"
        "INSERT INTO cv SELECT seq, CONCAT('v', seq), seq % 97, seq FROM seq_1_to_" + std::to_string(rows) + ";"
        "DROP TABLE IF EXISTS " + kSecond + ".cv; CREATE TABLE " + kSecond + ".cv LIKE cv;"
        "INSERT INTO " + kSecond + ".cv SELECT * FROM cv;");
    std::mt19937 rng(seed);
    std::ostringstream src, dst;
    int64_t next = rows + 1;
    int nextId = rows + 1;
    const int ops = rows / 100;
    for (int i = 0; i < ops; ++i) {
      int id = static_cast<int>(rng() % rows) + 1;
      switch (rng() % 3) {
        case 0: src << "INSERT INTO cv VALUES (" << nextId++ << ",'new'," << rng() % 1000 << "," << next++ << ");"; break;
        // An update that keeps the row count and the key: only the stamps tell.
        case 1: src << "UPDATE cv SET n = n + 1, st = " << next++ << " WHERE id = " << id << ";"; break;
        default: src << "DELETE FROM cv WHERE id = " << id << ";"; break;
      }
      if (i % 10 == 0) {
        dst << "DELETE FROM " << kSecond << ".cv WHERE id = " << (rng() % rows) + 1 << ";";
        dst << "UPDATE " << kSecond << ".cv SET v = 'local', st = " << 1000000000000LL + i << " WHERE id = "
            << (rng() % rows) + 1 << ";";
      }
    }
    Cli(src.str() + dst.str());
    Converger driver(one_, two_, "cv", "st", QVDB_COL_BIGINT, "|ID|", block);
    ConvergeStats st = driver.Run();
    ASSERT_TRUE(st.ok) << st.error;
    EXPECT_GT(st.differing, 0u);
    EXPECT_EQ(st.failed, 0);
    const char* md5 = "SET SESSION group_concat_max_len = 1 << 30; SELECT MD5(GROUP_CONCAT(CONCAT_WS('|', id, v, n, st) "
                      "ORDER BY id SEPARATOR '\\n')) FROM ";
    EXPECT_EQ(One(md5 + db + ".cv;"), One(md5 + kSecond + ".cv;")) << "seed " << seed;
  }
}

}  // namespace
