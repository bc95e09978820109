#include "row_judge.h"

#include <strings.h>

#include <algorithm>

#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

enum { kMssql = 0, kMysql = 1, kOracle = 2, kDb2 = 3 };

// The temporary table of each DBMS: one of the session's own, gone with it.
std::string JudgeTable(int dbms) {
  switch (dbms) {
    case kMysql: return "`qv_judge`";
    case kMssql: return "#qv_judge";
    case kOracle: return "ORA$PTT_QV_JUDGE";
    default: return "SESSION.QV_JUDGE";
  }
}

bool WordByte(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == '$'; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool NamedIn(const std::string& filter, const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c >= 0x80 || c == '`' || c == '"' || c == '[' || c == ']' || c == '\\') return true;
  for (size_t at = 0; at + name.size() <= filter.size(); ++at) {
    if (strncasecmp(filter.data() + at, name.data(), name.size()) != 0) continue;
    const size_t end = at + name.size();
    if ((at == 0 || !WordByte(static_cast<unsigned char>(filter[at - 1]))) &&
        (end == filter.size() || !WordByte(static_cast<unsigned char>(filter[end]))))
      return true;
  }
  return false;
}

}  // namespace

std::string JudgeColumnsStatement(const UpsertTarget& t) {
  if (t.dbms != kMysql) return "SELECT * FROM " + QVDBQuoteTable(t.dbms, t.owner, t.table) + " WHERE 1=0";
  // Beside each name, what CREATE ... SELECT copies of the column and the
  // database: a change to any of them makes the table again.
  return "SELECT COLUMN_NAME,SHA2(CONCAT_WS(',',QUOTE(TABLE_SCHEMA),QUOTE(COLUMN_NAME),QUOTE(COLUMN_TYPE),"
         "QUOTE(IS_NULLABLE),QUOTE(COLUMN_DEFAULT),QUOTE(CHARACTER_SET_NAME),QUOTE(COLLATION_NAME),"
         "QUOTE(EXTRA),QUOTE(GENERATION_EXPRESSION)),256) FROM information_schema.COLUMNS"
         " WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" + QVDBQuoteLiteral(kMysql, t.table) +
         " ORDER BY ORDINAL_POSITION";
}

std::vector<std::string> ColumnsTheConditionReads(const std::string& filter, const std::vector<std::string>& columns) {
  std::vector<std::string> read;
  for (const std::string& c : columns)
    if (NamedIn(filter, c)) read.push_back(c);
  return read.empty() ? columns : read;
}

