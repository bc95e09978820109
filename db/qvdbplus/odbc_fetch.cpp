#include "odbc_fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc_common.h"
#include "provider_text.h"
#include "qvdbplus/row_builder.h"

namespace qvdb {

namespace {

// Text and binary columns up to this size are bound at their size; longer or
// unsized ones are bound with kLongBoundBytes, and a value that does not fit
// sends the query back to be read in pieces.
constexpr SQLULEN kMaxBoundSize = 4000;
constexpr size_t kLongBoundBytes = 8192;
// A character of any client character set fits in 4 bytes (UTF-8), a UTF-16 one in 2 units.
constexpr size_t kMaxBytesPerChar = 4;
// Rows per fetch when every column is bound: about this many bytes of buffers.
constexpr size_t kFetchBufferBytes = 1u << 20;
constexpr size_t kMaxRowsPerFetch = 1024;
constexpr size_t kNumericBytes = 240;
constexpr size_t kFirstPiece = 60000;

bool Truncated(SQLHSTMT st) {
  Diagnostic d = ReadDiagnostic(SQL_HANDLE_STMT, st);
  return std::strcmp(d.state, "01004") == 0;
}

// Bytes the driver puts after a value in a buffer of that reader.
size_t TerminatorOf(OdbcReader reader) {
  switch (reader) {
    case OdbcReader::kNarrow:
    case OdbcReader::kNumeric: return 1;
    case OdbcReader::kWide: return sizeof(SQLWCHAR);
    default: return 0;
  }
}

// Reads a value with SQLGetData: 1 read, 0 NULL, -1 failed. Long values come in
// pieces through a reused buffer; only the bytes that arrived are kept.
int ReadPieces(SQLHSTMT st, SQLUSMALLINT column, SQLSMALLINT cType, size_t term, std::vector<char>* scratch,
               std::string* out) {
  out->clear();
  size_t piece = kFirstPiece;
  for (;;) {
    if (scratch->size() < piece) scratch->resize(piece);
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(st, column, cType, scratch->data(), static_cast<SQLLEN>(piece), &indicator);
    if (rc == SQL_NO_DATA) return 1;
    if (!Succeeded(rc)) return -1;
    if (indicator == SQL_NULL_DATA) return 0;
    size_t room = piece - term;
    size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room ? room
                                                                                      : static_cast<size_t>(indicator);
    out->append(scratch->data(), got);
    if (rc == SQL_SUCCESS || !Truncated(st)) return 1;
    if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) > room)
      piece = static_cast<size_t>(indicator) - room + term;
  }
}

// Turns fetched bytes into stored values by the column's plan and the query's text rules.
class ValueWriter {
 public:
  ValueWriter(QVDBRowBuilder* row, const FetchRules& rules) : row_(row), rules_(rules) {}

