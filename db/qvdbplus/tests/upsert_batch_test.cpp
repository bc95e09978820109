// The upsert in batches against the private MariaDB, on both routes and on
// tables with and without transactions: every row is counted as a row-by-row
// upsert counts it, and a row that fails in the middle of a batch fails alone.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "qvdbplus/db_control.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

std::string One(const std::string& sql) {
  std::string out = TestServer::Get().Cli(sql);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

constexpr int kRows = 2500;  // more than two batches

struct Case {
  const char* what;
  bool odbc;
  const char* engine;
  bool keyed;
};

class UpsertBatchTest : public ::testing::TestWithParam<Case> {};

// Source rows 1..kRows (u = id, v = 'v<id>'), except that row 1201 carries the
// unique u of another target row. The target holds every third row as the
// source has it, the next ones with other values, and two rows whose unique u
// row 1201 (update) and row 1502 (insert) run into.
TEST_P(UpsertBatchTest, CountsEveryRowAsRowByRowAndAFailingRowFailsAlone) {
  const Case& c = GetParam();
  const std::string n = std::to_string(kRows);
  // Times with and without a fraction travel in the batches of both routes.
  const std::string d = "datetime(6)";
  const std::string dValue = "'2024-01-01 10:00:00' + INTERVAL seq SECOND + INTERVAL IF(seq % 2, 0, seq) MICROSECOND";
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS ub_src, ub_dst;"
      "CREATE TABLE ub_src (id int NOT NULL PRIMARY KEY, u int, v varchar(20), d " + d + ", x double)"
      " DEFAULT CHARSET=latin1;"
      "INSERT INTO ub_src SELECT seq, IF(seq = 1201, 777777, seq), CONCAT('v', seq),"
      " " + dValue + ", IF(seq % 7 = 0, NULL, seq / 4) FROM seq_1_to_" + n + ";"
      "CREATE TABLE ub_dst (id int NOT NULL PRIMARY KEY, u int, v varchar(20), d " + d + ", x double, UNIQUE KEY (u))"
      " ENGINE=" + std::string(c.engine) + " DEFAULT CHARSET=latin1;"
      "INSERT INTO ub_dst SELECT id, u, v, d, x FROM ub_src WHERE id % 3 = 0;"
      "INSERT INTO ub_dst SELECT id, id, 'old', NULL, 0 FROM ub_src WHERE id % 3 = 1;"
      "INSERT INTO ub_dst VALUES (100000, 1502, 'blocks 1502', NULL, NULL), (100001, 777777, 'blocks 1201', NULL, NULL);");

  IQVDBControl db;
  tagDBConnInfo info = c.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  char sql[] = "SELECT * FROM ub_src ORDER BY id";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1) << db.GetError();
  ASSERT_EQ(r.RecordCount(), kRows);
  if (c.keyed) r.SetKeyInfo("|ID|");
  long rows = -1;
  int64_t w1 = 100, w2 = 0, failed = 5;
  ASSERT_EQ(db.InsertRecordSet("", "ub_dst", &r, &rows, &w1, &w2, &failed, 0, "", "", nullptr, "", 0), 0)
      << db.GetError();

  const int present = kRows - kRows / 3;  // rows 3k + 1 and 3k + 2 were found or missing, 3k held as the source
  if (c.keyed) {
    // Every row is written (found rows by their update, the rest by insert) but 1201 and 1502.
    EXPECT_EQ(rows, kRows - 2);
    EXPECT_EQ(failed, 5 + 2);
    EXPECT_EQ(One("SELECT v FROM ub_dst WHERE id = 1201"), "old");  // its failed update is not inserted
  } else {
    // Only inserted: every row already there fails as a duplicate, and 1502 on its unique u.
    EXPECT_EQ(rows, kRows - present - 1);
    EXPECT_EQ(failed, 5 + present + 1);
    EXPECT_EQ(One("SELECT COUNT(*) FROM ub_dst WHERE v = 'old'"), "834");
  }
  EXPECT_EQ(w1, 100 + rows);  // raised, not reset
  EXPECT_EQ(w2, rows);
  EXPECT_EQ(One("SELECT COUNT(*) FROM ub_dst WHERE id = 1502"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM ub_dst"), std::to_string(kRows - 1 + 2));
  // Every row written holds the source's values, NULLs included.
  std::string differing = "SELECT COUNT(*) FROM ub_src s JOIN ub_dst t USING (id) WHERE NOT (t.u <=> s.u AND t.v <=> s.v"
                          " AND t.d <=> s.d AND t.x <=> s.x)";
  EXPECT_EQ(One(differing), c.keyed ? "1" : "834") << "1201 keeps its old values";
  // The connection takes its own statements again as before.
  char probe[] = "SELECT @@autocommit";
  ASSERT_EQ(db.ExecQuery(probe, &r, 0), 1) << db.GetError();
  EXPECT_EQ(r.GetBigint(0), 1);
}

struct Route {
  const char* what;
  bool odbc;
};
const Route kRoutes[] = {{"client library", false}, {"ODBC", true}};
void PrintTo(const Route& route, std::ostream* out) { *out << route.what; }

struct Written {
  long rows = -1;
  int64_t w1 = 0, w2 = 0, failed = 0;
};

// The rows of query upserted into table on a route, keyed by keys.
void Upsert(const Route& route, std::string query, const char* keys, const char* table, const char* gather,
            long gatherValue, Written* out) {
  IQVDBControl db;
  tagDBConnInfo info = route.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(query.data(), &r, 0), 1) << db.GetError();
  r.SetKeyInfo(keys);
  ASSERT_EQ(db.InsertRecordSet("", table, &r, &out->rows, &out->w1, &out->w2, &out->failed, 0, "", "", nullptr,
                               gather, gatherValue),
            0)
      << db.GetError();
}

