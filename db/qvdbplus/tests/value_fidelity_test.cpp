// Values of every MySQL column type read through ExecQuery on the client-library
// route and on the ODBC route equal what the mariadb command-line client shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qvdbplus/db_control.h"
#include "test_server.h"

namespace {

// Picks the rule that Render and Normalise use to turn a value into the text the command-line
// client prints.
enum class Kind { kPlain, kBitInt, kFloat, kDouble, kDate, kDateTime, kDateTime6, kTime, kHex };

// One table column: its bare name for the route's SELECT, the expression the client is asked for,
// its render kind, and the record type expected on the client-library route.
struct Column {
  const char* name;
  const char* cliExpression;
  Kind kind;
  int16_t clientRouteType;  // the record type on the client-library route
};

// The order must follow the table's column order: SELECT * in ClientLibraryRoute is checked field
// by field against clientRouteType. BIT is asked as b+0 so the client prints a number, and text
// and blob columns as HEX() so bytes are compared rather than how a terminal shows them.
const std::vector<Column> kColumns = {
    {"id", "id", Kind::kPlain, QVDB_INT},
    {"b", "b+0", Kind::kBitInt, QVDB_BYTES},
    {"ti", "ti", Kind::kPlain, QVDB_TINYINT},
    {"tu", "tu", Kind::kPlain, QVDB_SMALLINT},
    {"iu", "iu", Kind::kPlain, QVDB_BIGINT},
    {"bi", "bi", Kind::kPlain, QVDB_BIGINT},
    {"bu", "bu", Kind::kPlain, QVDB_TEXT},
    {"de", "de", Kind::kPlain, QVDB_TEXT},
    {"fl", "fl", Kind::kFloat, QVDB_FLOAT},
    {"db", "db", Kind::kDouble, QVDB_DOUBLE},
    {"d", "d", Kind::kDate, QVDB_DATETIME},
    {"dt", "dt", Kind::kDateTime, QVDB_DATETIME},
    {"ts", "ts", Kind::kDateTime, QVDB_DATETIME},
    {"d6", "d6", Kind::kDateTime6, QVDB_DATETIME},
    {"tm", "tm", Kind::kTime, QVDB_TEXT},
    {"yr", "yr", Kind::kPlain, QVDB_SMALLINT},
    {"c", "HEX(c)", Kind::kHex, QVDB_TEXT},
    {"vc", "HEX(vc)", Kind::kHex, QVDB_TEXT},
    {"vb", "HEX(vb)", Kind::kHex, QVDB_TEXT},
    {"tx", "HEX(tx)", Kind::kHex, QVDB_TEXT},
    {"bl", "HEX(bl)", Kind::kHex, QVDB_BYTES},
    {"en", "en", Kind::kPlain, QVDB_TEXT},
    {"st", "st", Kind::kPlain, QVDB_TEXT},
};

// Row 1 holds large and mixed values, row 2 lows and empty strings, and row 3 is all NULL, so ''
// and NULL can be told apart at the end of ClientLibraryRoute.
const char* kTable = R"(
DROP TABLE IF EXISTS fidelity;
CREATE TABLE fidelity (
  id int NOT NULL PRIMARY KEY, b bit(10), ti tinyint, tu tinyint unsigned, iu int unsigned, bi bigint,
  bu bigint unsigned, de decimal(30,10), fl float, db double, d date, dt datetime, ts timestamp NULL,
  d6 datetime(6),
  tm time, yr year, c char(8), vc varchar(40), vb varchar(20) binary, tx text, bl blob,
  en enum('alpha','beta'), st set('x','y','z')
) DEFAULT CHARSET=latin1;
INSERT INTO fidelity VALUES
(1, b'1010101010', -128, 255, 4294967295, -9223372036854775808, 18446744073709551615,
 123456789012345.1234567890, 3.14159, 2.718281828459045, '2024-02-29', '2024-02-29 13:45:59',
 '2024-02-29 13:45:59', '2024-02-29 13:45:59.123456', '13:45:59', 2024, X'B9FABCD2', X'D6D0CEC4C4DAC8DD', X'B0A1', X'B0A1B0A20A09', X'00FF0041',
 'beta', 'x,z'),
(2, b'0000000001', 127, 0, 0, 9223372036854775807, 9223372036854775808,
 -99999999999999999999.9999999999, -1.5e-10, -1e300, '1000-01-01', '9999-12-31 23:59:59',
 '1970-01-02 00:00:00', '1000-01-01 00:00:00.000001', '00:00:00', 1901, '', '', '', '', X'00', 'alpha', ''),
(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
 NULL, NULL, NULL, NULL);
)";