  void Put(const OdbcColumnPlan& plan, const char* data, size_t length) {
    switch (plan.reader) {
      case OdbcReader::kFixed:
        row_->Add(data, static_cast<uint32_t>(plan.fixedSize));
        break;
      case OdbcReader::kNumeric: {
        std::string text(data, strnlen(data, std::min(length, kNumericBytes - 1)));
        if (text.find('E') != std::string::npos) {
          char rewritten[400];
          std::snprintf(rewritten, sizeof(rewritten), plan.scale ? "%lf" : "%.0lf", std::strtod(text.c_str(), nullptr));
          text = rewritten;
        }
        row_->AddText(text.data(), static_cast<uint32_t>(text.size()));
        break;
      }
      case OdbcReader::kNarrow:
        if (rules_.replacer->Empty() && rules_.codemap == 0) {
          row_->AddText(data, static_cast<uint32_t>(length));
        } else {
          text_.assign(data, length);
          rules_.replacer->Apply(text_);
          MappedText m = MapNarrowText(text_, rules_.codemap);
          row_->Add(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
        }
        break;
      case OdbcReader::kWide: {
        wide_.assign(length / 2, u'\0');
        if (!wide_.empty()) std::memcpy(wide_.data(), data, wide_.size() * 2);
        rules_.replacer->Apply(wide_);
        MappedText m = MapWideText(wide_, rules_.codemap);
        row_->Add(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
        break;
      }
      case OdbcReader::kBinary:
        row_->Add(data, static_cast<uint32_t>(length));
        break;
    }
  }

 private:
  QVDBRowBuilder* row_;
  const FetchRules& rules_;
  std::string text_;
  std::u16string wide_;
};

// Reads an unbound value with SQLGetData into bytes: 1 read, 0 NULL, -1 failed.
int ReadUnbound(SQLHSTMT st, SQLUSMALLINT column, const OdbcColumnPlan& plan, std::vector<char>* scratch,
                std::string* bytes) {
  SQLSMALLINT cType = static_cast<SQLSMALLINT>(plan.cType);
  if (plan.reader == OdbcReader::kFixed || plan.reader == OdbcReader::kNumeric) {
    alignas(8) char value[kNumericBytes] = {};
    SQLLEN indicator = 0;
    SQLLEN size = plan.reader == OdbcReader::kFixed ? 16 : static_cast<SQLLEN>(sizeof(value));
    if (!Succeeded(SQLGetData(st, column, cType, value, size, &indicator))) return -1;
    if (indicator == SQL_NULL_DATA) return 0;
    bytes->assign(value, plan.reader == OdbcReader::kFixed ? plan.fixedSize : sizeof(value));
    return 1;
  }
  return ReadPieces(st, column, cType, TerminatorOf(plan.reader), scratch, bytes);
}

// A bound column's buffers: one value and one indicator per row of a fetch.
struct BoundBuffer {
  size_t width = 0;  // 0: not bound
  std::vector<char> data;
  std::vector<SQLLEN> indicators;
};

}  // namespace

size_t OdbcBoundWidth(const OdbcColumn& column) {
  const OdbcColumnPlan& plan = column.plan;
  switch (plan.reader) {
    case OdbcReader::kFixed: return plan.cType == SQL_C_FLOAT ? sizeof(double) : plan.fixedSize;
    case OdbcReader::kNumeric: return kNumericBytes;
    default: break;
  }
  if (column.size == 0 || column.size > kMaxBoundSize) return kLongBoundBytes + TerminatorOf(plan.reader);
  switch (plan.reader) {
    case OdbcReader::kNarrow: return column.size * kMaxBytesPerChar + 1;
    case OdbcReader::kWide: return (column.size * 2 + 1) * sizeof(SQLWCHAR);
    default: return std::max<size_t>(column.size, 16);  // binary; a GUID arrives as 16 bytes
  }
}

OdbcFetch FetchOdbcRows(SQLHDBC dbc, SQLHSTMT st, const std::vector<OdbcColumn>& columns, IQVDBRecords* records,
                        const FetchRules& rules, bool bindSized, DbError* error) {
  constexpr OdbcFetch kFailed = OdbcFetch::kFailed;
  const size_t count = columns.size();
  std::vector<BoundBuffer> bound(count);
  bool allBound = true;
  size_t rowBytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const OdbcReader reader = columns[i].plan.reader;
    bool sized = reader != OdbcReader::kFixed && reader != OdbcReader::kNumeric;
    bound[i].width = bindSized || !sized ? OdbcBoundWidth(columns[i]) : 0;
    allBound = allBound && bound[i].width != 0;
    rowBytes += bound[i].width + sizeof(SQLLEN);
  }
  SQLUINTEGER extensions = 0;
  SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr);
  if (!allBound && !(extensions & SQL_GD_ANY_COLUMN)) {
    // Such a driver reads unbound columns only after the last bound one.
    bool pieces = false;
    for (BoundBuffer& b : bound) {
      pieces = pieces || b.width == 0;
      if (pieces) b.width = 0;
    }
  }
  // Rows come in arrays only when no value needs SQLGetData: a driver need not
  // (and the MariaDB driver does not reliably) read unbound values inside an array.
  SQLULEN rows = allBound ? std::clamp<size_t>(kFetchBufferBytes / rowBytes, 1, kMaxRowsPerFetch) : 1;
  if (rows > 1) {
    SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_BIND_BY_COLUMN)), 0);
    if (!Succeeded(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0))) rows = 1;
    SQLULEN granted = rows;
    if (rows > 1 && Succeeded(SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)))
      rows = std::clamp<SQLULEN>(granted, 1, rows);
  }
  for (size_t i = 0; i < count; ++i) {
    BoundBuffer& b = bound[i];
    if (!b.width) continue;
    b.data.resize(rows * b.width);
    b.indicators.resize(rows);
    // In arrays the MariaDB driver delivers wrong single floats for rows after
    // the first: they are bound as doubles and narrowed here.
    SQLSMALLINT cType = static_cast<SQLSMALLINT>(columns[i].plan.cType);
    if (cType == SQL_C_FLOAT) cType = SQL_C_DOUBLE;
    SQLRETURN rc = SQLBindCol(st, static_cast<SQLUSMALLINT>(i + 1), cType,
                              b.data.data(), static_cast<SQLLEN>(b.width), b.indicators.data());
    if (!Succeeded(rc)) {
      SetOdbcFailure(error, "SQLBindCol", rc, SQL_HANDLE_STMT, st);
      return kFailed;
    }
  }
  SQLULEN fetched = 0;
  std::vector<SQLUSMALLINT> status(rows, SQL_ROW_SUCCESS);
  if (rows > 1) {
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);
  }

  QVDBRowBuilder row(records);
  ValueWriter writer(&row, rules);
  std::vector<char> scratch;
  std::string bytes;
  for (;;) {
    SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) {
      // An error in the middle of the rows fails the query: a short set must not pass for the whole.
      SetOdbcFailure(error, "SQLFetch", rc, SQL_HANDLE_STMT, st);
      return kFailed;
    }
    const SQLULEN got = rows > 1 ? std::min(fetched, rows) : 1;
    for (SQLULEN r = 0; r < got; ++r) {
      if (status[r] == SQL_ROW_NOROW) continue;
      if (status[r] == SQL_ROW_ERROR) {
        SetOdbcFailure(error, "SQLFetch", SQL_ERROR, SQL_HANDLE_STMT, st);
        return kFailed;
      }
      for (size_t i = 0; i < count; ++i) {
        const OdbcColumnPlan& plan = columns[i].plan;
        const BoundBuffer& b = bound[i];
        if (b.width) {
          SQLLEN indicator = b.indicators[r];
          if (indicator == SQL_NULL_DATA) {
            row.AddNull();
            continue;
          }
          size_t room = b.width - TerminatorOf(plan.reader);
          bool whole = indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room;
          if (!whole && plan.reader != OdbcReader::kNumeric && plan.reader != OdbcReader::kFixed) {
            // Never a cut value: the caller reads such columns in pieces instead.
            return OdbcFetch::kRetryUnbound;
          }
          const char* value = b.data.data() + r * b.width;
          if (plan.cType == SQL_C_FLOAT) {
            double wide;
            std::memcpy(&wide, value, sizeof(wide));
            row.AddFixed(static_cast<float>(wide));
            continue;
          }
          writer.Put(plan, value, whole ? static_cast<size_t>(indicator) : room);
          continue;
        }
        int read = ReadUnbound(st, static_cast<SQLUSMALLINT>(i + 1), plan, &scratch, &bytes);
        if (read < 0) {
          char call[48];
          std::snprintf(call, sizeof(call), "SQLGetData(%zu)", i);
          SetOdbcFailure(error, call, SQL_ERROR, SQL_HANDLE_STMT, st);
          return kFailed;
        }
        if (read == 0)
          row.AddNull();
        else
          writer.Put(plan, bytes.data(), bytes.size());
      }
      if (!row.Finish()) {
        error->Set("alloc : BIND_DATA");
        return kFailed;
      }
    }
  }
  return OdbcFetch::kDone;
}

}  // namespace qvdb