// A key that the target holds several times: the update writes every row it
// finds, and each of them is counted.
TEST(UpsertSharedKeyTest, CountsEveryRowTheKeyFinds) {
  for (const Route& route : kRoutes) {
    TestServer::Get().Cli(
        "DROP TABLE IF EXISTS us_src, us_dst;"
        "CREATE TABLE us_src (grp int NOT NULL, v varchar(20)) DEFAULT CHARSET=latin1;"
        "INSERT INTO us_src VALUES (1, 'one'), (2, 'two'), (3, 'three');"
        "CREATE TABLE us_dst (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, grp int, v varchar(20)) DEFAULT CHARSET=latin1;"
        "INSERT INTO us_dst (grp, v) VALUES (1, 'a'), (1, 'b'), (1, 'c'), (2, 'd'), (2, 'e'), (4, 'f');");
    Written w;
    ASSERT_NO_FATAL_FAILURE(Upsert(route, "SELECT grp, v FROM us_src ORDER BY grp", "|GRP|", "us_dst", "", 0, &w));
    EXPECT_EQ(w.rows, 3 + 2 + 1) << route.what;  // three and two rows updated, one inserted
    EXPECT_EQ(w.w1, w.rows) << route.what;
    EXPECT_EQ(w.w2, w.rows) << route.what;
    EXPECT_EQ(w.failed, 0) << route.what;
    EXPECT_EQ(One("SELECT GROUP_CONCAT(v ORDER BY id) FROM us_dst"), "one,one,one,two,two,f,three") << route.what;
  }
}

