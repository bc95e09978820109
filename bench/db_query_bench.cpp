// ExecQuery of a large table into a record set: rows per second and the peak
// memory the set needs, on the client-library route and on the ODBC route.
// One route per process, so that the peak is the query's own.
// usage: db_query_bench STATE client|odbc [table]  (STATE: scripts/mariadb-test-server's state file)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qvdbplus/db_control.h"
#include "qvmemory/fields.h"
#include "test_server.h"

namespace {

// Peak resident memory in KiB since the last reset.
long PeakKib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
void Run(const char* route, tagDBConnInfo info, const std::string& table) {
  IQVDBControl db;
  if (!db.ConnectDBSrv(0, &info, 600)) {
    std::fprintf(stderr, "%s: connect failed: %s\n", route, db.GetError());
    std::exit(1);
  }
  std::string sql = "SELECT * FROM " + table;
  {
    IQVDBRecords records;
    auto start = std::chrono::steady_clock::now();
    if (!db.ExecQuery(sql.data(), &records, 0)) {
      std::fprintf(stderr, "%s: query failed: %s\n", route, db.GetError());
      std::exit(1);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-16s rows %d  fields %d  %.2f s  %.0f rows/s  set %.1f MiB  peak %.1f MiB\n", route,
                records.RecordCount(), records.FieldCount(), seconds, records.RecordCount() / seconds,
                records.TotalSize() / 1048576.0, PeakKib() / 1024.0);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STATE client|odbc [table]\n", argv[0]);
    return 2;
  }
  setenv("QV_DBTEST_STATE", argv[1], 1);
  std::string route = argv[2];
  std::string table = argc > 3 ? argv[3] : "bench_rows";
  const TestServer& server = TestServer::Get();  // also points unixODBC at the server's odbc files
  if (route == "odbc")
    Run("ODBC", server.DsnInfo(), table);
  else
    Run("client library", server.MysqlInfo(), table);
  return 0;
}
