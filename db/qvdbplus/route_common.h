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

struct FetchRules {
  const TextReplacer* replacer = nullptr;
  unsigned long codemap = 0;
  int charset = 0;  // 1: the connection speaks UTF-8 (MySQL client route)
};

// ODBC query time-out, and the read and write time-outs of the MySQL client:
// a thread stuck in a call cannot be stopped from outside here.
inline constexpr unsigned kQueryTimeoutSeconds = 1800;
inline constexpr unsigned kLoginTimeoutSeconds = 10;

}  // namespace qvdb
