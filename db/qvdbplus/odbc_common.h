// What the ODBC route's files share: success of a call, the driver's
// diagnostic, and a statement handle freed on every path. Internal to qvdbplus.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "route_common.h"

namespace qvdb {

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The first diagnostic record of a handle: SQLSTATE, native error and message.
struct Diagnostic {
  char state[6] = {};
  SQLINTEGER native = 0;
  std::string message;
};

Diagnostic ReadDiagnostic(SQLSMALLINT type, SQLHANDLE handle);

// Sets the error text to "call:rc message" with the driver's message, state and
// native error. Messages come from the driver after a failed call on an open
// handle; connection strings never pass through here.
void SetOdbcFailure(DbError* error, const char* call, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);

class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_))) handle_ = SQL_NULL_HSTMT;
  }
  ~Statement() {
    if (handle_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

}  // namespace qvdb