// Rows the server has read from one table, by index or by scan. Per table, since
// other tests share the server and its global counters.
int64_t RowsRead(const char* table) {
  const std::string n = One(std::string("SELECT COALESCE(SUM(ROWS_READ), 0) FROM information_schema.TABLE_STATISTICS "
                                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '") + table + "'");
  return std::stoll(n);
}

// Rows that are all there: the question whether a batch holds any key the
// table has is answered by a few of its keys, so the server reads each row for
// the update and for its found-rows count, not once more for the question.
TEST(UpsertFoundRowsTest, ABatchOfRowsThatAreThereIsAskedAboutAFewOfItsKeys) {
  constexpr int64_t kFound = 1000;  // one batch, in a target of five times as many rows
  for (const Route& route : kRoutes) {
    TestServer::Get().Cli(
        "DROP TABLE IF EXISTS uf_src, uf_dst;"
        "CREATE TABLE uf_src (id int NOT NULL PRIMARY KEY, v varchar(20)) DEFAULT CHARSET=latin1;"
        "INSERT INTO uf_src SELECT seq, CONCAT('v', seq) FROM seq_1_to_" + std::to_string(kFound) + ";"
        "CREATE TABLE uf_dst LIKE uf_src;"
        "INSERT INTO uf_dst SELECT seq, 'old' FROM seq_1_to_" + std::to_string(5 * kFound) + ";"
        "SET GLOBAL userstat = 1;");
    const int64_t before = RowsRead("uf_dst");
    Written w;
    ASSERT_NO_FATAL_FAILURE(Upsert(route, "SELECT id, v FROM uf_src", "|ID|", "uf_dst", "", 0, &w));
    const int64_t read = RowsRead("uf_dst") - before;
    EXPECT_EQ(w.rows, kFound) << route.what;
    EXPECT_EQ(One("SELECT COUNT(*) FROM uf_dst WHERE v = CONCAT('v', id)"), std::to_string(kFound)) << route.what;
    EXPECT_LT(read, 2 * kFound + kFound / 2) << route.what;
  }
}

// Batches of rows that are all new, then one with rows the update finds only
// without regard to case, and one row whose key exists under another gather
// value: every row lands as the update-then-insert passes place it.
TEST(UpsertNewRowsTest, BatchesOfNewRowsAreInsertedAndFoundRowsUpdated) {
  for (const Route& route : kRoutes) {
    TestServer::Get().Cli(
        "DROP TABLE IF EXISTS un_src, un_dst;"
        "CREATE TABLE un_src (k varchar(12) NOT NULL, u int, v varchar(20)) DEFAULT CHARSET=latin1;"
        "INSERT INTO un_src SELECT CONCAT('K', seq), seq, CONCAT('v', seq) FROM seq_1_to_3000;"
        "CREATE TABLE un_dst (k varchar(12) NOT NULL, g int NOT NULL, u int, v varchar(20), PRIMARY KEY (k, g),"
        " UNIQUE KEY (u)) DEFAULT CHARSET=latin1;"
        "INSERT INTO un_dst SELECT CONCAT('k', seq), 7, seq, 'old' FROM seq_2501_to_2600;"
        "INSERT INTO un_dst VALUES ('K1500', 8, NULL, 'other gather'), ('X', 7, 1700, 'blocks 1700');");
    Written w;
    ASSERT_NO_FATAL_FAILURE(Upsert(route, "SELECT k, u, v FROM un_src ORDER BY u", "|K|", "un_dst", "g", 7, &w));
    EXPECT_EQ(w.rows, 3000 - 1) << route.what;  // 100 updated, 2899 inserted, 1700 fails on its unique u
    EXPECT_EQ(w.failed, 1) << route.what;
    EXPECT_EQ(One("SELECT COUNT(*) FROM un_dst"), "3001") << route.what;
    EXPECT_EQ(One("SELECT COUNT(*) FROM un_src s JOIN un_dst t ON t.k = BINARY s.k AND t.g = 7 AND t.u = s.u AND t.v = s.v"),
              "2999")
        << route.what;
    EXPECT_EQ(One("SELECT v FROM un_dst WHERE k = 'K1500' AND g = 8"), "other gather") << route.what;
  }
}

// A gather value on a table keyed by an integer column alone: rows are updated
// only where the gather column holds the value and inserted with it, so a row
// of another value under the same key stays as it was and its row fails.
TEST(UpsertNewRowsTest, AGatherValueLeavesRowsOfOtherValuesAlone) {
  for (const Route& route : kRoutes) {
    TestServer::Get().Cli(
        "DROP TABLE IF EXISTS ug_src, ug_dst;"
        "CREATE TABLE ug_src (id int NOT NULL PRIMARY KEY, v varchar(20)) DEFAULT CHARSET=latin1;"
        "INSERT INTO ug_src SELECT seq, CONCAT('v', seq) FROM seq_1_to_30;"
        "CREATE TABLE ug_dst (id int NOT NULL PRIMARY KEY, g int NOT NULL, v varchar(20)) DEFAULT CHARSET=latin1;"
        "INSERT INTO ug_dst SELECT seq, 8, 'other' FROM seq_1_to_10;"
        "INSERT INTO ug_dst SELECT seq, 7, 'old' FROM seq_11_to_20;");
    Written w;
    ASSERT_NO_FATAL_FAILURE(Upsert(route, "SELECT id, v FROM ug_src", "|ID|", "ug_dst", "g", 7, &w));
    EXPECT_EQ(One("SELECT GROUP_CONCAT(DISTINCT CONCAT(g, v)) FROM ug_dst WHERE id <= 10"), "8other") << route.what;
    EXPECT_EQ(One("SELECT COUNT(*) FROM ug_dst WHERE id > 10 AND g = 7 AND v = CONCAT('v', id)"), "20") << route.what;
    EXPECT_EQ(w.failed, 10) << route.what;
  }
}

// New rows on one connection, call after call as a download stores its ranges:
// more rows than one statement of many value lists holds; the second call after
// the target was emptied and one of its columns widened, with a column that the
// record set now holds as text (the same statement text, other bind kinds).
// Each call lands every row with its values. (The client-library route sends
// such statements.)
TEST(UpsertManyRowsTest, CallsOnOneConnectionLandEveryRow) {
  constexpr int kRowsPerCall = 12000;
  for (const char* engine : {"MyISAM", "InnoDB"}) {
    TestServer::Get().Cli(std::string("DROP TABLE IF EXISTS um_src, um_dst;"
                                      "CREATE TABLE um_src (id int NOT NULL PRIMARY KEY, v varchar(20), d datetime,"
                                      " x double, st bigint) DEFAULT CHARSET=latin1;"
                                      "INSERT INTO um_src SELECT seq, IF(seq % 11 = 0, NULL, CONCAT('v', seq)),"
                                      " '2024-01-01' + INTERVAL seq MINUTE, seq / 3, seq * 5 FROM seq_1_to_") +
                          std::to_string(2 * kRowsPerCall) +
                          ";CREATE TABLE um_dst (id int NOT NULL PRIMARY KEY, v varchar(20), d datetime, x double,"
                          " st bigint, KEY (st)) ENGINE=" + engine + " DEFAULT CHARSET=latin1;");
    IQVDBControl db;
    tagDBConnInfo info = TestServer::Get().MysqlInfo();
    ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
    const std::string same = "SELECT COUNT(*) FROM um_src s JOIN um_dst t USING (id) WHERE t.v <=> s.v AND t.d <=> s.d"
                             " AND t.x <=> s.x AND t.st <=> s.st";
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(std::string(engine) + " call " + std::to_string(call));
      if (call == 1) TestServer::Get().Cli("TRUNCATE TABLE um_dst; ALTER TABLE um_dst MODIFY v varchar(40)");
      std::string query = std::string(call == 0 ? "SELECT *" : "SELECT id, v, d, x, CAST(st AS CHAR) AS st") +
                          " FROM um_src WHERE id > " + std::to_string(call * kRowsPerCall) +
                          " AND id <= " + std::to_string((call + 1) * kRowsPerCall) + " ORDER BY id";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(query.data(), &r, 0), 1) << db.GetError();
      long rows = -1;
      int64_t w1 = 0, w2 = 0, failed = 0;
      ASSERT_EQ(db.InsertRecordSet("", "um_dst", &r, &rows, &w1, &w2, &failed, 0, "", "", nullptr, "", 0), 0)
          << db.GetError();
      EXPECT_EQ(rows, kRowsPerCall);
      EXPECT_EQ(failed, 0);
      EXPECT_EQ(One("SELECT COUNT(*) FROM um_dst"), std::to_string(kRowsPerCall));
      EXPECT_EQ(One(same), std::to_string(kRowsPerCall));
    }
  }
}

