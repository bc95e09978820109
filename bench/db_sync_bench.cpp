// The write side of table synchronisation against the private test server:
//   upsert KIND ROWS [ROUTE [judged|lacking|stored]]
//                      InsertRecordSet of ROWS rows read from bench_up_src into
//                      bench_up_dst, which holds none of them (insert), all of
//                      them with other values (update) or every second one (mixed),
//                      on the client-library route (client, the default) or odbc;
//                      judged: as for an account whose rule has a condition, each
//                      batch of 5,000 rows judged first (JudgeRows), its time apart;
//                      lacking: the same, the target with a column the rows lack
//                      that the condition reads (by key: each row's stored value);
//                      stored: the target InnoDB with a generated column the
//                      condition reads, the rows judged after the write, by key;
//   scale ROWS [ROUTE] JudgeRows alone on InnoDB tables of ROWS and 3 x ROWS rows,
//                      batches of 1,000, 5,000 and 20,000 rows (half of them
//                      stored, half new) under a condition that reads a column the
//                      rows lack (so each row's stored value is read by key): the
//                      time a row, which should not grow with the table nor the batch;
//   prepare ROWS       a pair bench_cv (source) / <second db>.bench_cv (local)
//                      with 1% of the source's rows written since the copy;
//   converge BLOCK     the chunked driver of the tests brings the local table in line.
// Times cover the call under test only. run_db_sync_bench sets the mariadb
// client's LOAD DATA and pt-table-sync beside them.
// usage: db_sync_bench STATE SECOND_DB upsert insert|update|mixed ROWS [client|odbc [judged|lacking]] |
//        scale ROWS [client|odbc] | prepare ROWS |
//        converge BLOCK
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "converge.h"
#include "test_server.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/fields.h"

