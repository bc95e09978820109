/*
 * Maps the column types each DBMS's catalog reports onto shared one-byte codes, and maps a
 * tagTableStru back to the type and column text of a table definition. Native names and SQL Server
 * xtype numbers become codes, with 0 for anything not listed. QVDBColumnTypeText switches first on
 * the DBMS (0 SQL Server, 1 MySQL, 2 Oracle, 3 DB2), then on the code, shaping length, precision,
 * scale and the stamp flag into the text. QVDBColumnText puts the quoted name before that text and
 * the null clause after it.
 */
#include "qvdbctrl/column_types.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sql_names.h"

namespace {

struct NamedType {
  const char* name;
  uint8_t code;
};

// The search is linear and ignores case. A null name, or one not in the table, gives 0.
uint8_t Lookup(const NamedType* table, size_t n, const char* name) {
  if (!name) return 0;
  for (size_t i = 0; i < n; ++i)
    if (strcasecmp(table[i].name, name) == 0) return table[i].code;
  return 0;
}

// Names arrive from QVDBParseMysqlType with sizes and modifiers cut off. Codes such as 9, 10, 13
// and 23 have no MySQL name here.
const NamedType kMysqlTypes[] = {
    {"bit", 1},       {"tinyint", 2},    {"smallint", 3},    {"int", 4},        {"mediumint", 5},
    {"bigint", 6},    {"char", 7},       {"varchar", 8},     {"binary", 11},    {"varbinary", 12},
    {"tinytext", 14}, {"text", 15},      {"mediumtext", 16}, {"longtext", 17},  {"tinyblob", 18},
    {"blob", 19},     {"mediumblob", 20}, {"longblob", 21},  {"datetime", 22},  {"date", 24},
    {"time", 25},     {"year", 26},      {"float", 29},      {"double", 30},    {"decimal", 31},
    {"timestamp", 36}, {"enum", 39},     {"set", 40},
};

// CHAR and CHARACTER share code 7, and each LONG form shares the code of its short form.
const NamedType kDb2Types[] = {
    {"SMALLINT", 3},  {"INTEGER", 4}, {"BIGINT", 6},        {"CHAR", 7},           {"CHARACTER", 7},
    {"VARCHAR", 8},   {"GRAPHIC", 9}, {"LONG GRAPHIC", 9},  {"VARGRAPHIC", 10},    {"LONG VARGRAPHIC", 10},
    {"DBCLOB", 13},   {"CLOB", 17},   {"BLOB", 21},         {"DATE", 22},          {"REAL", 29},
    {"DOUBLE", 30},   {"DECIMAL", 32},
};

const NamedType kOracleTypes[] = {
    {"CHAR", 7},  {"VARCHAR2", 8}, {"NCHAR", 9},  {"NVARCHAR2", 10}, {"RAW", 11},  {"NCLOB", 13},
    {"CLOB", 17}, {"BLOB", 21},    {"DATE", 22},  {"FLOAT", 30},
};

// This is a prefix test, so suffixed forms such as TIMESTAMP(6) map the same way.
bool StartsWithTimestamp(const char* name) { return name && strncasecmp(name, "TIMESTAMP", 9) == 0; }

std::string Paren(const char* type, long n) { return std::string(type) + "(" + std::to_string(n) + ")"; }
std::string Paren2(const char* type, long p, long s) {
  return std::string(type) + "(" + std::to_string(p) + "," + std::to_string(s) + ")";
}

}  // namespace

// Any xtype not listed yields 0.
uint8_t QVDBTypeFromMssql(int xtype) {
  switch (xtype) {
    case 104: return 1;
    case 48: return 2;
    case 52: return 3;
    case 56: return 4;
    case 127: return 6;
    case 175: return 7;
    case 167: return 8;
    case 239: return 9;
    case 231: return 10;
    case 173: return 11;
    case 165: return 12;
    case 99: return 13;
    case 35: return 17;
    case 34: return 21;
    case 61: return 22;
    case 58: return 23;
    case 60: return 27;
    case 122: return 28;
    case 59: return 29;
    case 62: return 30;
    case 106: return 31;
    case 108: return 32;
    case 189: return 34;
    case 36: return 37;
    case 98: return 38;
    default: return 0;
  }
}