// A table without transactions keeps what a failed statement of many rows
// wrote before its failing row. Another connection writes into the table all
// the while: the rows of each failed batch are still told apart exactly, so
// every row that is there counts as failed and every other one as written.
class UpsertConcurrentWriterTest : public ::testing::TestWithParam<Route> {};

TEST_P(UpsertConcurrentWriterTest, AFailedBatchCountsExactlyWhileAnotherConnectionWrites) {
  const Route& route = GetParam();
  constexpr int kSource = 30000;  // statements of many rows, several failing near their end
  TestServer::Get().Cli(
      "DROP TABLE IF EXISTS uw_src, uw_dst;"
      "CREATE TABLE uw_src (id int NOT NULL PRIMARY KEY, v varchar(20)) DEFAULT CHARSET=latin1;"
      "INSERT INTO uw_src SELECT seq, CONCAT('v', seq) FROM seq_1_to_" + std::to_string(kSource) + ";"
      "CREATE TABLE uw_dst (id int NOT NULL PRIMARY KEY, v varchar(20)) ENGINE=MyISAM DEFAULT CHARSET=latin1;"
      "INSERT INTO uw_dst SELECT seq, 'there' FROM seq_1_to_" + std::to_string(kSource) + " WHERE seq % 5000 = 4990;");
  const int there = kSource / 5000;
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    IQVDBControl other;
    tagDBConnInfo info = TestServer::Get().MysqlInfo();
    if (other.ConnectDBSrv(0, &info, 60) != 1) return;
    for (int id = 1000000; !stop.load(); ++id) {
      std::string sql = "INSERT INTO uw_dst VALUES (" + std::to_string(id) + ", 'other')";
      if (other.SQLExecute(sql.data()) == 1) ++written;
    }
  });
  IQVDBControl db;
  tagDBConnInfo info = route.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  char sql[] = "SELECT id, v FROM uw_src ORDER BY id";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1) << db.GetError();
  // The writer is under way before the first batch.
  while (written.load() < 10) std::this_thread::yield();
  long rows = -1;
  int64_t w1 = 0, w2 = 0, failed = 0;
  const long result = db.InsertRecordSet("", "uw_dst", &r, &rows, &w1, &w2, &failed, 0, "", "", nullptr, "", 0);
  stop = true;
  writer.join();
  ASSERT_EQ(result, 0) << db.GetError();
  EXPECT_GT(written.load(), 10);
  EXPECT_EQ(failed, there);
  EXPECT_EQ(rows, kSource - there);
  EXPECT_EQ(One("SELECT COUNT(*) FROM uw_dst WHERE id <= " + std::to_string(kSource)), std::to_string(kSource));
  EXPECT_EQ(One("SELECT COUNT(*) FROM uw_dst WHERE v = 'there'"), std::to_string(there));
  EXPECT_EQ(One("SELECT COUNT(*) FROM uw_dst s JOIN uw_src t USING (id) WHERE s.v = t.v"),
            std::to_string(kSource - there));
}

