/*
 * Connects to a database over ODBC, runs statements and queries on that connection, and prepares
 * parameter statements whose values are bound as column-wise arrays. OdbcRoute owns one
 * environment and connection handle pair, made by AllocateHandles and released by Close, and both
 * connect paths call Close first so a route can be reconnected. Query runs QueryOnce, which
 * executes the SQL, describes and plans each column with PlanOdbcColumn and passes the statement
 * to FetchOdbcRows. Calls that make or free environments, look for drivers or connect go through
 * one process-wide recursive lock. Prepared statements run single sets on their own statement and
 * batches on a second one.
 */
#include "odbc_route.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "odbc_common.h"
#include "odbc_fetch.h"
#include "odbc_source_text.h"
#include "provider_text.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

namespace qvdb {

// Reads only the first diagnostic record; with a null handle or a failed read the Diagnostic keeps
// its default state, native code and message.
Diagnostic ReadDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d;
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLSMALLINT length = 0;
  // The message buffer is zeroed and its length passed, so a longer driver message is cut to fit
  // and still ends in a terminator.
  if (handle && Succeeded(SQLGetDiagRec(type, handle, 1, state, &d.native, message, sizeof(message), &length))) {
    std::memcpy(d.state, state, 5);
    d.message = reinterpret_cast<char*>(message);
  }
  return d;
}

// The handle must be the one the failing call used, since the text and SQLSTATE come from its
// diagnostics; the message passes through RedactSecrets before it is stored as "call:rc message".
void SetOdbcFailure(DbError* error, const char* call, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d = ReadDiagnostic(type, handle);
  error->Set("%s:%d %s", call, static_cast<int>(rc), RedactSecrets(d.message).c_str());
  error->SetState(static_cast<int>(d.native), d.state);
}

namespace {

// The driver manager writes the paths of its ini files into shared buffers
// each time it makes or frees an environment, looks for a driver or connects:
// one thread at a time there. A connect to a server that does not answer
// holds the others up to its login timeout.
std::recursive_mutex& EnvironmentLock() {
  // A function-local static, made on first use and shared by every route. It must be recursive:
  // AllocateHandles holds it while a failure calls Close, which takes it again to free the
  // environment.
  static std::recursive_mutex lock;
  return lock;
}


// Stores only the native code and SQLSTATE, for callers that have already set their own message
// text.
void TakeDiagnostic(SQLSMALLINT type, SQLHANDLE handle, DbError* error) {
  Diagnostic d = ReadDiagnostic(type, handle);
  error->SetState(static_cast<int>(d.native), d.state);
}

// A statement handle that failed to allocate is reported from the connection's diagnostics, since
// there is no statement handle to ask.
bool RunStatement(SQLHDBC dbc, Statement& st, const char* sql, unsigned long timeout, DbError* error) {
  if (!st.get()) {
    error->Set("SQLAllocHandle");
    TakeDiagnostic(SQL_HANDLE_DBC, dbc, error);
    return false;
  }
  // The result is ignored: a driver that rejects query timeouts still runs the statement, just
  // without a limit.
  SQLSetStmtAttr(st.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), SQL_IS_UINTEGER);
  // SQL_NTS makes the driver measure the text, so sql must be null-terminated.
  SQLRETURN rc = SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  // Information and "no rows affected" are successes of a statement.
  if (Succeeded(rc) || rc == SQL_NO_DATA) return true;
  SetOdbcFailure(error, "SQLExecDirect", rc, SQL_HANDLE_STMT, st.get());
  return false;
}

}  // namespace

