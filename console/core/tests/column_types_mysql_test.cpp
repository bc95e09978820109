#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <map>
#include <string>

#include "concore/column_types.h"
#include "qvdbplus/table_stru.h"

namespace {

std::map<std::string, std::string> State() {
  std::map<std::string, std::string> state;
  const char* path = std::getenv("QV_DBTEST_STATE");
  std::ifstream in(path ? path : "");
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}

// Every MySQL type text of codes 1 to 40 (short and long lengths, with and
// without the stamp flag, a precision and scale) in one CREATE TABLE that the
// private MariaDB server must accept. Lengths stay within what a MySQL char
// column can have (255): the texts show such columns as they are.
TEST(ColumnTypesMysql, EveryTextIsAcceptedByMariaDB) {
  auto state = State();
  ASSERT_FALSE(state["SOCKET"].empty()) << "no test server state";
  std::string columns;
  int n = 0;
  for (int code = 1; code <= 40; ++code)
    for (uint32_t length : {0u, 8u, 200u, 5000u})
      for (bool stamp : {false, true}) {
        tagTableStru c{};
        c.type = static_cast<uint8_t>(code);
        c.length = length;
        c.flags = stamp ? QVDB_COL_STAMP : 0;
        c.precision = 12;
        c.scale = 3;
        std::string type;
        ColumnTypeMysql(type, c);
        columns += (n ? ", c" : "c") + std::to_string(n) + " " + type;
        ++n;
      }
  const std::string sql = "DROP TABLE IF EXISTS concore_types; CREATE TABLE concore_types (" + columns +
                          ") ROW_FORMAT=DYNAMIC; DROP TABLE concore_types;";
  const std::string sqlFile = "/tmp/concore_types_" + std::to_string(::getpid()) + ".sql";
  std::ofstream(sqlFile) << sql;
  const std::string cmd = "mariadb --no-defaults --socket='" + state["SOCKET"] + "' -u'" + state["USER"] + "' -p'" +
                          state["PASSWORD"] + "' '" + state["DATABASE"] + "' < " + sqlFile + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[1024];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  const int rc = pclose(p);
  std::remove(sqlFile.c_str());
  EXPECT_EQ(rc, 0) << out << "\n" << sql;
}

}  // namespace
