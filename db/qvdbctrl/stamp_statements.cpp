/*
 * Builds the SQL text of the stamp operations for each DBMS. PrepareStamp turns a table, column
 * and type code into a StampSql of quoted names and the numeric expressions P and X, and the other
 * builders read only that struct. DirectForm decides per range whether the WHERE compares the raw
 * column, with Bound writing values in the column's own form, or the converted expression. Range
 * and table fingerprints share one recipe: MAX, two modular sums and COUNT.
 */
#include "stamp_statements.h"

#include <atomic>
#include <cstdio>

#include "qvdbplus/sql_quote.h"
#include "qvtimer/clock.h"
#include "sql_names.h"

namespace qvdb {

namespace {

constexpr int kMssql = 0, kMysql = 1, kOracle = 2, kDb2 = 3;

// Decimal text of a signed stamp and of an unsigned row count.
std::string D(int64_t v) { return std::to_string(v); }
std::string U(unsigned long v) { return std::to_string(v); }

// MOD for Oracle and DB2, % elsewhere.
std::string Mod(int dbms, const std::string& e, const char* m) {
  if (dbms == kOracle || dbms == kDb2) return "MOD(" + e + "," + m + ")";
  return e + "%" + m;
}

// Example: 100005 adds 100005 to the first sum and 6 × 6 = 36 to the second.
std::string Sums(int dbms, const std::string& e) {
  return "SUM(" + Mod(dbms, e, "1000000000") + "),\r\nSUM((" + Mod(dbms, e, "99999") + ")*(" + Mod(dbms, e, "99999") +
         "))";
}

// BETWEEN includes both bounds; direct chooses their form through Bound.
std::string Where(const StampSql& s, const std::string& e, int64_t from, int64_t to, bool direct) {
  return " WHERE " + e + " BETWEEN " + Bound(s, from, direct) + " AND " + Bound(s, to, direct);
}

}  // namespace

// A type with no case here uses the quoted column as it stands for P. X wraps P in the DBMS's null
// function with 0 when nullSafe, else equals P.
StampSql PrepareStamp(int dbms, const std::string& owner, const std::string& table, const std::string& column,
                      unsigned long type, bool nullSafe) {
  StampSql s;
  s.dbms = dbms;
  s.type = type;
  s.owner = owner;
  s.table = table;
  s.column = column;
  s.T = QVDBQuoteTable(dbms, owner, table);
  s.c = QVDBQuoteName(dbms, column);
  const std::string& c = s.c;
  std::string nullFn;
  switch (dbms) {
    case kMssql:
      nullFn = "ISNULL";
      if (type >= 1 && type <= 5)
        s.P = "CAST(" + c + "AS BIGINT)";
      else if (type == 11 || type == 12 || type == 34)
        s.P = "CONVERT(BIGINT," + c + ")";
      else if (type == 22)
        s.P = "CAST(DATEDIFF(SS,'1970-1-1 8:0:0'," + c + ")AS BIGINT)";
      else
        s.P = c;
      break;
    case kMysql:
      nullFn = "IFNULL";
      if (type >= 1 && type <= 5)
        s.P = "CAST(" + c + "AS UNSIGNED)";
      else if (type == 11 || type == 12)
        s.P = "CAST(CONV(HEX(" + c + "),16,10)AS UNSIGNED)";
      else if (type == 22 || type == 36)
        s.P = "UNIX_TIMESTAMP(" + c + ")";
      else
        s.P = c;
      break;
    default:
      nullFn = dbms == kOracle ? "NVL" : "COALESCE";
      if (type == 11 || type == 12)
        s.P = "TO_NUMBER(RAWTOHEX(" + c + "),'xxxxxxxxxxxxxxxx')";
      else if (type == 22 || type == 35)
        s.P = "TO_NUMBER((" + c + "-TO_DATE('1970010108','yyyymmddhh24'))*86400,'xxxxxxxxxxxxxxxx')";
      else
        s.P = c;
      break;
  }
  s.X = nullSafe ? nullFn + "(" + s.P + ",0)" : s.P;
  return s;
}

// A range from 0 or below never takes the direct form, so callers compare X, which reads a NULL
// stamp as 0 when nullSafe and can match it. Otherwise the type must be 2 to 6, or 11, 12, 34 on
// SQL Server, or 32, 33 on Oracle and DB2.
bool DirectForm(const StampSql& s, int64_t from) {
  if (from <= 0) return false;
  unsigned long t = s.type;
  bool numeric = t >= 2 && t <= 6;
  switch (s.dbms) {
    case kMssql: return numeric || t == 11 || t == 12 || t == 34;
    case kMysql: return numeric;
    default: return numeric || t == 32 || t == 33;
  }
}

// Only SQL Server converts bounds, for types 11, 12 and 34. Example: 5 on type 34 becomes
// CONVERT(TIMESTAMP,5).
std::string Bound(const StampSql& s, int64_t value, bool direct) {
  if (direct && s.dbms == kMssql) {
    if (s.type == 11 || s.type == 12) return "CONVERT(BINARY(8)," + D(value) + ")";
    if (s.type == 34) return "CONVERT(TIMESTAMP," + D(value) + ")";
  }
  return D(value);
}

// SQL Server aggregates X in both forms and switches only the WHERE to the raw column; Oracle and
// DB2 alias the expression as ID in a subquery and use MOD.
std::string RangeSumsStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C) {
  bool direct = DirectForm(s, from);
  std::string E = direct ? s.P : s.X;
  switch (s.dbms) {
    case kMssql:
      return "SELECT MAX(" + s.X + "),\r\n" + Sums(kMssql, s.X) + ",\r\nCOUNT(*)FROM " + s.T +
             Where(s, direct ? s.c : s.X, from, to, direct) + " " + C;
    case kMysql:
      return "SELECT MAX(" + E + "),\r\n" + Sums(kMysql, E) + ",\r\nCOUNT(*)FROM " + s.T + Where(s, E, from, to, direct) +
             " " + C;
    default:
      return "SELECT MAX(ID),SUM(MOD(ID,1000000000)),SUM(MOD(ID,99999)*MOD(ID,99999)),COUNT(*)FROM(SELECT " + E +
             " AS ID FROM " + s.T + Where(s, E, from, to, direct) + " " + C + ")A";
  }
}