uint8_t QVDBTypeFromOracle(const char* name, int precision, int scale) {
  if (!name) return 0;
  // NUMBER with no positive scale is a bigint only when precision is 20 or negative. NUMBER(20)
  // gives QVDB_COL_BIGINT, while NUMBER(10) and NUMBER(10,2) give QVDB_COL_NUMBER.
  if (strcasecmp(name, "NUMBER") == 0)
    return (scale <= 0 && (precision == 20 || precision < 0)) ? QVDB_COL_BIGINT : QVDB_COL_NUMBER;
  if (StartsWithTimestamp(name)) return QVDB_COL_ORA_TIMESTAMP;
  // Every other name goes to the table, for example FLOAT to 30.
  return Lookup(kOracleTypes, std::size(kOracleTypes), name);
}

uint8_t QVDBTypeFromDb2(const char* name) {
  if (StartsWithTimestamp(name)) return QVDB_COL_ORA_TIMESTAMP;
  return Lookup(kDb2Types, std::size(kDb2Types), name);
}

uint8_t QVDBTypeFromMysqlName(const char* name) { return Lookup(kMysqlTypes, std::size(kMysqlTypes), name); }

QVDBMysqlType QVDBParseMysqlType(const char* text) {
  QVDBMysqlType t;
  if (!text) return t;
  t.textLength = std::strlen(text);
  // The name ends at '(' ("decimal(30,10)") or at a blank ("int unsigned").
  size_t end = std::strcspn(text, "( ");
  // Only the bare name is looked up, so "int unsigned" gets the code of int.
  std::string name(text, end);
  t.code = QVDBTypeFromMysqlName(name.c_str());
  if (text[end] == '(') {
    const char* p = text + end + 1;
    char* after = nullptr;
    // For "decimal(30,10)" precision is 30, and the comma leads on to scale 10. "varchar(255)"
    // sets precision 255 only.
    long precision = std::strtol(p, &after, 10);
    // When no digit follows '(', as in an enum list, precision and scale keep their defaults.
    if (after != p) {
      // Values outside 1..99999999 are stored as 0.
      t.precision = precision > 0 && precision < 100000000 ? static_cast<int>(precision) : 0;
      if (*after == ',') {
        long scale = std::strtol(after + 1, nullptr, 10);
        t.scale = scale > 0 && scale < 100000000 ? static_cast<int>(scale) : 0;
      }
    }
  }
  return t;
}

