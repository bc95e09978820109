#include "odbc_route.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "provider_text.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The first diagnostic record of a handle: SQLSTATE, native error and message.
struct Diagnostic {
  char state[6] = {};
  SQLINTEGER native = 0;
  std::string message;
};

Diagnostic ReadDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d;
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLSMALLINT length = 0;
  if (handle && Succeeded(SQLGetDiagRec(type, handle, 1, state, &d.native, message, sizeof(message), &length))) {
    std::memcpy(d.state, state, 5);
    d.message = reinterpret_cast<char*>(message);
  }
  return d;
}

void TakeDiagnostic(SQLSMALLINT type, SQLHANDLE handle, DbError* error) {
  Diagnostic d = ReadDiagnostic(type, handle);
  error->SetState(static_cast<int>(d.native), d.state);
}

// A statement handle freed on every path.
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

bool RunStatement(SQLHDBC dbc, Statement& st, const char* sql, unsigned long timeout, DbError* error) {
  if (!st.get()) {
    error->Set("SQLAllocHandle");
    TakeDiagnostic(SQL_HANDLE_DBC, dbc, error);
    return false;
  }
  SQLSetStmtAttr(st.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), SQL_IS_UINTEGER);
  SQLRETURN rc = SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  // Information and "no rows affected" are successes of a statement.
  if (Succeeded(rc) || rc == SQL_NO_DATA) return true;
  error->Set("SQLExecDirect:%d", static_cast<int>(rc));
  TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
  return false;
}

bool Truncated(SQLHSTMT st) {
  Diagnostic d = ReadDiagnostic(SQL_HANDLE_STMT, st);
  return std::strcmp(d.state, "01004") == 0;
}

constexpr size_t kFirstPiece = 60000;

// Reads a long value in pieces: 1 read, 0 NULL, -1 failed. term is the size of
// the terminator that the driver puts after each piece of text.
int ReadPieces(SQLHSTMT st, SQLUSMALLINT column, SQLSMALLINT cType, size_t term, std::string* out) {
  out->clear();
  size_t piece = kFirstPiece;
  for (;;) {
    size_t old = out->size();
    out->resize(old + piece);
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(st, column, cType, out->data() + old, static_cast<SQLLEN>(piece), &indicator);
    if (rc == SQL_NO_DATA) {
      out->resize(old);
      return 1;
    }
    if (!Succeeded(rc)) return -1;
    if (indicator == SQL_NULL_DATA) {
      out->resize(old);
      return 0;
    }
    size_t room = piece - term;
    size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room ? room
                                                                                      : static_cast<size_t>(indicator);
    out->resize(old + got);
    if (rc == SQL_SUCCESS || !Truncated(st)) return 1;
    if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) > room)
      piece = static_cast<size_t>(indicator) - room + term;
  }
}

}  // namespace