INSTANTIATE_TEST_SUITE_P(Routes, UpsertConcurrentWriterTest, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.odbc ? "Odbc" : "ClientLibrary");
                         });

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rows that fail name themselves in the error file by their stamp (and dates
// before 1900), one line each with why, and the first one's text is the
// connection's error; a pass without failures leaves no file. On a table
// without transactions too, where a statement of many rows would otherwise
// store a value cut after its first row.
TEST(UpsertErrorFileTest, EachFailedRowLeavesItsLine) {
  for (const char* engine : {"InnoDB", "MyISAM"}) {
    for (const Route& route : kRoutes) {
      SCOPED_TRACE(std::string(route.what) + " " + engine);
      TestServer::Get().Cli(
          "DROP TABLE IF EXISTS ue_src, ue_dst;"
          "CREATE TABLE ue_src (id int NOT NULL, st bigint, d datetime, v varchar(40)) DEFAULT CHARSET=latin1;"
          "INSERT INTO ue_src VALUES (1, 101, '2024-01-01', 'a'), (2, 102, '2024-01-01', 'toolong for the column'),"
          " (3, 103, '1899-12-31 23:59:58', 'c'), (4, 104, '2024-01-01', 'd');"
          "CREATE TABLE ue_dst (id int NOT NULL PRIMARY KEY, st bigint, d datetime, v varchar(4)) ENGINE=" +
          std::string(engine) + " DEFAULT CHARSET=latin1;"
          "INSERT INTO ue_dst VALUES (3, 0, NULL, 'held');");
      TempFolder folder;
      const std::string path = folder.Path() + "/errors.txt";
      IQVDBControl db;
      tagDBConnInfo info = route.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
      ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
      char sql[] = "SELECT * FROM ue_src ORDER BY id";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1) << db.GetError();
      long rows = -1;
      int64_t w1 = 0, w2 = 0, failed = 0;
      ASSERT_EQ(db.InsertRecordSet("", "ue_dst", &r, &rows, &w1, &w2, &failed, 0, "st", path.c_str(), nullptr, "", 0), 0)
          << db.GetError();
      EXPECT_EQ(rows, 2);
      EXPECT_EQ(failed, 2);
      EXPECT_EQ(FileText(path), "102 ==> 0x0000057E\r\n103d{1899-12-31 23:59:58} => duplicate key\r\n");
      EXPECT_NE(std::string(db.GetError()).find("Data too long for column 'v'"), std::string::npos) << db.GetError();
      EXPECT_EQ(One("SELECT GROUP_CONCAT(id, v ORDER BY id) FROM ue_dst"), "1a,3held,4d");

      const std::string clean = folder.Path() + "/none.txt";
      char again[] = "SELECT * FROM ue_src WHERE id = 4";
      ASSERT_EQ(db.ExecQuery(again, &r, 0), 1) << db.GetError();
      r.SetKeyInfo("|ID|");
      ASSERT_EQ(db.InsertRecordSet("", "ue_dst", &r, &rows, &w1, &w2, &failed, 0, "st", clean.c_str(), nullptr, "", 0),
                0)
          << db.GetError();
      EXPECT_EQ(rows, 1);
      EXPECT_FALSE(std::ifstream(clean).good());
    }
  }
}