// Two upper-case digits per byte, as HEX() prints; bytes 0x00 0xFF give "00FF", and n of 0 gives
// "".
std::string Hex(const char* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), format, v);
  return buf;
}

// Our value in the form the client prints it (after Normalise below).
std::string Render(const IQVDBRecords& r, long field, Kind kind) {
  const char* v = r.Value(field);
  int32_t n = r.ValueLength(field);
  // A null data pointer is a SQL NULL, printed as the client prints it in its batch output.
  if (!v) return "NULL";
  int16_t type = r.Field(field).type;
  bool isText = type == QVDB_TEXT;
  // A text value's length counts its terminating NUL, so n - 1 drops it; an empty text has length
  // 1.
  std::string text = isText ? std::string(v, static_cast<size_t>(n - 1)) : std::string();
  tagQVDBDateTime t{};
  if (type == QVDB_DATETIME) std::memcpy(&t, v, sizeof(t));
  char buf[64];
  switch (kind) {
    case Kind::kPlain:
      // bu and de are TEXT on the client route (see kColumns), so their digits are compared as
      // strings; integer types go through GetBigint.
      return isText ? text : std::to_string(r.GetBigint(field));
    case Kind::kBitInt: {
      if (type != QVDB_BYTES) return std::to_string(r.GetBigint(field));
      uint64_t value = 0;
      // BIT bytes are folded most significant first; if the record holds 0x02 0xAA, the result is
      // 0x02AA = 682, the number b'1010101010'+0 prints.
      for (int32_t i = 0; i < n; ++i) value = value << 8 | static_cast<unsigned char>(v[i]);
      return std::to_string(value);
    }
    case Kind::kFloat: {
      float f;
      std::memcpy(&f, v, 4);
      // Nine significant digits round-trip a float: 3.14159 stored as a float prints as
      // 3.14159012. A wrong type gives "type N", which never equals a client number.
      return type == QVDB_FLOAT ? Printf("%.9g", f) : "type " + std::to_string(type);
    }
    case Kind::kDouble: {
      double d;
      std::memcpy(&d, v, 8);
      return type == QVDB_DOUBLE ? Printf("%.17g", d) : "type " + std::to_string(type);
    }
    case Kind::kDate:
      std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", t.year, t.month, t.day);
      return buf;
    case Kind::kDateTime:
      std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
      return buf;
    case Kind::kDateTime6:
      // fraction is divided by 1000 to give six digits; for .123456 it holds 123456000, which
      // prints as "123456".
      std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%06u", t.year, t.month, t.day, t.hour, t.minute,
                    t.second, t.fraction / 1000);
      return buf;
    case Kind::kTime:
      // On the client route TIME arrives as TEXT; a DATETIME record uses only its hour, minute and
      // second.
      if (isText) return text;
      std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.hour, t.minute, t.second);
      return buf;
    case Kind::kHex:
      return isText ? Hex(text.data(), text.size()) : Hex(v, static_cast<size_t>(n));
  }
  return {};
}