std::string RangeLimitStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C, unsigned long N) {
  bool direct = DirectForm(s, from);
  std::string E = direct ? s.P : s.X;
  switch (s.dbms) {
    case kMssql:
      // Filtered and ordered on the raw column, converted to BIGINT only in the select list.
      if (direct)
        return "SELECT MAX(ID),COUNT(*)FROM(SELECT TOP " + U(N) + " ID=CONVERT(BIGINT," + s.c + ")FROM " + s.T +
               Where(s, s.c, from, to, true) + " " + C + " ORDER BY " + s.c + ")A";
      return "SELECT MAX(ID),COUNT(*)FROM(SELECT TOP " + U(N) + " ID=" + s.X + " FROM " + s.T +
             Where(s, s.X, from, to, false) + " " + C + " ORDER BY " + s.X + ")A";
    case kMysql:
      // The limit belongs to the ordered rows: outside the subquery it would limit the one aggregate row.
      return "SELECT MAX(ID),COUNT(*)FROM(SELECT " + E + " AS ID FROM " + s.T + Where(s, E, from, to, direct) + " " + C +
             " ORDER BY " + E + " LIMIT " + U(N) + ")A";
    case kOracle:
      // ROWNUM filters outside the ordered subquery, so it keeps the first N rows of that order.
      return "SELECT MAX(ID),COUNT(*)FROM(SELECT " + E + " AS ID FROM " + s.T + Where(s, E, from, to, direct) + " " + C +
             " ORDER BY " + E + ")A WHERE ROWNUM<=" + U(N);
    default:
      return "SELECT MAX(ID),COUNT(*)FROM(SELECT " + E + " AS ID FROM " + s.T + Where(s, E, from, to, direct) + " " + C +
             " ORDER BY " + E + " FETCH FIRST " + U(N) + " ROWS ONLY)A";
  }
}

std::string RangeSumsOnlyStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C) {
  bool direct = DirectForm(s, from);
  std::string E = direct ? s.P : s.X;
  switch (s.dbms) {
    case kMssql:
      if (direct) return "SELECT " + Sums(kMssql, s.X) + "\r\nFROM " + s.T + Where(s, s.c, from, to, true) + " " + C;
      return "SELECT " + Sums(kMssql, E) + "\r\nFROM " + s.T + Where(s, E, from, to, false) + " " + C;
    case kMysql:
      return "SELECT " + Sums(kMysql, E) + "\r\nFROM " + s.T + Where(s, E, from, to, direct) + " " + C;
    default:
      return "SELECT SUM(MOD(ID,1000000000)),SUM(MOD(ID,99999)*MOD(ID,99999))FROM(SELECT " + E + " AS ID FROM " + s.T +
             Where(s, E, from, to, direct) + " " + C + ")A";
  }
}

// Direct form selects P but filters and orders on the raw column; otherwise a range from 0 or
// below uses X, any other P.
std::string StampListStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C) {
  if (DirectForm(s, from))
    return "SELECT " + s.P + " FROM " + s.T + Where(s, s.c, from, to, true) + " " + C + " ORDER BY " + s.c;
  std::string E = from <= 0 ? s.X : s.P;
  return "SELECT " + E + " FROM " + s.T + Where(s, E, from, to, false) + " " + C + " ORDER BY " + E;
}