bool PlanOdbcColumn(int sqlType, bool isUnsigned, unsigned long codemap, OdbcColumnPlan* p) {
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

bool OdbcDriverInstalled(const std::string& name) {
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

bool OdbcRoute::AllocateHandles(DbError* error) {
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
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0);
  return true;
}

bool OdbcRoute::ConnectDataSource(const tagDBConnInfo& info, DbError* error) {
  Close();
  queryTimeout_ = kQueryTimeoutSeconds;
  if (!AllocateHandles(error)) return false;
  std::string dsn = qvm::GetField(info.server);
  std::string user = qvm::GetField(info.user);
  std::string password = qvm::GetField(info.password);
  SQLRETURN rc = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  if (!Succeeded(rc)) {
    error->Set("SQLConnect:%d", static_cast<int>(rc));
    TakeDiagnostic(SQL_HANDLE_DBC, dbc_, error);
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

bool OdbcRoute::ConnectDriver(const tagDBConnInfo& info, unsigned long commandTimeout, DbError* error) {
  Close();
  queryTimeout_ = commandTimeout;
  static const char* const kNames[] = {"SQL Server", "MySQL", "Oracle", "DB2"};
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
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof(out),
                                  &outLength, SQL_DRIVER_NOPROMPT);
  // The text holds the password: it is wiped before it goes back to the heap.
  std::memset(text.data(), 0, text.size());
  std::memset(out, 0, sizeof(out));
  if (!Succeeded(rc)) {
    Diagnostic d = ReadDiagnostic(SQL_HANDLE_DBC, dbc_);
    error->Set("SQLDriverConnect:%d %s", static_cast<int>(rc), d.message.c_str());
    error->SetState(static_cast<int>(d.native), d.state);
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

void OdbcRoute::Close() {
  if (dbc_) {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = env_ = nullptr;
  connected_ = false;
}

bool OdbcRoute::Execute(const char* sql, long* rows, DbError* error) {
  Statement st(dbc_);
  if (!RunStatement(dbc_, st, sql, queryTimeout_, error)) return false;
  SQLLEN count = 0;
  if (rows) *rows = Succeeded(SQLRowCount(st.get(), &count)) && count >= 0 ? static_cast<long>(count) : 0;
  return true;
}

bool OdbcRoute::Query(const char* sql, IQVDBRecords* records, const FetchRules& rules, DbError* error) {
  Statement st(dbc_);
  if (!RunStatement(dbc_, st, sql, queryTimeout_, error)) return false;
  SQLSMALLINT count = 0;
  if (!Succeeded(SQLNumResultCols(st.get(), &count))) {
    error->Set("ERROR : SQLNumResultCols");
    TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
    return false;
  }
  if (count < 1) {
    error->Set("ERROR : SQLNumResultCols<1");
    return false;
  }
  tagFieldInfo* fields = records->InitFields(count);
  if (!fields) {
    error->Set("alloc : FIELD");
    return false;
  }
  std::vector<OdbcColumnPlan> plans(static_cast<size_t>(count));
  for (SQLSMALLINT i = 0; i < count; ++i) {
    SQLCHAR name[64] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(SQLDescribeCol(st.get(), static_cast<SQLUSMALLINT>(i + 1), name, sizeof(name), &nameLength,
                                  &sqlType, &size, &digits, &nullable))) {
      error->Set("ERROR : SQLDescribeCol");
      TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
      return false;
    }
    SQLLEN isUnsigned = SQL_FALSE;
    SQLColAttribute(st.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
    qvm::SetField(fields[i].name, reinterpret_cast<char*>(name));
    if (!PlanOdbcColumn(sqlType, isUnsigned == SQL_TRUE, rules.codemap, &plans[static_cast<size_t>(i)])) {
      error->Set("ERROR : [%s]", fields[i].name);
      return false;
    }
    int32_t columnSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    fields[i].columnSize = columnSize;
    fields[i].precision = static_cast<int16_t>(columnSize > 32767 ? 32767 : columnSize);
    fields[i].scale = digits;
    fields[i].type = plans[static_cast<size_t>(i)].type;
    plans[static_cast<size_t>(i)].scale = digits;
  }

  QVDBRowBuilder row(records);
  std::string bytes;
  std::u16string wide;
  for (;;) {
    SQLRETURN rc = SQLFetch(st.get());
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) {
      // An error in the middle of the rows fails the query: a short set must not pass for the whole.
      error->Set("SQLFetch:%d", static_cast<int>(rc));
      TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
      return false;
    }
    for (SQLSMALLINT i = 0; i < count; ++i) {
      const OdbcColumnPlan& plan = plans[static_cast<size_t>(i)];
      SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
      int got = 1;
      switch (plan.reader) {
        case OdbcReader::kFixed: {
          alignas(8) char value[16];
          SQLLEN indicator = 0;
          SQLRETURN r = SQLGetData(st.get(), column, static_cast<SQLSMALLINT>(plan.cType), value, sizeof(value), &indicator);
          if (!Succeeded(r)) {
            got = -1;
          } else if (indicator == SQL_NULL_DATA) {
            row.AddNull();
          } else {
            row.Add(value, static_cast<uint32_t>(plan.fixedSize));
          }
          break;
        }
        case OdbcReader::kNumeric: {
          char value[240] = {};
          SQLLEN indicator = 0;
          SQLRETURN r = SQLGetData(st.get(), column, SQL_C_CHAR, value, sizeof(value), &indicator);
          if (!Succeeded(r)) {
            got = -1;
          } else if (indicator == SQL_NULL_DATA) {
            row.AddNull();
          } else {
            std::string text(value, strnlen(value, sizeof(value) - 1));
            if (text.find('E') != std::string::npos) {
              char rewritten[400];
              std::snprintf(rewritten, sizeof(rewritten), plan.scale ? "%lf" : "%.0lf", std::strtod(text.c_str(), nullptr));
              text = rewritten;
            }
            row.AddText(text.data(), static_cast<uint32_t>(text.size()));
          }
          break;
        }
        case OdbcReader::kNarrow:
          got = ReadPieces(st.get(), column, SQL_C_CHAR, 1, &bytes);
          if (got == 0) {
            row.AddNull();
          } else if (got == 1) {
            if (rules.replacer->Empty() && rules.codemap == 0) {
              row.AddText(bytes.data(), static_cast<uint32_t>(bytes.size()));
            } else {
              rules.replacer->Apply(bytes);
              MappedText m = MapNarrowText(bytes, rules.codemap);
              row.Add(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
            }
          }
          break;
        case OdbcReader::kWide:
          got = ReadPieces(st.get(), column, SQL_C_WCHAR, sizeof(SQLWCHAR), &bytes);
          if (got == 0) {
            row.AddNull();
          } else if (got == 1) {
            wide.assign(bytes.size() / 2, u'\0');
            if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
            rules.replacer->Apply(wide);
            MappedText m = MapWideText(wide, rules.codemap);
            row.Add(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
          }
          break;
        case OdbcReader::kBinary:
          got = ReadPieces(st.get(), column, SQL_C_BINARY, 0, &bytes);
          if (got == 0) {
            row.AddNull();
          } else if (got == 1) {
            row.Add(bytes.data(), static_cast<uint32_t>(bytes.size()));
          }
          break;
      }
      if (got < 0) {
        error->Set("SQLGetData:%d", static_cast<int>(i));
        TakeDiagnostic(SQL_HANDLE_STMT, st.get(), error);
        return false;
      }
    }
    if (!row.Finish()) {
      error->Set("alloc : BIND_DATA");
      return false;
    }
  }
  return true;
}

namespace {

class OdbcParamStatement : public ParamStatement {
 public:
  OdbcParamStatement(SQLHDBC dbc, DbError* error) : st_(dbc), dbc_(dbc), error_(error) {}

  bool Prepare(const std::string& sql, const std::vector<ParamSpec>& specs) {
    if (!st_.get()) {
      error_->Set("SQLAllocHandle");
      TakeDiagnostic(SQL_HANDLE_DBC, dbc_, error_);
      return false;
    }
    SQLSetStmtAttr(st_.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kQueryTimeoutSeconds)),
                   SQL_IS_UINTEGER);
    SQLRETURN rc = SQLPrepare(st_.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    if (!Succeeded(rc)) {
      Diagnostic d = ReadDiagnostic(SQL_HANDLE_STMT, st_.get());
      error_->Set("SQLPrepare:%d %s", static_cast<int>(rc), d.message.c_str());
      error_->SetState(static_cast<int>(d.native), d.state);
      return false;
    }
    specs_ = specs;
    buffers_.resize(specs.size());
    indicators_.assign(specs.size(), SQL_NULL_DATA);
    for (size_t i = 0; i < specs.size(); ++i) {
      const ParamSpec& p = specs[i];
      SQLSMALLINT cType, sqlType;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0;
      size_t bytes = p.maxBytes;
      switch (p.kind) {
        case BindKind::kInt64: cType = SQL_C_SBIGINT; sqlType = SQL_BIGINT; bytes = 8; break;
        case BindKind::kInt32: cType = SQL_C_SLONG; sqlType = SQL_INTEGER; bytes = 4; break;
        case BindKind::kInt16: cType = SQL_C_SSHORT; sqlType = SQL_SMALLINT; bytes = 2; break;
        case BindKind::kInt8: cType = SQL_C_STINYINT; sqlType = SQL_TINYINT; bytes = 1; break;
        case BindKind::kDouble: cType = SQL_C_DOUBLE; sqlType = SQL_DOUBLE; bytes = 8; break;
        case BindKind::kFloat: cType = SQL_C_FLOAT; sqlType = SQL_REAL; bytes = 4; break;
        case BindKind::kText: cType = SQL_C_CHAR; sqlType = SQL_VARCHAR; size = p.maxBytes; break;
        case BindKind::kWideText: cType = SQL_C_WCHAR; sqlType = SQL_WVARCHAR; size = p.maxBytes / 2; break;
        case BindKind::kBytes: cType = SQL_C_BINARY; sqlType = SQL_VARBINARY; size = p.maxBytes; break;
        case BindKind::kDateTime:
          cType = SQL_C_TYPE_TIMESTAMP;
          sqlType = SQL_TYPE_TIMESTAMP;
          size = 29;
          digits = 6;
          bytes = sizeof(SQL_TIMESTAMP_STRUCT);
          break;
        default: return false;
      }
      buffers_[i].assign(bytes + 2, '\0');
      rc = SQLBindParameter(st_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                            size ? size : bytes, digits, buffers_[i].data(), static_cast<SQLLEN>(bytes),
                            &indicators_[i]);
      if (!Succeeded(rc)) {
        error_->Set("SQLBindParameter Error:%d", static_cast<int>(rc));
        TakeDiagnostic(SQL_HANDLE_STMT, st_.get(), error_);
        return false;
      }
    }
    return true;
  }

  long Execute(const ParamValue* values) override {
    for (size_t i = 0; i < specs_.size(); ++i) {
      const ParamValue& v = values[i];
      std::string& buf = buffers_[i];
      if (v.isNull) {
        indicators_[i] = SQL_NULL_DATA;
        continue;
      }
      if (specs_[i].kind == BindKind::kDateTime) {
        tagQVDBDateTime d{};
        std::memcpy(&d, v.data, std::min<size_t>(sizeof(d), v.length));
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = d.year;
        ts.month = d.month;
        ts.day = d.day;
        ts.hour = d.hour;
        ts.minute = d.minute;
        ts.second = d.second;
        ts.fraction = d.fraction;
        std::memcpy(buf.data(), &ts, sizeof(ts));
        indicators_[i] = sizeof(ts);
        continue;
      }
      // A value longer than the buffer sized from the longest length cannot occur
      // for a loaded set; it is cut rather than written past the buffer.
      size_t n = std::min<size_t>(v.length, buf.size() - 2);
      std::memcpy(buf.data(), v.data, n);
      buf[n] = buf[n + 1] = '\0';
      indicators_[i] = static_cast<SQLLEN>(n);
    }
    SQLRETURN rc = SQLExecute(st_.get());
    if (rc == SQL_NO_DATA) return 0;  // an UPDATE that reached no row
    if (!Succeeded(rc)) {
      Diagnostic d = ReadDiagnostic(SQL_HANDLE_STMT, st_.get());
      error_->Set("SQLExecute:%d %s", static_cast<int>(rc), d.message.c_str());
      error_->SetState(static_cast<int>(d.native), d.state);
      SQLFreeStmt(st_.get(), SQL_CLOSE);
      return -1;
    }
    SQLLEN count = 0;
    if (!Succeeded(SQLRowCount(st_.get(), &count)) || count < 0) count = 0;
    SQLFreeStmt(st_.get(), SQL_CLOSE);
    return static_cast<long>(count);
  }

 private:
  Statement st_;
  SQLHDBC dbc_;
  DbError* error_;
  std::vector<ParamSpec> specs_;
  std::vector<std::string> buffers_;
  std::vector<SQLLEN> indicators_;
};

}  // namespace

std::unique_ptr<ParamStatement> OdbcRoute::Prepare(const std::string& sql, const std::vector<ParamSpec>& specs,
                                                   DbError* error) {
  auto st = std::make_unique<OdbcParamStatement>(dbc_, error);
  if (!st->Prepare(sql, specs)) return nullptr;
  return st;
}

}  // namespace qvdb