// The client prints floats with its own digit count, so its text is parsed and printed again in
// Render's format; "3.14159" becomes "3.14159012" on both sides. NULL passes through unchanged.
std::string Normalise(const std::string& cli, Kind kind) {
  if (cli == "NULL") return cli;
  if (kind == Kind::kFloat) return Printf("%.9g", std::strtof(cli.c_str(), nullptr));
  if (kind == Kind::kDouble) return Printf("%.17g", std::strtod(cli.c_str(), nullptr));
  return cli;
}

// Each output line becomes a row, with a cell between tabs; a line with k tabs gives k + 1 cells.
std::vector<std::vector<std::string>> CliRows() {
  std::string select = "SELECT ";
  for (size_t i = 0; i < kColumns.size(); ++i) select += std::string(i ? "," : "") + kColumns[i].cliExpression;
  std::istringstream out(TestServer::Get().Cli(select + " FROM fidelity ORDER BY id;"));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(out, line)) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      // On the last cell tab is npos, and substr clamps the length to the end of the line.
      cells.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

class ValueFidelityTest : public ::testing::Test {
 protected:
  // Runs once before both route tests, so both compare against the same rows.
  static void SetUpTestSuite() { TestServer::Get().Cli(kTable); }

  // Both sides are ordered by id, so record k and client row k describe the same row and field i
  // pairs with cell i.
  void CompareWithClient(IQVDBControl& db, const char* route) {
    std::string select = "SELECT ";
    for (size_t i = 0; i < kColumns.size(); ++i) select += std::string(i ? "," : "") + kColumns[i].name;
    select += " FROM fidelity ORDER BY id";
    IQVDBRecords r;
    ASSERT_EQ(db.ExecQuery(select.data(), &r, 0), 1) << route << ": " << db.GetError();
    auto cli = CliRows();
    ASSERT_EQ(cli.size(), 3u);
    ASSERT_EQ(r.RecordCount(), 3);
    ASSERT_EQ(r.FieldCount(), static_cast<int>(kColumns.size()));
    size_t row = 0;
    // The record set starts on its first row; MoveNext returns false after the last, which ends
    // the loop.
    do {
      ASSERT_EQ(cli[row].size(), kColumns.size());
      for (size_t i = 0; i < kColumns.size(); ++i) {
        const Column& c = kColumns[i];
        EXPECT_EQ(Render(r, static_cast<long>(i), c.kind), Normalise(cli[row][i], c.kind))
            << route << " row " << row + 1 << " column " << c.name << " (record type " << +r.Field(i).type << ")";
      }
      ++row;
    } while (r.MoveNext());
  }
};

TEST_F(ValueFidelityTest, ClientLibraryRoute) {
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  EXPECT_EQ(db.GetCharset(), 0);
  CompareWithClient(db, "client library");
  // The record types that keep each value whole.
  char sql[] = "SELECT * FROM fidelity ORDER BY id";
  IQVDBRecords r;
  ASSERT_EQ(db.ExecQuery(sql, &r, 0), 1);
  // SELECT * gives the table's order, which kColumns follows.
  for (size_t i = 0; i < kColumns.size(); ++i)
    EXPECT_EQ(+r.Field(i).type, kColumns[i].clientRouteType) << kColumns[i].name;
  // An empty text and a NULL stay apart: '' keeps its NUL.
  r.MoveNext();
  long vc = r.GetFieldID("VC");
  EXPECT_EQ(+r.Field(vc).valueLength, 1);
  r.MoveNext();
  EXPECT_EQ(+r.Field(vc).valueLength, 0);
}

TEST_F(ValueFidelityTest, OdbcRoute) {
  IQVDBControl db;
  tagDBConnInfo info = TestServer::Get().DsnInfo();
  // Only values are compared here; the record types in kColumns are checked for the client route
  // alone.
  ASSERT_EQ(db.ConnectDBSrv(0, &info, 60), 1) << db.GetError();
  CompareWithClient(db, "ODBC");
}

}  // namespace