std::string QVDBColumnTypeText(int dbms, const tagTableStru& c, int mssqlVersion) {
  const long L = c.length;
  const long P = c.precision;
  const long S = c.scale;
  // A zero length is written as 50.
  const long L50 = L ? L : 50;
  // National types write half the stored length, so 40 gives nchar(20). A length of 0 or 1 gives
  // 50.
  const long half = L / 2 ? L / 2 : 50;
  const bool stamp = (c.flags & QVDB_COL_STAMP) != 0;
  // An 8-byte stamp column is written as a 64-bit integer type instead of a binary one.
  const bool stamp8 = stamp && L == 8;
  const int V = mssqlVersion;
  switch (dbms) {
    case 0:  // SQL Server
      switch (c.type) {
        case 1: return "bit";
        case 2: return "tinyint";
        case 3: return "smallint";
        case 4: case 5: return "int";
        case 6: return "bigint";
        case 7: return Paren("char", L50);
        // Above 32766 the type carries no size: text, or varchar(max) when mssqlVersion is 9 or
        // more.
        case 8: return L <= 32766 ? Paren("varchar", L50) : V < 9 ? "text" : "varchar(max)";
        case 9: return Paren("nchar", half);
        case 10: return L > 32766 ? (V < 9 ? "ntext" : "nvarchar(max)") : Paren("nvarchar", half);
        case 11: return stamp8 ? "bigint" : Paren("binary", L50);
        case 12: return stamp8 ? "bigint" : L <= 32766 ? Paren("varbinary", L50) : V < 9 ? "image" : "varbinary(max)";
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
        case 31: return Paren2("decimal", P, S);
        case 32: return Paren2("numeric", P, S);
        // Scale 0 picks an integer type by precision: 4 gives smallint, 7 int, 15 bigint and 25
        // numeric(25,0).
        case 33: return S != 0 ? Paren2("numeric", P, S) : P < 5 ? "smallint" : P <= 9 ? "int" : P <= 20 ? "bigint"
                                                                                                    : Paren2("numeric", P, 0);
        // Code 34 becomes bigint for any stamp column, whatever its length, and binary(8)
        // otherwise.
        case 34: return stamp ? "bigint" : "binary(8)";
        case 35: case 36: return "datetime";
        case 37: return "uniqueidentifier";
        case 38: return "sql_variant";
        // Codes 39 and 40 use the raw length, with no default of 50.
        case 39: case 40: return Paren("varchar", L);
        default: return "";
      }
    case 2:  // Oracle
      switch (c.type) {
        case 1: return "NUMBER(1)";
        case 2: return "NUMBER(3)";
        case 3: return "NUMBER(5)";
        case 4: case 5: return "NUMBER(10)";
        case 6: return "NUMBER(20)";
        // Oracle character lengths over 4000 become CLOB or NCLOB; RAW stops at 2000, with BLOB
        // beyond.
        case 7: return L > 4000 ? "CLOB" : Paren("CHAR", L50);
        case 8: return L <= 4000 ? Paren("VARCHAR2", L50) : "CLOB";
        case 9: return L > 4000 ? "NCLOB" : Paren("NCHAR", half);
        case 10: return L <= 4000 ? Paren("NVARCHAR2", half) : "NCLOB";
        case 11: return L <= 2000 ? (stamp8 ? "NUMBER(20)" : Paren("RAW", L50)) : "BLOB";
        // Code 12 is BLOB at every length unless it is an 8-byte stamp.
        case 12: return stamp8 ? "NUMBER(20)" : "BLOB";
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
        case 31: case 32: case 33: return Paren2("NUMBER", P, S);
        case 34: return stamp8 ? "NUMBER(20)" : "RAW(8)";
        case 35: return "TIMESTAMP";
        case 36: return "DATE";
        case 37: return "VARCHAR2(40)";
        case 38: return "BLOB";
        case 39: case 40: return Paren("VARCHAR2", L);
        default: return "";
      }
    case 3:  // DB2
      switch (c.type) {
        case 1: case 2: case 3: return "SMALLINT";
        case 4: case 5: return "INTEGER";
        case 6: return "BIGINT";
        case 7: return L > 4000 ? "CLOB" : Paren("CHARACTER", L50);
        // DB2 varchar and vargraphic switch to CLOB and DBCLOB above 1000, while char and graphic
        // switch to CLOB above 4000.
        case 8: return L > 1000 ? "CLOB" : Paren("VARCHAR", L50);
        case 9: return L <= 4000 ? Paren("GRAPHIC", half) : "CLOB";
        case 10: return L > 1000 ? "DBCLOB" : Paren("VARGRAPHIC", half);
        case 11: case 12: return stamp8 ? "BIGINT" : "BLOB";
        case 13: case 14: case 15: case 16: case 17: return "CLOB";
        case 18: case 19: case 20: case 21: return "BLOB";
        case 22: case 23: case 24: return "DATE";
        case 25: return "CHARACTER(8)";
        case 26: return "SMALLINT";
        case 27: return "DECIMAL(20,4)";
        case 28: return "DECIMAL(10,4)";
        case 29: return "REAL";
        case 30: return "DOUBLE";
        case 31: case 32: case 33: return Paren2("DECIMAL", P, S);
        case 34: return stamp8 ? "BIGINT" : "BLOB";
        case 35: return "TIMESTAMP";
        case 36: return "DATE";
        case 37: return "VARCHAR(40)";
        case 38: return "BLOB";
        case 39: case 40: return Paren("VARCHAR", L);
        default: return "";
      }
    case 1:  // MySQL
      switch (c.type) {
        // A MySQL bit(n) keeps its width; a bit from elsewhere is one bit.
        case 1: return L > 1 && L <= 64 ? Paren("bit", L) : "bit(1)";
        case 2: return "tinyint";
        case 3: return "smallint";
        case 4: case 5: return "int";
        case 6: return "bigint";
        // char and binary end at 255 in MySQL: longer ones become their var forms.
        case 7: case 9: return L > 4000 ? "text" : L50 > 255 ? Paren("varchar", L50) + "binary" : Paren("char", L50) + "binary";
        case 8: case 10: return L <= 4000 ? Paren("varchar", L50) + "binary" : "text";
        // Lengths of 2001 and more become blob before the stamp test is made.
        case 11: return L >= 2001 ? "blob" : stamp8 ? "bigint" : L50 > 255 ? Paren("varbinary", L50) : Paren("binary", L50);
        case 12: return L >= 2001 ? "blob" : stamp8 ? "bigint" : Paren("varbinary", L50);
        case 13: return "longtext";
        case 14: return "tinytext";
        case 15: return "text";
        case 16: return "mediumtext";
        case 17: return "longtext";
        case 18: return "tinyblob";
        case 19: return "blob";
        case 20: return "mediumblob";
        case 21: return "longblob";
        // Fractional seconds of a MySQL datetime(n) (other DBMSs give larger precisions).
        case 22: return P >= 1 && P <= 6 ? Paren("datetime", P) : "datetime";
        case 23: return "datetime";
        case 24: return "date";
        case 25: return "time";
        case 26: return "year";
        case 27: return "decimal(20,4)";
        case 28: return "decimal(10,4)";
        case 29: return "float";
        case 30: return "double";
        case 31: case 32: return Paren2("decimal", P, S);
        case 33: return S != 0 ? Paren2("decimal", P, S) : P < 5 ? "smallint" : P <= 9 ? "int" : P <= 20 ? "bigint"
                                                                                                    : Paren2("decimal", P, 0);
        case 34: return stamp ? "bigint" : "binary(8)";
        case 35: case 36: return "datetime";
        case 37: return "VARCHAR(40)";
        case 38: return "longblob";
        case 39: case 40: return Paren("varchar", L);
        default: return "";
      }
    default:
      return "";
  }
}