// Fills the plan's stored type, C type, reader and fixed size for one SQL type; scale is left 0
// for QueryOnce to set. False means no plan exists, which QueryOnce turns into an error naming the
// column.
bool PlanOdbcColumn(int sqlType, bool isUnsigned, unsigned long codemap, OdbcColumnPlan* p) {
  // Builds a plan read as a fixed-size binary value of the given C type and byte count.
  auto fixed = [&](int16_t type, int cType, size_t size) {
    *p = {type, cType, OdbcReader::kFixed, size, 0};
    return true;
  };
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      *p = {NarrowTextType(codemap), SQL_C_CHAR, OdbcReader::kNarrow, 0, 0};
      return true;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      *p = {WideTextType(codemap), SQL_C_WCHAR, OdbcReader::kWide, 0, 0};
      return true;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      *p = {QVDB_TEXT, SQL_C_CHAR, OdbcReader::kNumeric, 0, 0};
      return true;
    case SQL_INTEGER:
      // Unsigned columns are widened so that their upper half does not read as negative.
      return isUnsigned ? fixed(QVDB_BIGINT, SQL_C_SBIGINT, 8) : fixed(QVDB_INT, SQL_C_SLONG, 4);
    case SQL_SMALLINT:
      return isUnsigned ? fixed(QVDB_INT, SQL_C_SLONG, 4) : fixed(QVDB_SMALLINT, SQL_C_SSHORT, 2);
    case SQL_TINYINT:
      return isUnsigned ? fixed(QVDB_SMALLINT, SQL_C_SSHORT, 2) : fixed(QVDB_TINYINT, SQL_C_STINYINT, 1);
    case SQL_BIT:
      return fixed(QVDB_TINYINT, SQL_C_STINYINT, 1);
    case SQL_BIGINT:
      // An unsigned BIGINT may exceed the signed 64-bit range, so it is read as decimal text like
      // NUMERIC.
      if (isUnsigned) {
        *p = {QVDB_TEXT, SQL_C_CHAR, OdbcReader::kNumeric, 0, 0};
        return true;
      }
      return fixed(QVDB_BIGINT, SQL_C_SBIGINT, 8);
    case SQL_REAL:
      return fixed(QVDB_FLOAT, SQL_C_FLOAT, 4);
    case SQL_FLOAT:  // a double-precision type in ODBC
    case SQL_DOUBLE:
      return fixed(QVDB_DOUBLE, SQL_C_DOUBLE, 8);
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      // Timestamps are copied byte for byte into the stored datetime, so both layouts must have
      // the same size; date and time columns are widened to a full timestamp.
      static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == sizeof(tagQVDBDateTime));
      return fixed(QVDB_DATETIME, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_GUID:
      *p = {QVDB_BYTES, SQL_C_BINARY, OdbcReader::kBinary, 0, 0};
      return true;
    default:
      return false;
  }
}

// Enumerates installed drivers in a throwaway environment and compares each description
// case-insensitively with name. The loop ends at the first match or when SQLDrivers stops
// succeeding, which includes SQL_NO_DATA after the last driver.
bool OdbcDriverInstalled(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(EnvironmentLock());
  SQLHENV env = SQL_NULL_HENV;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLCHAR description[256];
  SQLCHAR attributes[1024];
  SQLSMALLINT dl = 0, al = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (!found && Succeeded(SQLDrivers(env, direction, description, sizeof(description), &dl, attributes,
                                        sizeof(attributes), &al))) {
    found = strcasecmp(reinterpret_cast<char*>(description), name.c_str()) == 0;
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

// env_ and dbc_ are set as soon as each handle exists, so a later failure can hand them to Close.
// Close takes the environment lock again while this lock is held, which the recursive mutex
// allows.
bool OdbcRoute::AllocateHandles(DbError* error) {
  std::lock_guard<std::recursive_mutex> hold(EnvironmentLock());
  SQLHENV env = SQL_NULL_HENV;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  if (!Succeeded(rc)) {
    error->Set("SQLAllocHandle(SQL_HANDLE_ENV):%d", static_cast<int>(rc));
    return false;
  }
  env_ = env;
  rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(rc)) {
    error->Set("SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION):%d", static_cast<int>(rc));
    Close();
    return false;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!Succeeded(rc)) {
    error->Set("SQLAllocHandle(SQL_HANDLE_DBC):%d", static_cast<int>(rc));
    Close();
    return false;
  }
  dbc_ = dbc;
  // The login timeout bounds how long a connect to a silent server holds the shared lock; its
  // result is ignored.
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0);
  return true;
}