// A keyed pass over rows half of which the target holds, with two rows too long
// for a column (one held, one new), more rows than one statement carries: each
// row lands and counts as the update, then for a row not found the insert, would
// store it, whatever way the rows travel. A table where one statement of many
// rows would store otherwise (a trigger on insert, a unique index that is not
// the key) and a record set that holds a key twice are stored the same way.
TEST(UpsertKeyedBatchTest, EveryRowLandsAndCountsAsUpdateThenInsert) {
  struct Case {
    const char* what;
    const char* engine;
    const char* setup;    // run on the target after it is filled
    const char* twice;    // a second row of key 1001, or none
    long rows;
    int64_t failed;
    const char* errors;
    const char* v1001;
    const char* fromTrigger;  // rows whose n the trigger set
    const char* asSource;     // rows that hold the source's values
  } cases[] = {
      {"plain", "InnoDB", "", "", 1498, 2, "12340 ==> 0x0000057E\r\n13450 ==> 0x0000057E\r\n", "v1001", "0", "1498"},
      {"plain", "MyISAM", "", "", 1498, 2, "12340 ==> 0x0000057E\r\n13450 ==> 0x0000057E\r\n", "v1001", "0", "1498"},
      {"key twice", "MyISAM", "", " UNION ALL SELECT 1001, 'again', 10010", 1498, 3,
       "12340 ==> 0x0000057E\r\n10010 => duplicate key\r\n13450 ==> 0x0000057E\r\n", "again", "0", "1497"},
      {"key within a wider unique index", "InnoDB", "ALTER TABLE uk_dst DROP PRIMARY KEY, ADD PRIMARY KEY (id, n)", "",
       1498, 2, "12340 ==> 0x0000057E\r\n13450 ==> 0x0000057E\r\n", "v1001", "0", "1498"},
      {"trigger on insert", "InnoDB", "CREATE TRIGGER uk_new BEFORE INSERT ON uk_dst FOR EACH ROW SET NEW.n = -1", "", 1498, 2,
       "12340 ==> 0x0000057E\r\n13450 ==> 0x0000057E\r\n", "v1001", "749", "1498"},
  };
  for (const Route& route : kRoutes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(route.what) + " " + c.engine + " " + c.what);
      TestServer::Get().Cli(
          "DROP TABLE IF EXISTS uk_src, uk_dst;"
          "CREATE TABLE uk_src (id int NOT NULL PRIMARY KEY, v varchar(20), n int) DEFAULT CHARSET=latin1;"
          "INSERT INTO uk_src SELECT seq, IF(seq IN (1234, 1345), 'too long for it', CONCAT('v', seq)), seq * 10"
          " FROM seq_1_to_1500;"
          "CREATE TABLE uk_dst (id int NOT NULL PRIMARY KEY, v varchar(8), n int) ENGINE=" + std::string(c.engine) +
          " DEFAULT CHARSET=latin1;"
          "INSERT INTO uk_dst SELECT seq, 'old', 0 FROM seq_2_to_1500_step_2;" + c.setup);
      TempFolder folder;
      const std::string path = folder.Path() + "/errors.txt";
      IQVDBControl db;
      tagDBConnInfo info = route.odbc ? TestServer::Get().DsnInfo() : TestServer::Get().MysqlInfo();
      ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
      std::string sql = std::string("SELECT * FROM uk_src") + c.twice + " ORDER BY id, v";
      IQVDBRecords r;
      ASSERT_EQ(db.ExecQuery(sql.data(), &r, 0), 1) << db.GetError();
      r.SetKeyInfo("|ID|");
      long rows = -1;
      int64_t w1 = 0, w2 = 0, failed = 0;
      ASSERT_EQ(db.InsertRecordSet("", "uk_dst", &r, &rows, &w1, &w2, &failed, 0, "n", path.c_str(), nullptr, "", 0),
                0)
          << db.GetError();
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(w1, c.rows);
      EXPECT_EQ(failed, c.failed);
      EXPECT_EQ(FileText(path), c.errors);
      EXPECT_EQ(One("SELECT COUNT(*) FROM uk_dst"), "1499");
      EXPECT_EQ(One("SELECT GROUP_CONCAT(id, v, n ORDER BY id) FROM uk_dst WHERE id IN (1001, 1234, 1345)"),
                std::string("1001") + c.v1001 + (std::string(c.fromTrigger) == "0" ? "10010" : "-1") + ",1234old0");
      EXPECT_EQ(One("SELECT COUNT(*) FROM uk_dst WHERE n = -1"), c.fromTrigger);
      // Every other row holds the source's values; only new rows met the trigger.
      EXPECT_EQ(One("SELECT COUNT(*) FROM uk_src s JOIN uk_dst t USING (id) WHERE t.v = s.v AND"
                    " (t.n = s.n OR (t.n = -1 AND s.id % 2 = 1))"),
                c.asSource);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RoutesAndEngines, UpsertBatchTest,
    ::testing::Values(Case{"ClientInnoDbKeyed", false, "InnoDB", true}, Case{"ClientMyIsamKeyed", false, "MyISAM", true},
                      Case{"ClientInnoDbKeyless", false, "InnoDB", false},
                      Case{"ClientMyIsamKeyless", false, "MyISAM", false}, Case{"OdbcInnoDbKeyed", true, "InnoDB", true},
                      Case{"OdbcMyIsamKeyed", true, "MyISAM", true}, Case{"OdbcInnoDbKeyless", true, "InnoDB", false},
                      Case{"OdbcMyIsamKeyless", true, "MyISAM", false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