std::string QVDBColumnText(int dbms, const tagTableStru& column, int mssqlVersion, bool nullableClause,
                           bool keepNotNull) {
  // The name array may lack a terminator, so strnlen bounds the copy to the array's size.
  std::string name(column.name, strnlen(column.name, sizeof(column.name)));
  std::string text;
  switch (dbms) {
    case 0: text = qvdb::QuoteIdentifier(0, name) + " "; break;
    case 1: text = qvdb::QuoteIdentifier(1, name) + " "; break;
    case 2: text = qvdb::QuoteIdentifier(2, name); break;
    case 3:
      // DB2 columns are written bare: only a plain identifier can be.
      if (!qvdb::IsPlainIdentifier(name)) return {};
      text = name + " ";
      break;
    default: return {};
  }
  text += QVDBColumnTypeText(dbms, column, mssqlVersion);
  // NOT NULL is written for key columns, and for non-nullable ones when keepNotNull is set. A true
  // nullableClause overrides both and writes the null clause.
  bool key = ((column.flags & QVDB_COL_PRIMARY) || (keepNotNull && !(column.flags & QVDB_COL_NULLABLE))) &&
             !nullableClause;
  static const char* const kKey[] = {" NOT NULL", " not null", " NOT NULL", " NOT NULL"};
  // Both arrays are indexed by the DBMS code. DB2 writes nothing for a nullable column, and MySQL
  // writes "default null".
  static const char* const kOther[] = {" NULL", " default null", " NULL", ""};
  text += key ? kKey[dbms] : kOther[dbms];
  return text;
}