// Connects by data source name. The query timeout is reset to the default constant, unlike
// ConnectDriver which takes the caller's.
bool OdbcRoute::ConnectDataSource(const tagDBConnInfo& info, const std::string& charset, DbError* error) {
  Close();
  queryTimeout_ = kQueryTimeoutSeconds;
  if (!AllocateHandles(error)) return false;
  std::string dsn = qvm::GetField(info.server);
  std::string user = qvm::GetField(info.user);
  std::string password = qvm::GetField(info.password);
  SQLRETURN rc;
  const char* call = "SQLConnect";
  std::unique_lock<std::recursive_mutex> hold(EnvironmentLock());
  // With no character set the plain DSN connect is used; otherwise a connection string carrying
  // the set goes to SQLDriverConnect.
  if (charset.empty()) {
    rc = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS, reinterpret_cast<SQLCHAR*>(user.data()),
                    SQL_NTS, reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  } else {
    // The MariaDB driver refuses SET NAMES (it keeps its own idea of the
    // character set); only a connection made in that set speaks it.
    call = "SQLDriverConnect";
    std::string text = DataSourceText(info, charset);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof(out),
                          &outLength, SQL_DRIVER_NOPROMPT);
    // Both texts hold the password: wiped before they go back to the heap.
    std::memset(text.data(), 0, text.size());
    std::memset(out, 0, sizeof(out));
  }
  // Released before reading diagnostics and before Close, which takes the lock itself when it
  // frees the environment.
  hold.unlock();
  if (!Succeeded(rc)) {
    Diagnostic d = ReadDiagnostic(SQL_HANDLE_DBC, dbc_);
    // The password is passed to RedactSecrets so a driver message that echoes it is masked.
    error->Set("%s:%d %s", call, static_cast<int>(rc), RedactSecrets(d.message, password).c_str());
    error->SetState(static_cast<int>(d.native), d.state);
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

// Integrated security is refused and the driver is checked as installed before any handle is made,
// so these cases get a specific message instead of a generic connect failure.
bool OdbcRoute::ConnectDriver(const tagDBConnInfo& info, unsigned long commandTimeout, DbError* error) {
  Close();
  queryTimeout_ = commandTimeout;
  static const char* const kNames[] = {"SQL Server", "MySQL", "Oracle", "DB2"};
  // Kinds past the table only affect the message, as "?".
  const char* dbms = info.kind < 4 ? kNames[info.kind] : "?";
  if (info.kind == QV_DBMS_MSSQL && (info.flags & QV_DBFLAG_INTEGRATED)) {
    error->Set("SQL Server integrated security is not available on this system: give the account a user and password");
    return false;
  }
  std::string driver = OdbcDriverFor(info.kind);
  if (!OdbcDriverInstalled(driver)) {
    error->Set("ODBC driver \"%s\" for %s is not installed (odbcinst.ini; setting [odbc] of config/settings.ini)",
               driver.c_str(), dbms);
    return false;
  }
  if (!AllocateHandles(error)) return false;
  std::string text = BuildDriverText(info, driver);
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  std::unique_lock<std::recursive_mutex> hold(EnvironmentLock());
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof(out),
                                  &outLength, SQL_DRIVER_NOPROMPT);
  hold.unlock();
  // The text holds the password: it is wiped before it goes back to the heap.
  std::memset(text.data(), 0, text.size());
  std::memset(out, 0, sizeof(out));
  if (!Succeeded(rc)) {
    Diagnostic d = ReadDiagnostic(SQL_HANDLE_DBC, dbc_);
    error->Set("SQLDriverConnect:%d %s", static_cast<int>(rc),
               RedactSecrets(d.message, qvm::GetField(info.password)).c_str());
    error->SetState(static_cast<int>(d.native), d.state);
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

// Each step checks its handle, so Close also runs on a route with no handles; SQLDisconnect is
// only called when a connect succeeded.
void OdbcRoute::Close() {
  if (dbc_) {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_) {
    std::lock_guard<std::recursive_mutex> hold(EnvironmentLock());
    // The connection is freed before the environment that owns it, and only the environment free
    // takes the shared lock.
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  dbc_ = env_ = nullptr;
  connected_ = false;
  // Resetting to -1 makes NamesFailedRow ask the server again after a reconnect.
  namesFailedRow_ = -1;
}

// The statement handle may be null here; RunStatement reports that case.
bool OdbcRoute::Execute(const char* sql, long* rows, DbError* error) {
  Statement st(dbc_);
  if (!RunStatement(dbc_, st, sql, queryTimeout_, error)) return false;
  SQLLEN count = 0;
  // rows becomes 0 when the count is unknown (-1) or cannot be read; a statement that reached no
  // rows arrives here with SQL_NO_DATA and also gives 0.
  if (rows) *rows = Succeeded(SQLRowCount(st.get(), &count)) && count >= 0 ? static_cast<long>(count) : 0;
  return true;
}

// True only when every row was read. A retry runs with bindSized false, where text and bytes are
// unbound, so it can only end in kDone or kFailed.
bool OdbcRoute::Query(const char* sql, IQVDBRecords* records, const FetchRules& rules, DbError* error) {
  OdbcFetch result = QueryOnce(sql, records, rules, true, error);
  if (result == OdbcFetch::kRetryUnbound) {
    // The driver delivered a value longer than the column size it reported
    // (SQLite does): the query runs again with every such column read in pieces.
    records->Release();
    result = QueryOnce(sql, records, rules, false, error);
  }
  return result == OdbcFetch::kDone;
}

OdbcFetch OdbcRoute::QueryOnce(const char* sql, IQVDBRecords* records, const FetchRules& rules, bool bindSized,
                               DbError* error) {
  constexpr OdbcFetch kFailed = OdbcFetch::kFailed;
  Statement st(dbc_);
  if (!RunStatement(dbc_, st, sql, queryTimeout_, error)) return kFailed;
  SQLSMALLINT count = 0;
  if (!Succeeded(SQLNumResultCols(st.get(), &count))) {
    error->Set("ERROR : SQLNumResultCols");
    TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
    return kFailed;
  }
  // A statement with no result set, such as an UPDATE, is an error here; Execute serves those.
  if (count < 1) {
    error->Set("ERROR : SQLNumResultCols<1");
    return kFailed;
  }
  tagFieldInfo* fields = records->InitFields(count);
  if (!fields) {
    error->Set("alloc : FIELD");
    return kFailed;
  }
  std::vector<OdbcColumn> columns(static_cast<size_t>(count));
  for (SQLSMALLINT i = 0; i < count; ++i) {
    // Names longer than 63 characters are cut by the driver to fit the buffer.
    SQLCHAR name[64] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(SQLDescribeCol(st.get(), static_cast<SQLUSMALLINT>(i + 1), name, sizeof(name), &nameLength,
                                  &sqlType, &size, &digits, &nullable))) {
      error->Set("ERROR : SQLDescribeCol");
      TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
      return kFailed;
    }
    // The result is ignored: a driver that cannot tell leaves SQL_FALSE, and the column is planned
    // as signed.
    SQLLEN isUnsigned = SQL_FALSE;
    SQLColAttribute(st.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
    qvm::SetField(fields[i].name, reinterpret_cast<char*>(name));
    if (!PlanOdbcColumn(sqlType, isUnsigned == SQL_TRUE, rules.codemap, &columns[static_cast<size_t>(i)].plan)) {
      error->Set("ERROR : [%s]", fields[i].name);
      return kFailed;
    }
    // Example: a driver reporting 0xFFFFFFFF for an unbounded text column stores 2147483647 as the
    // column size and 32767 as the precision, while column.size keeps the full value, which
    // OdbcBoundWidth treats as too long to bind at its size.
    int32_t columnSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    fields[i].columnSize = columnSize;
    fields[i].precision = static_cast<int16_t>(columnSize > 32767 ? 32767 : columnSize);
    fields[i].scale = digits;
    OdbcColumn& column = columns[static_cast<size_t>(i)];
    fields[i].type = column.plan.type;
    // The scale decides how a numeric value in exponent form is rewritten: with decimals when
    // nonzero, as an integer when zero.
    column.plan.scale = digits;
    column.size = size;
  }

  // Drivers that hold the whole result (MariaDB) know its rows before the first fetch.
  SQLLEN known = 0;
  // Only a hint: drivers that do not know the count return -1 or 0 and nothing is reserved.
  if (Succeeded(SQLRowCount(st.get(), &known)) && known > 0) records->ReserveRows(static_cast<size_t>(known));
  return FetchOdbcRows(dbc_, st.get(), columns, records, rules, bindSized, error);
}

namespace {

// Budget for all parameter arrays of one prepared statement; Prepare divides it by the bytes of
// one set to get the largest batch.
constexpr size_t kBatchBufferBytes = 8u << 20;
// 19 characters of date and time plus a point and six fraction digits.
constexpr size_t kTimeTextBytes = 26;  // YYYY-MM-DD HH:MM:SS.ffffff

// A time as the text SQL_TYPE_TIMESTAMP takes ("YYYY-MM-DD HH:MM:SS[.ffffff]",
// the fraction given in nanoseconds as the struct form has it); its length.
size_t TimeText(const tagQVDBDateTime& d, char* out) {
  // The stored fraction is in nanoseconds; dividing by 1000 gives microseconds, e.g. 123456789
  // becomes 123456, and the modulo keeps it below one second.
  const unsigned micro = d.fraction / 1000 % 1000000;
  char text[64];
  // Each field after the year is reduced modulo 100 so it prints in two digits; a zero fraction
  // drops the fractional part.
  int n = micro ? std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%06u", d.year, d.month % 100u,
                                d.day % 100u, d.hour % 100u, d.minute % 100u, d.second % 100u, micro)
                : std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", d.year, d.month % 100u,
                                d.day % 100u, d.hour % 100u, d.minute % 100u, d.second % 100u);
  // The length is capped at 26, so out needs 27 bytes for the terminator, which is the element
  // width Prepare gives datetime parameters.
  const size_t length = std::min<size_t>(n < 0 ? 0 : static_cast<size_t>(n), kTimeTextBytes);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// Parameters bound column-wise as arrays, so that one SQLExecute can carry a
// whole batch of sets; a single set uses the first element of each array.
class OdbcParamStatement : public ParamStatement {
 public:
  // The statement handle is allocated from the connection here; Prepare checks whether that
  // succeeded.
  OdbcParamStatement(SQLHDBC dbc, unsigned long timeout, DbError* error)
      : st_(dbc), dbc_(dbc), timeout_(timeout), error_(error) {}

  // Works out the C and SQL type, column size and element width of each parameter, sizes the
  // largest batch and binds room for one set. The statement text and specs are kept so a batch
  // statement can be prepared the same way.
  bool Prepare(const std::string& sql, const std::vector<ParamSpec>& specs) {
    if (!st_.get()) {
      error_->Set("SQLAllocHandle");
      TakeDiagnostic(SQL_HANDLE_DBC, dbc_, error_);
      return false;
    }
    SQLSetStmtAttr(st_.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_)),
                   SQL_IS_UINTEGER);
    sql_ = sql;
    SQLRETURN rc = SQLPrepare(st_.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    if (!Succeeded(rc)) {
      SetOdbcFailure(error_, "SQLPrepare", rc, SQL_HANDLE_STMT, st_.get());
      return false;
    }
    specs_ = specs;
    params_.resize(specs.size());
    size_t rowBytes = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
      const ParamSpec& p = specs[i];
      Param& q = params_[i];
      q.size = 0;
      q.digits = 0;
      // Text and bytes keep maxBytes as their element width; the fixed kinds overwrite it with
      // their own size.
      q.width = p.maxBytes;
      switch (p.kind) {
        case BindKind::kInt64: q.cType = SQL_C_SBIGINT; q.sqlType = SQL_BIGINT; q.width = 8; break;
        case BindKind::kInt32: q.cType = SQL_C_SLONG; q.sqlType = SQL_INTEGER; q.width = 4; break;
        case BindKind::kInt16: q.cType = SQL_C_SSHORT; q.sqlType = SQL_SMALLINT; q.width = 2; break;
        case BindKind::kInt8: q.cType = SQL_C_STINYINT; q.sqlType = SQL_TINYINT; q.width = 1; break;
        case BindKind::kDouble: q.cType = SQL_C_DOUBLE; q.sqlType = SQL_DOUBLE; q.width = 8; break;
        case BindKind::kFloat: q.cType = SQL_C_FLOAT; q.sqlType = SQL_REAL; q.width = 4; break;
        case BindKind::kText: q.cType = SQL_C_CHAR; q.sqlType = SQL_VARCHAR; q.size = p.maxBytes; break;
        // The column size of wide text counts UTF-16 units, so it is half the byte length.
        case BindKind::kWideText: q.cType = SQL_C_WCHAR; q.sqlType = SQL_WVARCHAR; q.size = p.maxBytes / 2; break;
        case BindKind::kBytes: q.cType = SQL_C_BINARY; q.sqlType = SQL_VARBINARY; q.size = p.maxBytes; break;
        case BindKind::kDateTime:
          // Times travel as text: the MariaDB driver (3.1) allocates a time value
          // per set of a batch bound as SQL_C_TYPE_TIMESTAMP and never frees it.
          q.cType = SQL_C_CHAR;
          q.sqlType = SQL_TYPE_TIMESTAMP;
          q.size = kTimeTextBytes;
          q.digits = 6;
          q.width = kTimeTextBytes + 1;
          break;
        default: return false;
      }
      // raw keeps the unpadded width. Text and bytes get two extra bytes for a narrow or wide
      // terminator, so Store tells a fixed value by width == raw; datetimes also have width == raw
      // but are handled before that test.
      q.raw = q.width;
      // Fixed values are laid side by side at their own size (the driver's step for
      // them); text and bytes at the buffer length, with room for a terminator.
      if (p.kind == BindKind::kText || p.kind == BindKind::kWideText || p.kind == BindKind::kBytes) q.width += 2;
      rowBytes += q.width + sizeof(SQLLEN);
    }
    // Example: one BIGINT (8 + 8 indicator bytes) and one 100-byte text (102 + 8) take 126 bytes
    // per set, and 8 MiB / 126 allows 66576 sets.
    maxRows_ = std::max<size_t>(1, kBatchBufferBytes / std::max<size_t>(1, rowBytes));
    SQLUINTEGER rowCounts = 0;
    SQLGetInfo(dbc_, SQL_PARAM_ARRAY_ROW_COUNTS, &rowCounts, sizeof(rowCounts), nullptr);
    // SQL_PARC_BATCH means the driver returns one row count per set, which Run sums through
    // SQLMoreResults; otherwise one count covers the whole batch.
    countsPerSet_ = rowCounts == SQL_PARC_BATCH;
    // Binding one set now lets Execute run without rebinding.
    return Bind(1);
  }

  // Runs one set; returns the affected rows, or -1 with the error set.
  long Execute(const ParamValue* values) override {
    if (!SetSets(1)) return -1;
    for (size_t i = 0; i < specs_.size(); ++i) Store(i, 0, values[i]);
    return Run(1, nullptr);
  }

  size_t MaxBatchRows() const override { return maxRows_; }

  // Batches go through a statement of their own: the MariaDB driver keeps state
  // of a batch that spoils the next single set on the same statement.
  long ExecuteBatch(const ParamValue* values, size_t rows, std::vector<bool>* applied) override {
    // kNotBatched is returned before any statement is touched when the sets would not fit the
    // buffer budget or the batch statement cannot be prepared.
    if (rows > maxRows_) return kNotBatched;
    if (!batch_) {
      // The batch statement shares this one's connection, timeout and error, and prepares the same
      // SQL and specs.
      batch_ = std::make_unique<OdbcParamStatement>(dbc_, timeout_, error_);
      if (!batch_->Prepare(sql_, specs_)) {
        // Dropped so the next batch tries to prepare it again.
        batch_.reset();
        return kNotBatched;
      }
    }
    return batch_->RunBatch(values, rows, applied);
  }

  long RunBatch(const ParamValue* values, size_t rows, std::vector<bool>* applied) {
    // values holds the sets one after another: parameter i of set r is at r * width + i.
    if (!SetSets(rows)) return kBatchFailed;
    const size_t width = specs_.size();
    for (size_t r = 0; r < rows; ++r)
      for (size_t i = 0; i < width; ++i) Store(i, r, values[r * width + i]);
    return Run(rows, applied);
  }

  // Runs one set and reads each result row's first two columns as 64-bit integers; a NULL second
  // value becomes 0, and a NULL first value keeps the zero it was initialised with.
  bool FetchPairs(const ParamValue* values, std::vector<std::pair<int64_t, int64_t>>* out) override {
    if (!SetSets(1)) return false;
    for (size_t i = 0; i < specs_.size(); ++i) Store(i, 0, values[i]);
    SQLRETURN rc = SQLExecute(st_.get());
    bool ok = Succeeded(rc);
    while (ok) {
      rc = SQLFetch(st_.get());
      if (rc == SQL_NO_DATA) break;
      SQLBIGINT pair[2] = {};
      SQLLEN indicators[2] = {};
      ok = Succeeded(rc) &&
           Succeeded(SQLGetData(st_.get(), 1, SQL_C_SBIGINT, &pair[0], sizeof(pair[0]), &indicators[0])) &&
           Succeeded(SQLGetData(st_.get(), 2, SQL_C_SBIGINT, &pair[1], sizeof(pair[1]), &indicators[1]));
      if (ok) out->emplace_back(pair[0], indicators[1] == SQL_NULL_DATA ? 0 : pair[1]);
    }
    if (!ok) TakeFailure("SQLFetch", rc);
    // Closing the cursor lets the statement run again while the parameter bindings stay in place.
    SQLFreeStmt(st_.get(), SQL_CLOSE);
    return ok;
  }

 private:
  // One parameter's column-wise arrays: element r of buffer and indicators holds set r.
  struct Param {
    SQLSMALLINT cType = 0, sqlType = 0, digits = 0;
    SQLULEN size = 0;
    size_t width = 0;  // bytes of one element
    size_t raw = 0;    // bytes of a fixed value
    std::vector<char> buffer;
    std::vector<SQLLEN> indicators;
  };

  // SQLBindParameter keeps the buffer addresses, so a resize that may move the buffers must be
  // followed by a rebind, which this does for every parameter. Fixed values pass their raw size as
  // column size; the buffer length is the element width, which is the step between sets.
  bool Bind(size_t capacity) {
    for (size_t i = 0; i < params_.size(); ++i) {
      Param& q = params_[i];
      q.buffer.resize(capacity * q.width);  // grown only: values are written before they are sent
      q.indicators.resize(capacity);
      SQLRETURN rc = SQLBindParameter(st_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, q.cType, q.sqlType,
                                      q.size ? q.size : q.raw, q.digits, q.buffer.data(),
                                      static_cast<SQLLEN>(q.width), q.indicators.data());
      if (!Succeeded(rc)) {
        error_->Set("SQLBindParameter Error:%d", static_cast<int>(rc));
        TakeDiagnostic(SQL_HANDLE_STMT, st_.get(), error_);
        return false;
      }
    }
    capacity_ = capacity;
    return true;
  }

  // Capacity and the status array only grow. The attributes are set on every call because the
  // number of sets changes, and the status pointer is set after the resize so it points at the
  // current storage.
  bool SetSets(size_t rows) {
    if (rows > capacity_ && !Bind(rows)) return false;
    status_.resize(std::max(status_.size(), rows));
    SQLSetStmtAttr(st_.get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0);
    SQLSetStmtAttr(st_.get(), SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0);
    SQLSetStmtAttr(st_.get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0);
    return true;
  }

  // Writes one value into element row of parameter param and sets its indicator: SQL_NULL_DATA,
  // the fixed size or the text length.
  void Store(size_t param, size_t row, const ParamValue& v) {
    Param& q = params_[param];
    char* at = q.buffer.data() + row * q.width;
    SQLLEN& indicator = q.indicators[row];
    if (v.isNull) {
      indicator = SQL_NULL_DATA;
      return;
    }
    if (specs_[param].kind == BindKind::kDateTime) {
      tagQVDBDateTime d{};
      // At most the struct's size is copied; a shorter value leaves the remaining fields zero.
      std::memcpy(&d, v.data, std::min<size_t>(sizeof(d), v.length));
      indicator = static_cast<SQLLEN>(TimeText(d, at));
      return;
    }
    // A value longer than the buffer sized from the longest length cannot occur
    // for a loaded set; it is cut rather than written past the buffer.
    if (q.width == q.raw) {  // a fixed value
      std::memcpy(at, v.data, std::min<size_t>(v.length, q.raw));
      indicator = static_cast<SQLLEN>(q.raw);
      return;
    }
    // Two zero bytes end both narrow and wide text. Example: maxBytes 10 gives width 12; a 15-byte
    // value keeps 10 bytes and indicator 10.
    size_t n = std::min<size_t>(v.length, q.width - 2);
    std::memcpy(at, v.data, n);
    at[n] = at[n + 1] = '\0';
    indicator = static_cast<SQLLEN>(n);
  }

  // The affected rows of all sets, 0 for an UPDATE that reached none.
  long Run(size_t rows, std::vector<bool>* applied) {
    // Reset so a driver that does not update it leaves no count from an earlier run.
    processed_ = 0;
    SQLRETURN rc = SQLExecute(st_.get());
    bool failedSet = false;
    // Only entries up to processed_ were written by this run, so later ones are not read.
    if (rows > 1 && rc != SQL_NO_DATA) {
      for (size_t r = 0; r < rows && r < processed_; ++r) failedSet = failedSet || status_[r] == SQL_PARAM_ERROR;
    }
    // An UPDATE or DELETE that reached no rows returns SQL_NO_DATA, which counts as success with 0
    // rows.
    if (rc == SQL_NO_DATA && !failedSet) {
      SQLFreeStmt(st_.get(), SQL_CLOSE);
      return 0;
    }
    if (!Succeeded(rc) || failedSet) {
      TakeFailure("SQLExecute", rc);
      // The MariaDB driver gives no word per set of a failed batch (none counted
      // as processed, no set's status known): what it left behind is asked of the server.
      (void)applied;
      SQLFreeStmt(st_.get(), SQL_CLOSE);
      // A single set fails with -1, a batch with kBatchFailed.
      return rows > 1 ? kBatchFailed : -1;
    }
    long total = 0;
    // Drivers that count each set apart give one count per result.
    do {
      SQLLEN count = 0;
      if (Succeeded(SQLRowCount(st_.get(), &count)) && count > 0) total += static_cast<long>(count);
    } while (rows > 1 && countsPerSet_ && Succeeded(SQLMoreResults(st_.get())));
    SQLFreeStmt(st_.get(), SQL_CLOSE);
    return total;
  }

  void TakeFailure(const char* call, SQLRETURN rc) {
    SetOdbcFailure(error_, call, rc, SQL_HANDLE_STMT, st_.get());
  }

  Statement st_;
  std::string sql_;
  std::unique_ptr<OdbcParamStatement> batch_;
  SQLHDBC dbc_;
  unsigned long timeout_;
  DbError* error_;
  std::vector<ParamSpec> specs_;
  std::vector<Param> params_;
  std::vector<SQLUSMALLINT> status_;
  SQLULEN processed_ = 0;
  size_t capacity_ = 0;
  size_t maxRows_ = 1;
  bool countsPerSet_ = false;
};

}  // namespace