// MySQL and DB2 order again by ID outside the limited subquery, since a derived table keeps no
// order; Oracle filters ROWNUM outside it.
std::string StampFirstStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C, unsigned long N) {
  bool direct = DirectForm(s, from);
  if (s.dbms == kMssql) {
    if (direct)
      return "SELECT TOP " + U(N) + " CONVERT(BIGINT," + s.c + ")FROM " + s.T + Where(s, s.c, from, to, true) + " " + C +
             " ORDER BY " + s.c;
    return "SELECT TOP " + U(N) + " " + s.X + " FROM " + s.T + Where(s, s.X, from, to, false) + " " + C + " ORDER BY " +
           s.X;
  }
  std::string E = direct ? s.P : s.X;
  std::string inner = "SELECT " + E + " AS ID FROM " + s.T + Where(s, E, from, to, direct) + " " + C + " ORDER BY " + E;
  switch (s.dbms) {
    case kMysql: return "SELECT ID FROM(" + inner + " LIMIT " + U(N) + ")A ORDER BY ID";
    case kOracle: return "SELECT ID FROM(" + inner + ")A WHERE ROWNUM<=" + U(N);
    default: return "SELECT ID FROM(" + inner + " FETCH FIRST " + U(N) + " ROWS ONLY)A ORDER BY ID";
  }
}

// An inside range in direct form compares the raw column with converted bounds; an outside range
// always uses X. Example: from 5, to 9, outside deletes stamps below 5 or above 9, and with
// nullSafe a NULL stamp too, read as 0.
std::string DeleteRangeStatement(const StampSql& s, int64_t from, int64_t to, bool outside,
                                 const std::string& condition) {
  if (!outside && DirectForm(s, from)) {
    std::string head = s.dbms == kOracle ? "DELETE FROM " + s.T + " NOLOGGING" : "DELETE FROM " + s.T;
    return head + " WHERE " + s.c + " BETWEEN " + Bound(s, from, true) + " AND " + Bound(s, to, true) + " " + condition;
  }
  std::string E = !outside && from > 0 ? s.P : s.X;
  return "DELETE FROM " + s.T + " WHERE " + E + (outside ? " NOT" : "") + " BETWEEN " + D(from) + " AND " + D(to) +
         " " + condition;
}

std::string StampExtentStatement(const StampSql& s) {
  return "SELECT MAX(" + s.X + "),MIN(" + s.X + ")FROM " + s.T;
}

std::string TruncateStatement(const StampSql& s) { return "TRUNCATE TABLE " + s.T; }

std::string DeleteNullStatement(int dbms, const std::string& owner, const std::string& table,
                                const std::string& column) {
  std::string T = QVDBQuoteTable(dbms, owner, table);
  return "DELETE FROM " + T + (dbms == kOracle ? " NOLOGGING" : "") + " WHERE " + QVDBQuoteName(dbms, column) +
         " IS NULL";
}

// When to is not above from, only stamps equal to from are read: 7 to 7, or 7 to 3, reads stamp 7.
std::string ReadRangeStatement(const StampSql& s, const std::string& columns, const std::string& index, int64_t from,
                               int64_t to, const std::string& C) {
  std::string hint;
  if (!index.empty() && s.dbms == kMssql) hint = " WITH(INDEX(" + QVDBQuoteName(kMssql, index) + "))";
  if (!index.empty() && s.dbms == kMysql) hint = " FORCE INDEX(" + QVDBQuoteName(kMysql, index) + ")";
  std::string E = from > 0 ? s.P : s.X;
  if (to <= from) return "SELECT " + columns + " FROM " + s.T + hint + " WHERE " + E + "=" + D(from) + " " + C;
  return "SELECT " + columns + " FROM " + s.T + hint + " WHERE " + E + " BETWEEN " + D(from) + " AND " + D(to) + " " + C;
}

// Without nullSafe, Oracle and DB2 keep only rows with P >= 0, which also drops NULL stamps; a
// given C must then be in WHERE form for the AND to follow it.
std::string TableCheckStatement(const StampSql& s, bool nullSafe, const std::string& index, const std::string& C) {
  std::string E = nullSafe ? s.X : s.P;
  if (s.dbms == kMssql || s.dbms == kMysql) {
    std::string hint = s.dbms == kMssql && !index.empty() ? " WITH(INDEX(" + QVDBQuoteName(kMssql, index) + "))" : "";
    return "SELECT MAX(ID),MIN(ID),SUM(ID%1000000000),SUM((ID%99999)*(ID%99999)),COUNT(*)\r\nFROM(SELECT " + E +
           " AS ID FROM " + s.T + hint + " " + C + ")A";
  }
  std::string head = "SELECT MAX(ID),MIN(ID),SUM(MOD(ID,1000000000)),SUM(MOD(ID,99999)*MOD(ID,99999)),COUNT(*)\r\nFROM(SELECT ";
  if (nullSafe) return head + s.X + " AS ID FROM " + s.T + " " + C + ")A";
  if (!C.empty()) return head + s.P + " AS ID FROM " + s.T + " " + C + " AND " + s.P + ">=0)A";
  return head + s.P + " AS ID FROM " + s.T + " WHERE " + s.P + ">=0)A";
}

