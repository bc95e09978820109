#include "row_judge.h"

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

}  // namespace

std::string ColumnNamesStatement(const UpsertTarget& t) {
  return "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" +
         QVDBQuoteLiteral(kMysql, t.table) + " ORDER BY ORDINAL_POSITION";
}

JudgeStatements JudgeStatementsFor(const UpsertTarget& t, const IQVDBRecords& r, const UpsertPlan& plan,
                                   const std::string& filter, const std::vector<std::string>& lacking) {
  JudgeStatements s;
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
      s.make = "CREATE TEMPORARY TABLE " + judge + " (" + place + " BIGINT) ENGINE=MyISAM SELECT * FROM " + target +
               " LIMIT 0";
      s.makeInMemory = "CREATE TEMPORARY TABLE " + judge + " (" + place + " BIGINT) ENGINE=MEMORY SELECT * FROM " +
                       target + " LIMIT 0";
      s.drop = "DROP TEMPORARY TABLE IF EXISTS " + judge;
      // What CREATE ... SELECT copies of each column, in order, and the
      // database: a change to any of them makes the table again.
      s.shape = "SELECT SHA2(CONCAT_WS(',',QUOTE(TABLE_SCHEMA),QUOTE(COLUMN_NAME),QUOTE(COLUMN_TYPE),"
                "QUOTE(IS_NULLABLE),QUOTE(COLUMN_DEFAULT),QUOTE(CHARACTER_SET_NAME),QUOTE(COLLATION_NAME),"
                "QUOTE(EXTRA),QUOTE(GENERATION_EXPRESSION)),256) FROM information_schema.COLUMNS"
                " WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" + QVDBQuoteLiteral(kMysql, t.table) +
                " ORDER BY ORDINAL_POSITION";
      s.empty = "DELETE FROM " + judge;
      break;
    case kMssql:
      // A join keeps an identity column's property out of the copy.
      s.leftover = "IF OBJECT_ID('tempdb..#qv_judge') IS NOT NULL DROP TABLE #qv_judge";
      s.make = "SELECT TOP 0 CAST(NULL AS BIGINT) AS " + place + ",s.* INTO " + judge + " FROM " + target +
               " AS s CROSS JOIN (SELECT 1 AS o) AS o";
      s.drop = "DROP TABLE " + judge;
      break;
    case kOracle:
      s.leftover = "DROP TABLE " + judge;
      s.make = "CREATE PRIVATE TEMPORARY TABLE " + judge +
               " ON COMMIT PRESERVE DEFINITION AS SELECT CAST(NULL AS NUMBER(19)) AS " + place + ",s.* FROM " + target +
               " s WHERE 1=0";
      s.drop = "DROP TABLE " + judge;
      break;
    default:
      s.make = "DECLARE GLOBAL TEMPORARY TABLE " + judge + " AS (SELECT CAST(NULL AS BIGINT) AS " + place +
               ",s.* FROM " + target +
               " s) DEFINITION ONLY INCLUDING COLUMN DEFAULTS WITH REPLACE ON COMMIT PRESERVE ROWS NOT LOGGED";
      s.drop = "DROP TABLE " + judge;
      break;
  }
  // Values that a column cannot hold are refused by the store; here they are
  // cut as a lenient server would, and judged so.
  s.insertHead = std::string(t.dbms == kMysql ? "INSERT IGNORE INTO " : "INSERT INTO ") + judge + "(" + place;
  s.valueList = "(?";
  for (int f : plan.setFields) {
    s.insertHead += "," + QVDBQuoteName(t.dbms, qvm::GetField(r.Field(f).name));
    s.valueList += ",?";
  }
  s.insertHead += ")VALUES";
  s.valueList += ")";
  s.manyLists = t.dbms == kMysql;
  if (!lacking.empty() && !plan.keyFields.empty()) {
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