bool OdbcRoute::SetAutocommit(bool on) {
  return Succeeded(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                     SQL_IS_UINTEGER));
}

// Commits or rolls back the connection's open transaction, which only holds several statements
// while autocommit is off.
bool OdbcRoute::EndTransaction(bool commit) {
  return Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK));
}

// Reads the first column of the first row as a 64-bit integer. False on any failure, on an empty
// result (SQLFetch returns SQL_NO_DATA) or on NULL, and then value is not written. No query
// timeout is set on this statement.
bool OdbcRoute::QueryInteger(const std::string& sql, int64_t* value) {
  Statement st(dbc_);
  if (!st.get()) return false;
  SQLBIGINT v = 0;
  SQLLEN indicator = 0;
  bool ok = Succeeded(SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)) &&
            Succeeded(SQLFetch(st.get())) &&
            Succeeded(SQLGetData(st.get(), 1, SQL_C_SBIGINT, &v, sizeof(v), &indicator)) && indicator != SQL_NULL_DATA;
  if (ok) *value = static_cast<int64_t>(v);
  return ok;
}

// namesFailedRow_ caches the answer: -1 not yet asked, 0 no, 1 yes. It is true only when the name
// or version names the server checked below and the version's major.minor is at least the bound:
// 5.5 gives 505, below it; 11.2 gives 1102, above it.
bool OdbcRoute::NamesFailedRow() {
  if (!connected_) return false;
  if (namesFailedRow_ < 0) {
    char name[64] = {}, version[64] = {};
    SQLSMALLINT length = 0;
    const bool known = Succeeded(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length)) &&
                       Succeeded(SQLGetInfo(dbc_, SQL_DBMS_VER, version, sizeof version, &length));
    // The version leads with major.minor whichever way the driver pads the rest.
    unsigned major = 0, minor = 0;
    const bool mariadb = strcasestr(name, "MariaDB") || strcasestr(version, "MariaDB");
    namesFailedRow_ = known && mariadb && std::sscanf(version, "%u.%u", &major, &minor) == 2 &&
                      major * 100 + minor >= 1007;
  }
  return namesFailedRow_ == 1;
}

// Stores the row number of the first condition in a session variable and reads it with a second
// statement; both must run on the same connection for the variable to be seen. 0 when either step
// fails or the value is NULL.
int64_t OdbcRoute::FailedRowNumber() {
  // Reading the diagnostics leaves them as they are; only the SELECT after it clears them.
  static const char kRead[] = "GET DIAGNOSTICS CONDITION 1 @qv_failed_row=ROW_NUMBER";
  Statement st(dbc_);
  if (!st.get() || !Succeeded(SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(kRead)), SQL_NTS)))
    return 0;
  int64_t row = 0;
  return QueryInteger("SELECT @qv_failed_row", &row) ? row : 0;
}

// Returns null when Prepare fails, with the error already set. The statement keeps the connection
// handle and the error pointer, so both must outlive it.
std::unique_ptr<ParamStatement> OdbcRoute::Prepare(const std::string& sql, const std::vector<ParamSpec>& specs,
                                                   DbError* error) {
  auto st = std::make_unique<OdbcParamStatement>(dbc_, queryTimeout_, error);
  if (!st->Prepare(sql, specs)) return nullptr;
  return st;
}

}  // namespace qvdb