// Example: TMTick 123456789 with sequence 5 gives 23456789_5. The atomic counter hands concurrent
// callers distinct sequence values.
std::string ClockNameNumber() {
  static std::atomic<unsigned> sequence{0};
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%u_%u", static_cast<unsigned>(TMTick.load() % 100000000u),
                sequence.fetch_add(1) % 10000u);
  return buf;
}

std::string StampIndexStatement(int dbms, const std::string& owner, const std::string& table,
                                const std::string& column, unsigned long type, const std::string& number) {
  std::string col = QVDBQuoteName(dbms, column);
  switch (dbms) {
    case kMssql: {
      // Unique for type 34 or a column named qordbmask. SQL Server and MySQL name the index qor
      // plus the table, so a table gets one such name; Oracle and DB2 use iuM plus number.
      bool unique = type == 34 || column == "qordbmask";
      return std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + QVDBQuoteName(kMssql, "qor" + table) +
             " ON " + QVDBQuoteTable(kMssql, owner, table) + "(" + col + ")";
    }
    case kMysql:
      return "CREATE INDEX " + QVDBQuoteName(kMysql, "qor" + table) + " ON " + QVDBQuoteName(kMysql, table) + "(" + col +
             ")";
    case kOracle:
      return "CREATE INDEX " + QVDBQuoteName(kOracle, owner) + "." + QVDBQuoteName(kOracle, "iuM" + number) + " ON " +
             QVDBQuoteTable(kOracle, owner, table) + "(" + col + ")";
    default:
      return "CREATE INDEX " + QVDBQuoteName(kDb2, "iuM" + number) + " ON " + QVDBQuoteTable(kDb2, owner, table) +
             "(" + col + ")";
  }
}

// SQL Server returns NAME and XTYPE, read by CreateMask as fields 0 and 1; Oracle and DB2 return
// names alone.
std::string MaskColumnsStatement(int dbms, const std::string& owner, const std::string& table) {
  switch (dbms) {
    case kMssql:
      return "SELECT NAME,XTYPE FROM DBO.SYSCOLUMNS WHERE NAME IS NOT NULL AND XTYPE IS NOT NULL AND ID=OBJECT_ID(" +
             QuoteLiteral(kMssql, QVDBQuoteTable(kMssql, owner, table)) + ")";
    case kMysql: return "show columns from" + QVDBQuoteName(kMysql, table);
    case kOracle:
      return "SELECT COLUMN_NAME FROM ALL_TAB_COLUMNS WHERE OWNER=" + QuoteLiteral(kOracle, owner) +
             " AND TABLE_NAME=" + QuoteLiteral(kOracle, table);
    default:
      return "SELECT NAME FROM SYSIBM.SYSCOLUMNS WHERE TBCREATOR=" + QuoteLiteral(kDb2, owner) +
             " AND TBNAME=" + QuoteLiteral(kDb2, table);
  }
}

// Oracle and DB2 use the parenthesised ADD form.
std::string AddStampColumnStatement(int dbms, const std::string& owner, const std::string& table,
                                    const std::string& column) {
  std::string col = QVDBQuoteName(dbms, column);
  switch (dbms) {
    case kMssql: return "ALTER TABLE " + QVDBQuoteTable(kMssql, owner, table) + " ADD " + col + " timestamp";
    case kMysql:
      // Written out: whether a bare timestamp column moves on update depends on
      // the server's explicit_defaults_for_timestamp, which recent servers turn on.
      return "ALTER TABLE " + QVDBQuoteName(kMysql, table) + " ADD COLUMN " + col +
             " timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP";
    default: return "ALTER TABLE " + QVDBQuoteTable(dbms, owner, table) + " ADD(" + col + " timestamp)";
  }
}

// Example: 4294967297 prints 00000001 for type 34, and 4294967297 for types other than 11, 12 and
// 34.
std::string StampText(long type, int64_t value) {
  char buf[32];
  if (type == 11 || type == 12 || type == 34)
    std::snprintf(buf, sizeof(buf), "%08X", static_cast<unsigned>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
  else
    std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(value));
  return buf;
}

}  // namespace qvdb
