/*
 * Connects to a MySQL or MariaDB server through the client library, runs statements and queries,
 * and prepares parameterized statements. Connect sets the library options before the handshake,
 * connects with found-rows counting, selects the database, and then asks for the strict SQL mode.
 * Query plans each result column once with PlanColumn. It then streams the rows and turns each
 * text value into a typed value of a QVDBRowBuilder row. Prepare returns a MysqlParamStatement
 * that binds one value set per Execute, or whole columns per ExecuteBatch when the server takes
 * bulk executions. Statements keep the route's handle and the DbError given to Prepare, so both
 * must outlive them.
 */
#include "mysql_route.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

// The bulk flag is defined in the 64-bit capability space, so it is shifted down 32 bits to test
// the extended word. If the capabilities cannot be read, the answer is no bulk.
bool ServerTakesBulk(MYSQL* handle) {
  unsigned long capabilities = 0;
  if (mariadb_get_infov(handle, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &capabilities) != 0) return false;
  return (capabilities & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// The library's global state is set up once, before the first connection of any thread.
void InitLibraryOnce() {
  // call_once runs the library setup a single time even when several threads connect at once; the
  // other callers wait until it has finished.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Values arrive as text; these read the text that the server wrote.
int64_t ToInt64(const char* p, unsigned long n) {
  // from_chars leaves v untouched when the text does not start with a number, so such text gives
  // 0. It stops at the first character it cannot read, so "12x" gives 12.
  int64_t v = 0;
  std::from_chars(p, p + n, v);
  return v;
}
float ToFloat(const char* p, unsigned long n) {
  float v = 0;
  std::from_chars(p, p + n, v);
  return v;
}
double ToDouble(const char* p, unsigned long n) {
  double v = 0;
  std::from_chars(p, p + n, v);
  return v;
}

// "yyyy-mm-dd[ hh:mm:ss[.ffffff]]" read by position; a text too short for a part leaves it 0.
tagQVDBDateTime ToDateTime(const char* p, unsigned long n) {
  tagQVDBDateTime t{};
  // A part that runs past n gives 0. Reading stops at the first non-digit and keeps the digits so
  // far, so a one-digit part followed by a separator gives that digit.
  auto part = [&](unsigned long at, unsigned long width) -> int {
    if (at + width > n) return 0;
    int v = 0;
    for (unsigned long i = at; i < at + width; ++i) {
      if (p[i] < '0' || p[i] > '9') return v;
      v = v * 10 + (p[i] - '0');
    }
    return v;
  };
  t.year = static_cast<int16_t>(part(0, 4));
  t.month = static_cast<uint16_t>(part(5, 2));
  t.day = static_cast<uint16_t>(part(8, 2));
  // A DATE text is 10 characters long, so it skips this branch and its hour, minute and second
  // stay 0.
  if (n > 10) {
    t.hour = static_cast<uint16_t>(part(11, 2));
    t.minute = static_cast<uint16_t>(part(14, 2));
    t.second = static_cast<uint16_t>(part(17, 2));
  }
  // Fractional seconds (datetime(6)) in nanoseconds, as ODBC drivers give them.
  if (n > 20 && p[19] == '.') {
    uint32_t fraction = 0;
    int digits = 0;
    for (unsigned long i = 20; i < n && digits < 9 && p[i] >= '0' && p[i] <= '9'; ++i, ++digits)
      fraction = fraction * 10 + static_cast<uint32_t>(p[i] - '0');
    for (; digits < 9; ++digits) fraction *= 10;
    t.fraction = fraction;
  }
  return t;
}

// The character set number that marks binary data, compared with MYSQL_FIELD::charsetnr in
// PlanColumn.
constexpr unsigned kBinaryCharset = 63;

// How a column's values are stored: its record type and how its text is read.
enum class Reader { kNull, kInt8, kInt16, kInt32, kInt64, kFloat, kDouble, kDateTime, kText, kBytes };

// type becomes the tagFieldInfo type of the column; reader picks, for each value in Query, how the
// server's text is turned into the stored value.
struct ColumnPlan {
  int16_t type;
  Reader reader;
};

// Unsigned integers move up one size so their whole range fits a signed type. An unsigned TINY of
// up to 255 becomes SMALLINT, an unsigned SHORT of up to 65535 becomes INT, and an unsigned LONG
// becomes BIGINT.
ColumnPlan PlanColumn(const MYSQL_FIELD& f) {
  bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
  switch (f.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      // As text: a double would round values of more than 15 digits.
      return {QVDB_TEXT, Reader::kText};
    case MYSQL_TYPE_DOUBLE:
      return {QVDB_DOUBLE, Reader::kDouble};
    case MYSQL_TYPE_FLOAT:
      return {QVDB_FLOAT, Reader::kFloat};
    case MYSQL_TYPE_BIT:
      // The server sends a BIT value as its bytes, most significant first.
      return {QVDB_BYTES, Reader::kBytes};
    case MYSQL_TYPE_TINY:
      return isUnsigned ? ColumnPlan{QVDB_SMALLINT, Reader::kInt16} : ColumnPlan{QVDB_TINYINT, Reader::kInt8};
    // A four-digit year does not fit in 8 bits, so YEAR is stored in 16.
    case MYSQL_TYPE_YEAR:
      return {QVDB_SMALLINT, Reader::kInt16};
    case MYSQL_TYPE_SHORT:
      return isUnsigned ? ColumnPlan{QVDB_INT, Reader::kInt32} : ColumnPlan{QVDB_SMALLINT, Reader::kInt16};
    // A 24-bit value, signed or unsigned, always fits 32 bits.
    case MYSQL_TYPE_INT24:
      return {QVDB_INT, Reader::kInt32};
    case MYSQL_TYPE_LONG:
      return isUnsigned ? ColumnPlan{QVDB_BIGINT, Reader::kInt64} : ColumnPlan{QVDB_INT, Reader::kInt32};
    case MYSQL_TYPE_LONGLONG:
      // An unsigned 64-bit value does not fit a signed one: kept as its decimal text.
      return isUnsigned ? ColumnPlan{QVDB_TEXT, Reader::kText} : ColumnPlan{QVDB_BIGINT, Reader::kInt64};
    case MYSQL_TYPE_NULL:
      return {QVDB_NULLTYPE, Reader::kNull};
    // Every date and time kind becomes one DATETIME; a date-only text leaves the time of day 0
    // through ToDateTime.
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
      return {QVDB_DATETIME, Reader::kDateTime};
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      return {QVDB_TEXT, Reader::kText};
    default:
      // Text unless the column's character set is binary: a text column with a
      // binary collation (char(n) binary) is still text.
      if ((f.flags & BINARY_FLAG) && f.charsetnr == kBinaryCharset) return {QVDB_BYTES, Reader::kBytes};
      return {QVDB_TEXT, Reader::kText};
  }
}

// Lengths above the signed range are capped. A column length of 4294967295 gives columnSize
// 0x7FFFFFFF and precision 32767.
int16_t Clamp16(unsigned long v) { return v > 32767 ? 32767 : static_cast<int16_t>(v); }
int32_t Clamp32(unsigned long v) { return v > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int32_t>(v); }

}  // namespace

// At most 63 characters are read, and the text is split at its first colon. "db1:3307" gives host
// "db1" and port 3307. "db1", "db1:abc" and "db1:70000" all end with port 3306.
void SplitMysqlServer(const char* server, std::string* host, unsigned* port) {
  std::string text(server, strnlen(server, 63));
  size_t colon = text.find(':');
  *port = 0;
  if (colon != std::string::npos) {
    *port = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
    text.resize(colon);
  }
  if (*port == 0 || *port > 65535) *port = 3306;
  *host = text;
}

// 1 selects utf8, kCharsetUtf8mb4 selects utf8mb4, and any other value selects latin1.
const char* MysqlRoute::CharsetName(int charset) {
  return charset == kCharsetUtf8mb4 ? "utf8mb4" : charset == 1 ? "utf8" : "latin1";
}

// Copies the connection's last message, error number and SQLSTATE. It must run before another call
// on the handle replaces them.
void MysqlRoute::TakeError(DbError* error) {
  error->Set("%s", mysql_error(handle_));
  error->SetState(static_cast<int>(mysql_errno(handle_)), mysql_sqlstate(handle_));
}

// Close releases any previous connection first, and strictRefused_ is reset so that it describes
// only this connect.
bool MysqlRoute::Connect(const tagDBConnInfo& info, int charset, DbError* error) {
  Close();
  strictRefused_.clear();
  InitLibraryOnce();
  handle_ = mysql_init(nullptr);
  if (!handle_) {
    error->Set("mysql_init error!");
    return false;
  }
  std::string host;
  unsigned port;
  SplitMysqlServer(info.server, &host, &port);
  // TCP always: "localhost" would otherwise mean the local socket and ignore the port.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  // These options must be set between mysql_init and mysql_real_connect to take effect; the
  // character set name is also used in the handshake.
  unsigned connectTimeout = kLoginTimeoutSeconds;
  unsigned ioTimeout = kQueryTimeoutSeconds;
  mysql_optionsv(handle_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(handle_, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_optionsv(handle_, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
  mysql_optionsv(handle_, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
  mysql_optionsv(handle_, MYSQL_SET_CHARSET_NAME, CharsetName(charset));
  std::string user = qvm::GetField(info.user);
  std::string password = qvm::GetField(info.password);
  std::string database = qvm::GetField(info.database);
  // Found rows, not changed rows: an upsert's UPDATE of a row that already holds
  // the values must count the row, or the row would be inserted a second time.
  bool ok = mysql_real_connect(handle_, host.c_str(), user.c_str(), password.c_str(), nullptr, port, nullptr,
                               CLIENT_FOUND_ROWS) &&
            mysql_select_db(handle_, database.c_str()) == 0 &&
            (charset != 1 || mysql_query(handle_, "set names utf8;") == 0);
  // The error is taken before Close, because Close frees the handle that holds the message; IsOpen
  // is false afterwards.
  if (!ok) {
    TakeError(error);
    Close();
    return false;
  }
  // A server that refuses the stricter mode (a user without the right, a proxy
  // in between) is still served as it is: the refusal is noted, not fatal.
  if (mysql_real_query(handle_, kMysqlStrictForAll, sizeof kMysqlStrictForAll - 1) != 0) {
    // When the server gives no message, "refused" stands in, so StrictRefused is non-empty on
    // every refusal.
    strictRefused_.assign(mysql_error(handle_));
    if (strictRefused_.empty()) strictRefused_ = "refused";
  }
  return true;
}

// False when no connection is open.
bool MysqlRoute::SetCharset(int charset) {
  return handle_ && mysql_set_character_set(handle_, CharsetName(charset)) == 0;
}

void MysqlRoute::Close() {
  if (handle_) mysql_close(handle_);
  handle_ = nullptr;
}

// Returns the affected rows, or the number of rows for a statement that produced a result set.
bool MysqlRoute::Execute(const char* sql, long* rows, DbError* error) {
  if (mysql_real_query(handle_, sql, std::strlen(sql)) != 0) {
    TakeError(error);
    return false;
  }
  my_ulonglong affected = mysql_affected_rows(handle_);
  // A statement that returned rows after all: they are read and dropped so the connection stays usable.
  if (mysql_field_count(handle_) > 0) {
    MYSQL_RES* res = mysql_store_result(handle_);
    if (!res) {
      TakeError(error);
      return false;
    }
    affected = mysql_num_rows(res);
    mysql_free_result(res);
  }
  // mysql_affected_rows reports (my_ulonglong)-1 when there is no count, and this is returned as
  // 0.
  if (rows) *rows = affected == static_cast<my_ulonglong>(-1) ? 0 : static_cast<long>(affected);
  return true;
}

// Expects an open connection: handle_ is used without a check.
bool MysqlRoute::Query(const char* sql, IQVDBRecords* records, const FetchRules& rules, DbError* error) {
  if (mysql_real_query(handle_, sql, std::strlen(sql)) != 0) {
    TakeError(error);
    return false;
  }
  // Rows stream in as they are stored: the set is not held twice in memory.
  MYSQL_RES* res = mysql_use_result(handle_);
  if (!res) {
    // A null result with error number 0 means the statement produced no result set at all.
    if (mysql_errno(handle_))
      TakeError(error);
    else
      error->Set("mysql_num_fields");
    return false;
  }
  // Frees the result on every return, including early failures, so that the connection is released
  // from the unfinished row stream.
  struct ResultGuard {
    MYSQL_RES* res;
    ~ResultGuard() { mysql_free_result(res); }
  } guard{res};

  unsigned count = mysql_num_fields(res);
  if (count < 1) {
    error->Set("mysql_num_fields");
    return false;
  }
  tagFieldInfo* fields = records->InitFields(static_cast<int>(count));
  if (!fields) {
    error->Set("QVMAlloc");
    return false;
  }
  // Each column's reader is chosen once here, so each value only switches on it.
  std::vector<ColumnPlan> plans(count);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD* f = mysql_fetch_field(res);
    if (!f) {
      error->Set("mysql_fetch_field : %u", i);
      return false;
    }
    plans[i] = PlanColumn(*f);
    qvm::SetField(fields[i].name, f->name ? f->name : "");
    fields[i].columnSize = Clamp32(f->length);
    // precision also takes the column's display length, capped at 32767.
    fields[i].precision = Clamp16(f->length);
    fields[i].scale = Clamp16(f->decimals);
    fields[i].type = plans[i].type;
  }

  // The builder and the text buffer are reused for every row, so memory grows only with the
  // longest row.
  QVDBRowBuilder row(records);
  std::string text;
  while (MYSQL_ROW values = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    for (unsigned i = 0; i < count; ++i) {
      const char* v = values[i];
      unsigned long n = lengths[i];
      // A null pointer from the server is SQL NULL. An empty text still arrives as a pointer with
      // length 0.
      if (!v) {
        row.AddNull();
        continue;
      }
      switch (plans[i].reader) {
        case Reader::kNull:
          row.AddNull();
          break;
        case Reader::kInt8:
          // An empty text in a numeric or date column is stored as NULL rather than as 0.
          n ? row.AddFixed(static_cast<int8_t>(ToInt64(v, n))) : row.AddNull();
          break;
        case Reader::kInt16:
          n ? row.AddFixed(static_cast<int16_t>(ToInt64(v, n))) : row.AddNull();
          break;
        case Reader::kInt32:
          n ? row.AddFixed(static_cast<int32_t>(ToInt64(v, n))) : row.AddNull();
          break;
        case Reader::kInt64:
          n ? row.AddFixed(ToInt64(v, n)) : row.AddNull();
          break;
        case Reader::kFloat:
          n ? row.AddFixed(ToFloat(v, n)) : row.AddNull();
          break;
        case Reader::kDouble:
          n ? row.AddFixed(ToDouble(v, n)) : row.AddNull();
          break;
        case Reader::kDateTime:
          n ? row.AddFixed(ToDateTime(v, n)) : row.AddNull();
          break;
        case Reader::kBytes:
          row.Add(v, static_cast<uint32_t>(n));
          break;
        case Reader::kText:
          // Without replacements or conversion, the server's bytes go into the row directly,
          // without a copy.
          if (rules.replacer->Empty() && rules.charset != 1) {
            row.AddText(v, static_cast<uint32_t>(n));
            break;
          }
          text.assign(v, n);
          rules.replacer->Apply(text);
          // A charset 1 connection receives UTF-8, so the text goes back to GBK for the records.
          // The replacer runs before that, on the UTF-8 text.
          if (rules.charset == 1) text = Utf8ToGbk(text);
          row.AddText(text.data(), static_cast<uint32_t>(text.size()));
          break;
      }
    }
    // Finish gives 0 when the record set cannot grow; the size reached is reported.
    if (!row.Finish()) {
      error->Set("InsertRecord : %u", records->TotalSize());
      return false;
    }
  }
  // A row stream that broke off (a lost connection, a killed query) is a failure, not a short set.
  if (mysql_errno(handle_)) {
    TakeError(error);
    return false;
  }
  return true;
}

namespace {

// Both text kinds are sent as STRING; a kind outside the switch falls back to BLOB.
enum_field_types BufferType(BindKind kind) {
  switch (kind) {
    case BindKind::kInt64: return MYSQL_TYPE_LONGLONG;
    case BindKind::kInt32: return MYSQL_TYPE_LONG;
    case BindKind::kInt16: return MYSQL_TYPE_SHORT;
    case BindKind::kInt8: return MYSQL_TYPE_TINY;
    case BindKind::kDouble: return MYSQL_TYPE_DOUBLE;
    case BindKind::kFloat: return MYSQL_TYPE_FLOAT;
    case BindKind::kText:
    case BindKind::kWideText: return MYSQL_TYPE_STRING;
    case BindKind::kBytes: return MYSQL_TYPE_BLOB;
    case BindKind::kDateTime: return MYSQL_TYPE_DATETIME;
  }
  return MYSQL_TYPE_BLOB;
}

// A stored date and time as the server takes it: a date alone when it has no
// time of day, a time alone when it has no day. Gives the buffer type.
enum_field_types ToMysqlTime(const ParamValue& v, MYSQL_TIME* t) {
  tagQVDBDateTime d{};
  std::memcpy(&d, v.data, std::min<size_t>(sizeof(d), v.length));
  *t = MYSQL_TIME{};
  t->year = d.year > 0 ? static_cast<unsigned>(d.year) : 0;
  t->month = d.month;
  t->day = d.day;
  t->hour = d.hour;
  t->minute = d.minute;
  t->second = d.second;
  t->second_part = d.fraction / 1000;  // nanoseconds to microseconds
  if (d.hour == 0 && d.minute == 0 && d.second == 0 && d.fraction == 0) {
    t->time_type = MYSQL_TIMESTAMP_DATE;
    return MYSQL_TYPE_DATE;
  }
  if (d.day != 0) {
    t->time_type = MYSQL_TIMESTAMP_DATETIME;
    return MYSQL_TYPE_DATETIME;
  }
  t->time_type = MYSQL_TIMESTAMP_TIME;
  return MYSQL_TYPE_TIME;
}

// Owns the statement handle and closes it in the destructor. Prepare must succeed before any
// execution, because it sizes the bind arrays.
class MysqlParamStatement : public ParamStatement {
 public:
  MysqlParamStatement(MYSQL* handle, DbError* error) : handle_(handle), error_(error) {}
  ~MysqlParamStatement() override {
    if (stmt_) mysql_stmt_close(stmt_);
  }

  bool Prepare(const std::string& sql, const std::vector<ParamSpec>& specs) {
    stmt_ = mysql_stmt_init(handle_);
    if (!stmt_) {
      error_->Set("%s", mysql_error(handle_));
      return false;
    }
    if (mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) {
      TakeError();
      return false;
    }
    // The placeholder count must equal the number of specs, because each execution reads one value
    // per spec.
    if (mysql_stmt_param_count(stmt_) != specs.size()) {
      error_->Set("parameter count %lu for %zu values", mysql_stmt_param_count(stmt_), specs.size());
      return false;
    }
    specs_ = specs;
    binds_.assign(specs.size(), MYSQL_BIND{});
    lengths_.assign(specs.size(), 0);
    nulls_.assign(specs.size(), 0);
    times_.assign(specs.size(), MYSQL_TIME{});
    return true;
  }

  // values must hold one entry per spec. Lengths, null flags and times live in members because the
  // library reads them through pointers while executing.
  long Execute(const ParamValue* values) override {
    for (size_t i = 0; i < specs_.size(); ++i) {
      MYSQL_BIND& b = binds_[i];
      b = MYSQL_BIND{};
      nulls_[i] = values[i].isNull ? 1 : 0;
      b.is_null = &nulls_[i];
      lengths_[i] = values[i].length;
      b.length = &lengths_[i];
      b.buffer = const_cast<void*>(values[i].data);
      b.buffer_length = values[i].length;
      b.buffer_type = BufferType(specs_[i].kind);
      // A non-null time is converted into times_[i]; a NULL time keeps the DATETIME type from
      // BufferType.
      if (specs_[i].kind == BindKind::kDateTime && !values[i].isNull) {
        b.buffer_type = ToMysqlTime(values[i], &times_[i]);
        b.buffer = &times_[i];
        b.buffer_length = sizeof(MYSQL_TIME);
      }
    }
    unsigned int single = 0;
    // The array size stays on the statement, so resetting it to 0 makes this a single execution
    // again after ExecuteBatch.
    mysql_stmt_attr_set(stmt_, STMT_ATTR_ARRAY_SIZE, &single);
    if (mysql_stmt_bind_param(stmt_, binds_.data()) != 0 || mysql_stmt_execute(stmt_) != 0) {
      TakeError();
      return -1;
    }
    my_ulonglong n = mysql_stmt_affected_rows(stmt_);
    // A count of (my_ulonglong)-1 becomes 0, so -1 is returned only on failure.
    return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<long>(n);
  }

  // Array binding, column after column: fixed values side by side, text, bytes
  // and times through pointers; the server runs the sets in order.
  long ExecuteBatch(const ParamValue* values, size_t rows, std::vector<bool>* /*applied*/) override {
    // Values are row-major: row r, column i is values[r * width + i]. kNotBatched is returned
    // before anything runs, so the caller can take another path.
    if (!BulkSupported() || rows > 0xFFFFFFFFu) return kNotBatched;
    const size_t width = specs_.size();
    columns_.resize(width);
    for (size_t i = 0; i < width; ++i) {
      Column& c = columns_[i];
      MYSQL_BIND& b = binds_[i];
      b = MYSQL_BIND{};
      b.buffer_type = BufferType(specs_[i].kind);
      c.indicators.assign(rows, STMT_INDICATOR_NONE);
      c.lengths.assign(rows, 0);
      c.pointers.assign(rows, nullptr);
      // Numeric values are copied side by side, maxBytes apart. The zero fill means short values
      // are padded and NULL rows hold zeros.
      const bool fixed = specs_[i].kind != BindKind::kText && specs_[i].kind != BindKind::kWideText &&
                         specs_[i].kind != BindKind::kBytes && specs_[i].kind != BindKind::kDateTime;
      const size_t size = fixed ? specs_[i].maxBytes : 0;
      if (fixed) c.fixed.assign(rows * size, '\0');
      if (specs_[i].kind == BindKind::kDateTime) c.times.assign(rows, MYSQL_TIME{});
      bool typed = false;
      for (size_t r = 0; r < rows; ++r) {
        const ParamValue& v = values[r * width + i];
        if (v.isNull) {
          c.indicators[r] = STMT_INDICATOR_NULL;
          continue;
        }
        if (fixed) {
          std::memcpy(c.fixed.data() + r * size, v.data, std::min<size_t>(size, v.length));
        } else if (specs_[i].kind == BindKind::kDateTime) {
          enum_field_types type = ToMysqlTime(v, &c.times[r]);
          // One type per column in a batch: dates, times and both do not mix.
          if (typed && type != b.buffer_type) return kNotBatched;
          b.buffer_type = type;
          typed = true;
          c.pointers[r] = &c.times[r];
        } else {
          c.pointers[r] = const_cast<void*>(v.data);
          c.lengths[r] = v.length;
        }
      }
      b.buffer = fixed ? static_cast<void*>(c.fixed.data()) : static_cast<void*>(c.pointers.data());
      // lengths stays 0 for rows that are not text or bytes. columns_ keeps every buffer alive
      // until the execution and reuses it on the next batch.
      b.length = c.lengths.data();
      b.u.indicator = c.indicators.data();
    }
    // Cannot overflow: rows above 0xFFFFFFFF were turned away at the start.
    unsigned int size = static_cast<unsigned int>(rows);
    if (mysql_stmt_attr_set(stmt_, STMT_ATTR_ARRAY_SIZE, &size) != 0 || mysql_stmt_bind_param(stmt_, binds_.data()) != 0 ||
        mysql_stmt_execute(stmt_) != 0) {
      TakeError();
      return kBatchFailed;
    }
    my_ulonglong n = mysql_stmt_affected_rows(stmt_);
    return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<long>(n);
  }

  // Runs the statement and reads the first two columns as 64-bit integers; a NULL second value is
  // stored as 0. MYSQL_NO_DATA is the normal end of the rows; any other result of the fetch is a
  // failure.
  bool FetchPairs(const ParamValue* values, std::vector<std::pair<int64_t, int64_t>>* out) override {
    if (Execute(values) < 0) return false;
    int64_t pair[2] = {};
    char nulls[2] = {};
    MYSQL_BIND result[2] = {};
    for (int i = 0; i < 2; ++i) {
      result[i].buffer_type = MYSQL_TYPE_LONGLONG;
      result[i].buffer = &pair[i];
      result[i].is_null = &nulls[i];
    }
    bool ok = mysql_stmt_field_count(stmt_) >= 2 && mysql_stmt_bind_result(stmt_, result) == 0;
    int rc = 0;
    while (ok && (rc = mysql_stmt_fetch(stmt_)) == 0) out->emplace_back(pair[0], nulls[1] ? 0 : pair[1]);
    if (ok && rc != MYSQL_NO_DATA) ok = false;
    if (!ok) TakeError();
    // Freeing the result lets the statement run again.
    mysql_stmt_free_result(stmt_);
    return ok;
  }

 private:
  // Array binding needs a MariaDB server that takes bulk executions.
  bool BulkSupported() const { return ServerTakesBulk(handle_); }
  // The arrays of one parameter for a batch: a NULL indicator per row, lengths and pointers for
  // text, bytes and times, the packed fixed values, and the converted times.
  struct Column {
    std::vector<char> indicators;
    std::vector<unsigned long> lengths;
    std::vector<void*> pointers;
    std::vector<char> fixed;
    std::vector<MYSQL_TIME> times;
  };
  std::vector<Column> columns_;
  void TakeError() {
    error_->Set("%s", mysql_stmt_error(stmt_));
    error_->SetState(static_cast<int>(mysql_stmt_errno(stmt_)), mysql_stmt_sqlstate(stmt_));
  }
  MYSQL* handle_;
  DbError* error_;
  MYSQL_STMT* stmt_ = nullptr;
  std::vector<ParamSpec> specs_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<unsigned long> lengths_;
  std::vector<char> nulls_;
  std::vector<MYSQL_TIME> times_;
};

}  // namespace

bool MysqlRoute::SetAutocommit(bool on) { return mysql_autocommit(handle_, on ? 1 : 0) == 0; }

bool MysqlRoute::EndTransaction(bool commit) {
  return (commit ? mysql_commit(handle_) : mysql_rollback(handle_)) == 0;
}

// False without an open connection.
bool MysqlRoute::TakesBulk() const { return handle_ && ServerTakesBulk(handle_); }

bool MysqlRoute::NamesFailedRow() const {
  if (!handle_) return false;
  const char* info = mysql_get_server_info(handle_);
  // The version number is major * 10000 + minor * 100 + patch, so 100700 is 10.7.0.
  return info && std::strstr(info, "MariaDB") && mysql_get_server_version(handle_) >= 100700;
}

int64_t MysqlRoute::FailedRowNumber() {
  // Reading the diagnostics leaves them as they are; only the SELECT after it clears them.
  static const char kRead[] = "GET DIAGNOSTICS CONDITION 1 @qv_failed_row=ROW_NUMBER";
  // Must run right after the failed statement, before anything else on the connection. The row
  // number is kept in a session variable and read back, and any failure gives 0.
  if (!handle_ || mysql_real_query(handle_, kRead, sizeof kRead - 1) != 0) return 0;
  int64_t row = 0;
  return QueryInteger("SELECT @qv_failed_row", &row) ? row : 0;
}

// Only the first row's first value is read. A NULL value gives false; text that is not a number
// gives 0 with true.
bool MysqlRoute::QueryInteger(const std::string& sql, int64_t* value) {
  if (mysql_real_query(handle_, sql.data(), sql.size()) != 0) return false;
  MYSQL_RES* res = mysql_store_result(handle_);
  if (!res) return false;
  MYSQL_ROW row = mysql_fetch_row(res);
  bool ok = row && mysql_num_fields(res) > 0 && row[0];
  if (ok) *value = std::strtoll(row[0], nullptr, 10);
  mysql_free_result(res);
  return ok;
}

std::unique_ptr<ParamStatement> MysqlRoute::Prepare(const std::string& sql, const std::vector<ParamSpec>& specs,
                                                    DbError* error) {
  auto st = std::make_unique<MysqlParamStatement>(handle_, error);
  // On failure the statement is destroyed, which closes any handle it got, and error keeps the
  // library's text.
  if (!st->Prepare(sql, specs)) return nullptr;
  return st;
}

}  // namespace qvdb
