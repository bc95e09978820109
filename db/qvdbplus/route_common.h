// What the routes share: the error state of a connection and the rules a fetch
// applies to text. Internal to qvdbplus.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "text_rules.h"

namespace qvdb {

// The last failure of a connection: its text (at most 255 characters, always
// terminated) and, when the DBMS gave them, its own error number and SQLSTATE.
struct DbError {
  char text[256] = {};
  int native = 0;
  char state[6] = {};

  void Clear();
  void Set(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetState(int nativeError, const char* sqlState);
};

// A MySQL connection in utf8mb4 whose text passes as the table stores it.
inline constexpr int kCharsetUtf8mb4 = 2;

struct FetchRules {
  const TextReplacer* replacer = nullptr;
  unsigned long codemap = 0;
  int charset = 0;  // 1: the connection speaks UTF-8, text read as GBK (MySQL client route)
};

// Run on every connection to a MySQL server. In strict mode a statement of
// many rows into a table without transactions still turns a value the table
// cannot hold into a warning after its first row, and stores it cut, where
// each row alone would fail: strict for every table, a batch stores what its
// rows would store one by one. A server that is not strict stays as it is.
inline constexpr char kMysqlStrictForAll[] =
    "SET SESSION sql_mode=IF(FIND_IN_SET('STRICT_TRANS_TABLES',@@SESSION.sql_mode),"
    "CONCAT(@@SESSION.sql_mode,',STRICT_ALL_TABLES'),@@SESSION.sql_mode)";

// ODBC query time-out, and the read and write time-outs of the MySQL client:
// a thread stuck in a call cannot be stopped from outside here.
inline constexpr unsigned kQueryTimeoutSeconds = 1800;
inline constexpr unsigned kLoginTimeoutSeconds = 10;

}  // namespace qvdb
