/*
 * Builds the text of a column's type for one of four databases from a table column's description.
 * `Of` copies the column's type code, scale, precision, length and stamp flag into a `Col`. One
 * switch per database then picks the type text by that code, and `F` fills in numbers. The public
 * functions append the result to the caller's string and return it. A code that no switch lists
 * appends nothing.
 */
#include "concore/column_types.h"

#include <cstdio>

#include "qvdbplus/table_stru.h"
#include "qvmemory/fields.h"

namespace {

// `L50` gives the length, or 50 when it is zero. `Half` gives half the length by integer division,
// so 101 gives 50, or 50 when the length is zero. `Stamp8` is true only for a stamp column whose
// length is exactly 8.
struct Col {
  unsigned code, scale, precision, length;
  bool stamp;
  unsigned L50() const { return length ? length : 50; }
  unsigned Half() const { return length ? length / 2 : 50; }
  bool Stamp8() const { return stamp && length == 8; }
};

// The stamp flag is true when the `QVDB_COL_STAMP` bit is set in the column's flags; the other
// fields are copied as they are.
Col Of(const tagTableStru& c) {
  return {c.type, c.scale, c.precision, c.length, (c.flags & QVDB_COL_STAMP) != 0};
}

// Formats into a 64-byte buffer, and snprintf cuts off anything longer. The format strings here
// hold at most two unsigned numbers, so their output stays well under that size.
std::string F(const char* format, unsigned a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}
std::string F(const char* format, unsigned a, unsigned b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// For the varying codes, a length of 32767 or more gives the max form. For example, code 10 with
// length 40000 gives nvarchar(max), and with length 100 it gives nvarchar(50).
std::string Mssql(const Col& c) {
  switch (c.code) {
    case 1: return "bit";
    case 2: return "tinyint";
    case 3: return "smallint";
    case 4: case 5: return "int";
    case 6: return "bigint";
    case 7: return F("char(%u)", c.L50());
    case 8: return c.length >= 32767 ? "varchar(max)" : F("varchar(%u)", c.L50());
    case 9: return F("nchar(%u)", c.Half());
    case 10: return c.length >= 32767 ? "nvarchar(max)" : F("nvarchar(%u)", c.Half());
    case 11: return c.Stamp8() ? "bigint" : F("binary(%u)", c.L50());
    case 12: return c.Stamp8() ? "bigint" : c.length >= 32767 ? "varbinary(max)" : F("varbinary(%u)", c.L50());
    case 13: return "ntext";
    case 14: case 15: case 16: case 17: return "text";
    case 18: case 19: case 20: case 21: return "image";
    case 22: return "datetime";
    case 23: return "smalldatetime";
    case 24: return "datetime";
    case 25: return "char(8)";
    case 26: return "smallint";
    case 27: return "money";
    case 28: return "smallmoney";
    case 29: return "real";
    case 30: return "float";
    case 31: return F("decimal(%u,%u)", c.precision, c.scale);
    case 32: return F("numeric(%u,%u)", c.precision, c.scale);
    // With a zero scale, the smallest integer type that covers the precision is chosen: precision
    // 7 gives int, and precision 25 falls through to numeric(25,0).
    case 33:
      if (c.scale) return F("numeric(%u,%u)", c.precision, c.scale);
      if (c.precision < 2) return "bit";
      if (c.precision < 3) return "tinyint";
      if (c.precision < 5) return "smallint";
      if (c.precision < 10) return "int";
      if (c.precision < 20) return "bigint";
      return F("numeric(%u,0)", c.precision);
    case 34: return c.stamp ? "bigint" : "binary(8)";
    case 35: case 36: return "datetime";
    case 37: return "uniqueidentifier";
    case 38: return "sql_variant";
    // These codes use the length as stored rather than `L50`, so a zero length yields varchar(0).
    case 39: case 40: return F("varchar(%u)", c.length);
  }
  return {};
}

// A text length above 4000 switches to CLOB or NCLOB: 4001 gives CLOB, while 4000 gives
// CHAR(4000).
std::string Oracle(const Col& c) {
  switch (c.code) {
    case 1: return "NUMBER(1)";
    case 2: return "NUMBER(3)";
    case 3: return "NUMBER(5)";
    case 4: case 5: return "NUMBER(10)";
    case 6: return "NUMBER(20)";
    case 7: return c.length > 4000 ? "CLOB" : F("CHAR(%u)", c.L50());
    case 8: return c.length > 4000 ? "CLOB" : F("VARCHAR2(%u)", c.L50());
    case 9: return c.length > 4000 ? "NCLOB" : F("NCHAR(%u)", c.Half());
    case 10: return c.length > 4000 ? "NCLOB" : F("NVARCHAR2(%u)", c.Half());
    // For code 11, a length above 2000 gives BLOB before the stamp test is reached. Otherwise an
    // 8-byte stamp gives NUMBER(20), and anything else gives RAW.
    case 11: return c.length > 2000 ? "BLOB" : c.Stamp8() ? "NUMBER(20)" : F("RAW(%u)", c.L50());
    case 12: return c.Stamp8() ? "NUMBER(20)" : "BLOB";
    case 13: return "NCLOB";
    case 14: case 15: case 16: case 17: return "CLOB";
    case 18: case 19: case 20: case 21: return "BLOB";
    case 22: case 23: case 24: return "DATE";
    case 25: return "CHAR(8)";
    case 26: return "NUMBER(4)";
    case 27: return "NUMBER(20,4)";
    case 28: return "NUMBER(10,4)";
    case 29: return "FLOAT(63)";
    case 30: return "FLOAT(126)";
    case 31: case 32: case 33: return F("NUMBER(%u,%u)", c.precision, c.scale);
    case 34: return c.Stamp8() ? "NUMBER(20)" : "RAW(8)";
    case 35: return "TIMESTAMP";
    case 36: return "DATE";
    case 37: return "VARCHAR2(40)";
    case 38: return "BLOB";
    case 39: case 40: return F("VARCHAR2(%u)", c.length);
  }
  return {};
}

// Codes 7 and 9 share one text, and 8 and 10 share another, both using `L50` without halving. So
// code 10 with length 100 gives varchar(100)binary here, where the other switches give a length of
// 50.
std::string Mysql(const Col& c) {
  switch (c.code) {
    case 1: return "bit(1)";
    case 2: return "tinyint";
    case 3: return "smallint";
    case 4: case 5: return "int";
    case 6: return "bigint";
    case 7: case 9: return c.length > 4000 ? "text" : F("char(%u)binary", c.L50());
    case 8: case 10: return c.length > 4000 ? "text" : F("varchar(%u)binary", c.L50());
    case 11: return c.length > 2000 ? "blob" : c.Stamp8() ? "bigint" : F("binary(%u)", c.L50());
    case 12: return c.length > 2000 ? "blob" : c.Stamp8() ? "bigint" : F("varbinary(%u)", c.L50());
    case 13: return "text";
    case 14: return "tinytext";
    case 15: return "text";
    case 16: return "mediumtext";
    case 17: return "longtext";
    case 18: return "tinyblob";
    case 19: return "blob";
    case 20: return "mediumblob";
    case 21: return "longblob";
    case 22: case 23: return "datetime";
    case 24: return "date";
    case 25: return "time";
    case 26: return "year";
    case 27: return "decimal(20,4)";
    case 28: return "decimal(10,4)";
    case 29: return "float";
    case 30: return "double";
    case 31: case 32: case 33: return F("decimal(%u,%u)", c.precision, c.scale);
    // Only the stamp flag is tested here, not the length, so a stamp column of any length becomes
    // bigint.
    case 34: return c.stamp ? "bigint" : "binary(8)";
    case 35: case 36: return "datetime";
    case 37: return "VARCHAR(40)";
    case 38: return "longblob";
    case 39: case 40: return F("varchar(%u)", c.length);
  }
  return {};
}

// The varying codes 8 and 10 move to CLOB or DBCLOB once the length passes 1000, while the fixed
// codes 7 and 9 wait until 4000.
std::string Db2(const Col& c) {
  switch (c.code) {
    case 1: case 2: case 3: return "SMALLINT";
    case 4: case 5: return "INTEGER";
    case 6: return "BIGINT";
    case 7: return c.length > 4000 ? "CLOB" : F("CHARACTER(%u)", c.L50());
    case 8: return c.length > 1000 ? "CLOB" : F("VARCHAR(%u)", c.L50());
    case 9: return c.length > 4000 ? "CLOB" : F("GRAPHIC(%u)", c.Half());
    case 10: return c.length > 1000 ? "DBCLOB" : F("VARGRAPHIC(%u)", c.Half());
    case 11: case 12: return c.Stamp8() ? "BIGINT" : "BLOB";
    case 13: case 14: case 15: case 16: case 17: return "CLOB";
    case 18: case 19: case 20: case 21: return "BLOB";
    case 22: case 23: case 24: return "DATE";
    case 25: return "CHARACTER(8)";
    case 26: return "SMALLINT";
    case 27: return "DECIMAL(20,4)";
    case 28: return "DECIMAL(10,4)";
    case 29: return "REAL";
    case 30: return "DOUBLE";
    case 31: case 32: case 33: return F("DECIMAL(%u,%u)", c.precision, c.scale);
    case 34: return c.Stamp8() ? "BIGINT" : "BLOB";
    case 35: return "TIMESTAMP";
    case 36: return "DATE";
    case 37: return "VARCHAR(40)";
    case 38: return "BLOB";
    case 39: case 40: return F("VARCHAR(%u)", c.length);
  }
  return {};
}

}  // namespace

// Each function returns the same string it appended to, so calls can be chained on one text.
std::string& ColumnTypeMssql(std::string& text, const tagTableStru& column) { return text += Mssql(Of(column)); }
std::string& ColumnTypeOracle(std::string& text, const tagTableStru& column) { return text += Oracle(Of(column)); }
std::string& ColumnTypeMysql(std::string& text, const tagTableStru& column) { return text += Mysql(Of(column)); }
// Unlike the other three, this one first appends what `qvm::GetField` returns for the column's
// name, then a space, and then the type.
std::string& ColumnTypeDb2(std::string& text, const tagTableStru& column) {
  text += qvm::GetField(column.name) + " ";
  return text += Db2(Of(column));
}