JudgeStatements JudgeStatementsFor(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan,
                                   const std::string& filter, const std::vector<std::string>& columns) {
  JudgeStatements s;
  const std::vector<std::string> read = ColumnsTheConditionReads(filter, columns);
  auto fieldName = [&](int f) { return qvm::GetField(r.Field(f).name); };
  // Read by the condition and not written by the rows: by key, the stored row's values.
  std::vector<std::string> lacking;
  if (!plan.keyFields.empty())
    for (const std::string& c : read)
      if (r.GetFieldID(c.c_str()) < 0) lacking.push_back(c);
  auto isKey = [&](const std::string& c) {
    return std::any_of(plan.keyFields.begin(), plan.keyFields.end(), [&](int k) { return SameName(fieldName(k), c); });
  };
  std::vector<std::string> copied;
  for (const std::string& c : columns)
    if (std::any_of(read.begin(), read.end(), [&](const std::string& n) { return n == c; }) ||
        (!lacking.empty() && isKey(c)))
      copied.push_back(c);
  // Every column (or none known): the make copies them all, as written.
  const bool all = copied.size() == columns.size();
  for (int f : plan.setFields)
    if (all ||
        std::any_of(copied.begin(), copied.end(), [&](const std::string& c) { return SameName(fieldName(f), c); }))
      s.fields.push_back(f);
  std::string list = t.dbms == kMysql ? "*" : "s.*";
  if (!all) {
    list.clear();
    for (const std::string& c : copied)
      list += (list.empty() ? "" : ",") + std::string(t.dbms == kMysql ? "" : "s.") + QVDBQuoteName(t.dbms, c);
  }
  const std::string judge = JudgeTable(t.dbms);
  const std::string place = QVDBQuoteName(t.dbms, "qv_judge_place");
  const std::string target = QVDBQuoteTable(t.dbms, t.owner, t.table);
  const std::string as = QVDBQuoteName(t.dbms, t.table);
  switch (t.dbms) {
    case kMysql:
      // CREATE ... SELECT keeps each column's type, default, character set and
      // collation, and takes no key, so rows that share one are each judged;
      // a temporary table's CREATE leaves an open transaction as it is.
      s.leftover = "DROP TEMPORARY TABLE IF EXISTS " + judge;
      // The rows only pass through it: in memory they go in and out fastest;
      // MyISAM holds whatever memory cannot.
      s.make = "CREATE TEMPORARY TABLE " + judge + " (" + place + " BIGINT) ENGINE=MyISAM SELECT " + list + " FROM " + target +
               " LIMIT 0";
      s.makeInMemory = "CREATE TEMPORARY TABLE " + judge + " (" + place + " BIGINT) ENGINE=MEMORY SELECT " + list + " FROM " +
                       target + " LIMIT 0";
      s.drop = "DROP TEMPORARY TABLE IF EXISTS " + judge;
      s.empty = "DELETE FROM " + judge;
      break;
    case kMssql:
      // A join keeps an identity column's property out of the copy.
      s.leftover = "IF OBJECT_ID('tempdb..#qv_judge') IS NOT NULL DROP TABLE #qv_judge";
      s.make = "SELECT TOP 0 CAST(NULL AS BIGINT) AS " + place + "," + list + " INTO " + judge + " FROM " + target +
               " AS s CROSS JOIN (SELECT 1 AS o) AS o";
      s.drop = "DROP TABLE " + judge;
      break;
    case kOracle:
      s.leftover = "DROP TABLE " + judge;
      s.make = "CREATE PRIVATE TEMPORARY TABLE " + judge +
               " ON COMMIT PRESERVE DEFINITION AS SELECT CAST(NULL AS NUMBER(19)) AS " + place + "," + list + " FROM " + target +
               " s WHERE 1=0";
      s.drop = "DROP TABLE " + judge;
      break;
    default:
      s.make = "DECLARE GLOBAL TEMPORARY TABLE " + judge + " AS (SELECT CAST(NULL AS BIGINT) AS " + place +
               "," + list + " FROM " + target +
               " s) DEFINITION ONLY INCLUDING COLUMN DEFAULTS WITH REPLACE ON COMMIT PRESERVE ROWS NOT LOGGED";
      s.drop = "DROP TABLE " + judge;
      break;
  }
  // Values that a column cannot hold are refused by the store; here they are
  // cut as a lenient server would, and judged so.
  s.insertHead = std::string(t.dbms == kMysql ? "INSERT IGNORE INTO " : "INSERT INTO ") + judge + "(" + place;
  s.valueList = "(?";
  for (int f : s.fields) {
    s.insertHead += "," + QVDBQuoteName(t.dbms, fieldName(f));
    s.valueList += ",?";
  }
  s.insertHead += ")VALUES";
  s.valueList += ")";
  s.manyLists = t.dbms == kMysql;
  if (!lacking.empty()) {
    std::string on;
    for (size_t i = 0; i < plan.keyFields.size(); ++i) {
      const std::string k = QVDBQuoteName(t.dbms, qvm::GetField(r.Field(plan.keyFields[i]).name));
      on += (i ? " AND j." : "j.") + k + "=s." + k;
    }
    std::string set, names, values;
    for (size_t i = 0; i < lacking.size(); ++i) {
      const std::string c = QVDBQuoteName(t.dbms, lacking[i]);
      set += (i ? ",j." : "j.") + c + "=s." + c;
      names += (i ? "," : "") + c;
      values += (i ? ",s." : "s.") + c;
    }
    if (t.dbms == kMysql)
      s.fill = "UPDATE " + judge + " AS j JOIN " + target + " AS s ON " + on + " SET " + set;
    else if (t.dbms == kMssql)
      s.fill = "UPDATE j SET " + set + " FROM " + judge + " AS j JOIN " + target + " AS s ON " + on;
    else
      s.fill = "UPDATE " + judge + " j SET (" + names + ")=(SELECT " + values + " FROM " + target + " s WHERE " + on +
               ") WHERE EXISTS (SELECT 1 FROM " + target + " s WHERE " + on + ")";
  }
  // A NULL of the condition is outside as much as a false.
  if (t.dbms == kMysql)
    s.outside = "SELECT " + place + " FROM " + judge + " AS " + as + " WHERE (" + filter + ") IS NOT TRUE ORDER BY 1";
  else
    s.outside = "SELECT " + place + " FROM " + judge + (t.dbms == kOracle ? " " : " AS ") + as +
                " WHERE CASE WHEN (" + filter + ") THEN 0 ELSE 1 END=1 ORDER BY 1";
  return s;
}

}  // namespace qvdb