namespace {

void Exec(IQVDBCtrl& db, std::string sql) {
  if (!db.SQLExecute(sql.data())) {
    std::fprintf(stderr, "failed: %s\n%s\n", db.GetError(), sql.c_str());
    std::exit(1);
  }
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kColumns =
    "(id int NOT NULL PRIMARY KEY, a bigint, b int, c double, d varchar(32), e datetime, f decimal(20,6))"
    " ENGINE=MyISAM DEFAULT CHARSET=latin1";

// The condition of the judged run: every row inside it, as on an account's own table.
const char* kCondition = "b < 100000 AND d LIKE 'name-%'";
// The same with a column the rows lack, at its default or, by key, the stored row's value.
const char* kLackingCondition = "b < 100000 AND d LIKE 'name-%' AND g = 1";
// A column the server computes from b.
const char* kStoredCondition = "b < 100000 AND d LIKE 'name-%' AND g = 0";
constexpr size_t kUploadBatch = 5000;  // rows of one 3542 of an upload pass

void Upsert(IQVDBCtrl& db, const char* route, const std::string& kind, long rows, const std::string& judged) {
  std::string n = std::to_string(rows);
  Exec(db, "DROP TABLE IF EXISTS bench_up_src");
  Exec(db, std::string("CREATE TABLE bench_up_src ") + kColumns);
  Exec(db, "INSERT INTO bench_up_src SELECT seq, seq * 7919, seq % 100000, seq / 3, CONCAT('name-', seq), "
           "'2024-01-01' + INTERVAL seq SECOND, seq / 7 FROM seq_1_to_" + n);
  Exec(db, "DROP TABLE IF EXISTS bench_up_dst");
  Exec(db, std::string("CREATE TABLE bench_up_dst ") + kColumns);
  if (kind != "insert")
    Exec(db, "INSERT INTO bench_up_dst SELECT id, a + 1, b, c, 'old', e, f FROM bench_up_src" +
                 std::string(kind == "mixed" ? " WHERE id % 2 = 0" : ""));
  IQVDBRecords records;
  std::string sql = "SELECT * FROM bench_up_src";
  if (!db.ExecQuery(sql.data(), &records, 0)) {
    std::fprintf(stderr, "query failed: %s\n", db.GetError());
    std::exit(1);
  }
  records.SetKeyInfo("|ID|");
  long written = 0;
  int64_t w1 = 0, w2 = 0, failed = 0;
  if (judged == "lacking") Exec(db, "ALTER TABLE bench_up_dst ADD COLUMN g int NOT NULL DEFAULT 1");
  // A column the server computes, which only the stored rows tell: judged after the write, inside its
  // transaction, on a table that keeps them.
  const bool stored = judged == "stored";
  if (stored) Exec(db, "ALTER TABLE bench_up_dst ENGINE=InnoDB, ADD COLUMN g int AS (b DIV 100000) STORED");
  const char* condition = judged == "lacking" ? kLackingCondition : stored ? kStoredCondition : kCondition;
  if (judged.empty()) {
    auto start = std::chrono::steady_clock::now();
    if (db.InsertRecordSet("bench_up_dst", records, &written, &w1, &w2, &failed, 0, "", nullptr, "", 0) != 0) {
      std::fprintf(stderr, "upsert failed: %s\n", db.GetError());
      std::exit(1);
    }
    double s = Seconds(start);
    std::printf("InsertRecordSet %-6s %-7s rows %ld  written %ld  failed %lld  %.2f s  %.0f rows/s\n", route,
                kind.c_str(), rows, written, static_cast<long long>(failed), s, rows / s);
    return;
  }
  // The rows in the batches an upload sends, each judged and then stored, as the service does.
  std::vector<IQVDBRecords> batches;
  std::vector<char> stream(records.TotalSize());
  records.WriteToStream(stream.data());
  for (size_t first = 0; first < static_cast<size_t>(rows); first += kUploadBatch) {
    IQVDBRecords batch;
    batch.LoadFromStream(stream.data(), static_cast<long>(stream.size()));
    std::vector<size_t> others;
    for (size_t i = 0; i < static_cast<size_t>(rows); ++i)
      if (i < first || i >= first + kUploadBatch) others.push_back(i);
    batch.DropRows(others);
    batch.SetKeyInfo("|ID|");
    batches.push_back(std::move(batch));
  }
  double judging = 0, storing = 0;
  size_t refused = 0;
  IQVDBControl& connection = *db.Connection();
  char savepoint[] = "SAVEPOINT qv_judged";
  for (IQVDBRecords& batch : batches) {
    // As the service does: the work opened where the table keeps transactions, the way chosen, the rows
    // judged before the write or, after it, read back by key.
    if (stored && !connection.BeginWork()) {
      std::fprintf(stderr, "no transaction: %s\n", db.GetError());
      std::exit(1);
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<size_t> outside;
    QVDBJudgeWay way;
    way.transactional = stored;
    if (!db.JudgeRows("bench_up_dst", batch, 0, condition, &outside, &way) || way.stored != stored ||
        (stored && !connection.SQLExecute(savepoint))) {
      std::fprintf(stderr, "judging failed: %s\n", db.GetError());
      std::exit(1);
    }
    batch.DropRows(outside);
    refused += outside.size();
    judging += Seconds(start);
    start = std::chrono::steady_clock::now();
    long n = 0;
    if (db.InsertRecordSet("bench_up_dst", batch, &n, &w1, &w2, &failed, 0, "", nullptr, "", 0) != 0) {
      std::fprintf(stderr, "upsert failed: %s\n", db.GetError());
      std::exit(1);
    }
    storing += Seconds(start);
    if (stored) {
      start = std::chrono::steady_clock::now();
      if (!db.JudgeRows("bench_up_dst", batch, 0, condition, &outside, &way) || !outside.empty()) {
        std::fprintf(stderr, "judging the stored rows failed: %s\n", db.GetError());
        std::exit(1);
      }
      judging += Seconds(start);
      start = std::chrono::steady_clock::now();
      if (!connection.EndWork(true)) {
        std::fprintf(stderr, "commit failed: %s\n", db.GetError());
        std::exit(1);
      }
      storing += Seconds(start);
    }
    written += n;
  }
  const double s = judging + storing;
  std::printf("InsertRecordSet %-6s %-7s %-7s rows %ld  written %ld  refused %zu  %.2f s  %.0f rows/s  judging %.2f s"
              " (%.1f%%)\n",
              route, kind.c_str(), judged.c_str(), rows, written, refused, s, rows / s, judging, 100 * judging / s);
}

// The judgement alone, a row at a time, against the table's size and the batch's.
void Scale(IQVDBCtrl& db, const char* route, long rows) {
  const char* condition = "b < 100000 AND d LIKE 'name-%' AND COALESCE(f, 0) >= 0";
  for (long table : {rows, 3 * rows}) {
    const std::string n = std::to_string(table);
    Exec(db, "DROP TABLE IF EXISTS bench_judge_dst");
    Exec(db, "CREATE TABLE bench_judge_dst (id int NOT NULL PRIMARY KEY, a bigint, b int, c double, d varchar(32),"
             " e datetime, f decimal(20,6)) ENGINE=InnoDB DEFAULT CHARSET=latin1");
    Exec(db, "INSERT INTO bench_judge_dst SELECT seq * 2, seq * 7919, seq % 100000, seq / 3, CONCAT('name-', seq),"
             " '2024-01-01' + INTERVAL seq SECOND, seq / 7 FROM seq_1_to_" + n);
    for (long batch : {1000L, 5000L, 20000L}) {
      // Keys 2k (stored) and 2k+1 (new) from the middle of the table; no f.
      const std::string first = std::to_string(table / 2 * 2), count = std::to_string(batch);
      IQVDBRecords records;
      std::string sql = "SELECT " + first + " + seq AS id, seq AS a, seq % 100000 AS b, seq / 3 AS c,"
                        " CONCAT('name-', seq) AS d, '2024-01-01' + INTERVAL seq SECOND AS e FROM seq_1_to_" + count;
      if (!db.ExecQuery(sql.data(), &records, 0)) {
        std::fprintf(stderr, "query failed: %s\n", db.GetError());
        std::exit(1);
      }
      records.SetKeyInfo("|ID|");
      const int rounds = static_cast<int>(std::max(3L, 60000 / batch));
      double judging = 0;
      size_t refused = 0;
      // A round first, not counted: the table freshly written settles, the judging table is made.
      for (int i = -1; i < rounds; ++i) {
        std::vector<size_t> outside;
        auto start = std::chrono::steady_clock::now();
        if (!db.JudgeRows("bench_judge_dst", records, 0, condition, &outside)) {
          std::fprintf(stderr, "judging failed: %s\n", db.GetError());
          std::exit(1);
        }
        if (i < 0) continue;
        judging += Seconds(start);
        refused += outside.size();
      }
      std::printf("JudgeRows %-6s table %8ld  batch %6ld  refused %zu  %.2f us a row\n", route, table, batch, refused,
                  judging * 1e6 / (static_cast<double>(batch) * rounds));
    }
  }
}

void Prepare(IQVDBCtrl& one, const std::string& second, long rows) {
  std::string n = std::to_string(rows);
  Exec(one, "DROP TABLE IF EXISTS bench_cv");
  Exec(one, "CREATE TABLE bench_cv (id int NOT NULL PRIMARY KEY, v varchar(40), n int, st bigint, KEY(st))"
            " ENGINE=InnoDB DEFAULT CHARSET=latin1");
  Exec(one, "INSERT INTO bench_cv SELECT seq, CONCAT('v', seq), seq % 97, seq FROM seq_1_to_" + n);
  Exec(one, "DROP TABLE IF EXISTS `" + second + "`.bench_cv");
  Exec(one, "CREATE TABLE `" + second + "`.bench_cv LIKE bench_cv");
  Exec(one, "INSERT INTO `" + second + "`.bench_cv SELECT * FROM bench_cv");
  // 1% of the rows written since the copy: a third new, a third updated, a third deleted.
  std::mt19937 rng(7);
  int64_t next = rows + 1;
  long nextId = rows + 1;
  std::string batch;
  for (long i = 0; i < rows / 100; ++i) {
    long id = static_cast<long>(rng() % rows) + 1;
    switch (rng() % 3) {
      case 0:
        Exec(one, "INSERT INTO bench_cv VALUES (" + std::to_string(nextId++) + ",'new'," + std::to_string(rng() % 1000) +
                      "," + std::to_string(next++) + ")");
        break;
      case 1:
        Exec(one, "UPDATE bench_cv SET n = n + 1, st = " + std::to_string(next++) + " WHERE id = " + std::to_string(id));
        break;
      default: Exec(one, "DELETE FROM bench_cv WHERE id = " + std::to_string(id)); break;
    }
  }
  std::printf("prepared bench_cv: %ld rows, %ld writes since the copy\n", rows, rows / 100);
}

void Converge(IQVDBCtrl& one, IQVDBCtrl& two, unsigned long block) {
  auto start = std::chrono::steady_clock::now();
  Converger driver(one, two, "bench_cv", "st", 6, "|ID|", block);
  ConvergeStats st = driver.Run();
  double s = Seconds(start);
  if (!st.ok) {
    std::fprintf(stderr, "converge failed: %s\n", st.error.c_str());
    std::exit(1);
  }
  std::printf("convergence driver  %.2f s  chunks %lu  differing %lu  ranges %lu  deleted %ld  fetched %ld  failed %ld\n",
              s, st.chunks, st.differing, st.ranges, st.deleted, st.fetched, st.failed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s STATE SECOND_DB upsert KIND ROWS [client|odbc [judged|lacking|stored]] | scale ROWS [client|odbc] | prepare ROWS | converge BLOCK\n", argv[0]);
    return 2;
  }
  setenv("QV_DBTEST_STATE", argv[1], 1);
  std::string second = argv[2];
  std::string mode = argv[3];
  const TestServer& server = TestServer::Get();  // also points unixODBC at the server's odbc files
  // One connection on the route named at argument at (client, the default, or odbc).
  auto connect = [&](IQVDBCtrl& db, int at) -> const char* {
    const std::string route = argc > at ? argv[at] : "client";
    if (route != "client" && route != "odbc") std::exit(2);
    tagDBConnInfo info = route == "odbc" ? server.DsnInfo() : server.MysqlInfo();
    if (!db.ConnToServer(0, &info, 600)) {
      std::fprintf(stderr, "%s: connect failed: %s\n", route.c_str(), db.GetError());
      std::exit(1);
    }
    return route == "odbc" ? "odbc" : "client";
  };
  if (mode == "upsert" && argc >= 6) {
    IQVDBCtrl db;
    const char* route = connect(db, 6);
    const std::string judged = argc > 7 ? argv[7] : "";
    if (!judged.empty() && judged != "judged" && judged != "lacking" && judged != "stored") return 2;
    Upsert(db, route, argv[4], std::atol(argv[5]), judged);
    return 0;
  }
  if (mode == "scale") {
    IQVDBCtrl db;
    const char* route = connect(db, 5);
    Scale(db, route, std::atol(argv[4]));
    return 0;
  }
  IQVDBCtrl one, two;
  tagDBConnInfo a = server.MysqlInfo();
  tagDBConnInfo b = a;
  qvm::SetField(b.database, second);
  if (!one.ConnToServer(0, &a, 600) || !two.ConnToServer(0, &b, 600)) {
    std::fprintf(stderr, "connect failed: %s %s\n", one.GetError(), two.GetError());
    return 1;
  }
  if (mode == "prepare") Prepare(one, second, std::atol(argv[4]));
  else if (mode == "converge") Converge(one, two, std::strtoul(argv[4], nullptr, 10));
  else return 2;
  return 0;
}
