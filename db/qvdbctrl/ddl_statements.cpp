/*
 * Builds the DDL text that creates tables and indexes and that changes, adds and drops columns,
 * switching on the DBMS code. MySQL (1) and Oracle (2) have their own forms, SQL Server (0) has
 * its own or shares the default, and any other code, DB2 included, takes the default form. Names
 * go through the quoting helpers, and Oracle and DB2 key and index names are shortened here. The
 * functions keep no state and only return strings.
 */
#include "ddl_statements.h"

#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"
#include "stamp_statements.h"

namespace qvdb {

namespace {

constexpr int kMssql = 0, kMysql = 1, kOracle = 2;

std::string Q(int dbms, const std::string& name) { return QVDBQuoteName(dbms, name); }

}  // namespace

// The result is cut to 27 characters: "ORDERS" gives "PK_ORDERS", while a 30-character table keeps
// only its first 24.
std::string PrimaryKeyName(const std::string& table) { return ("PK_" + table).substr(0, 27); }

// An index name for Oracle and DB2, whose names are short: "table_index", or
// one made from the clock with a sequence so that two in one second differ.
std::string DerivedIndexName(const std::string& table, const std::string& index) {
  // With "ORDERS" (6) and "IDX_DATE" (8), the sum of 14 is below 29, giving "ORDERS_IDX_DATE". At
  // 29 or more, the joined name (30 with the underscore) falls to the clock form.
  if (table.size() + index.size() < 29) return table + "_" + index;
  return "IDX" + qvdb::ClockNameNumber();
}

namespace {

std::string IndexColumns(int dbms, const tagTableIndex& ix) {
  std::string list;
  // Columns are taken up to the first empty name, at most kQVDBMaxIndexColumns of them. DESC is
  // written only for SQL Server, so other DBMSs get ascending columns.
  for (int i = 0; i < kQVDBMaxIndexColumns && ix.columns[i][0]; ++i) {
    if (!list.empty()) list += ",";
    list += Q(dbms, qvm::GetField(ix.columns[i]));
    if (dbms == kMssql && ix.descending[i]) list += " DESC";
  }
  return list;
}

}  // namespace

std::string CreateIndexStatement(int dbms, const std::string& owner, const std::string& table,
                                 const tagTableIndex& ix) {
  std::string name = qvm::GetField(ix.name);
  std::string columns = IndexColumns(dbms, ix);
  switch (dbms) {
    case kMssql:
      return "CREATE INDEX " + Q(kMssql, name) + " ON " + QVDBQuoteTable(kMssql, owner, table) + "(" + columns + ")";
    case kMysql: return "CREATE INDEX " + Q(kMysql, name) + " ON " + Q(kMysql, table) + "(" + columns + ")";
    // Oracle and DB2 put the index in the owner's schema under the derived name, so the name
    // stored in the catalog can differ from ix.name.
    default:
      return "CREATE INDEX " + Q(dbms, owner) + "." + Q(dbms, DerivedIndexName(table, name)) + " ON " +
             QVDBQuoteTable(dbms, owner, table) + "(" + columns + ")";
  }
}

std::string CreateTableStatement(int dbms, const std::string& owner, const std::string& table,
                                 const std::string& body, const std::string& keys, int charset) {
  switch (dbms) {
    case kMssql: return "CREATE TABLE" + QVDBQuoteTable(kMssql, owner, table) + "(\r\n" + body + ")";
    case kMysql:
      return "CREATE TABLE" + Q(kMysql, table) + "(\r\n" + body + (keys.empty() ? "" : ",\r\nPRIMARY KEY(" + keys + ")") +
             // The server's default engine (with transactions, where it has them).
             ")DEFAULT CHARSET=" + (charset != 0 ? "utf8mb4;" : "latin1;");
    default:
      // No constraint clause is written for an empty key list; otherwise the constraint is named
      // as PrimaryKeyName cuts it.
      return "CREATE TABLE " + QVDBQuoteTable(dbms, owner, table) + "(" + body +
             (keys.empty() ? "" : ",\r\nCONSTRAINT " + Q(dbms, PrimaryKeyName(table)) + " PRIMARY KEY(" + keys + ")") + ")";
  }
}

std::string ChangeColumnStatement(int dbms, const std::string& owner, const std::string& table,
                                  const std::string& columnText) {
  switch (dbms) {
    // MODIFY takes the full column text, name, type and null clause, so the whole definition is
    // restated.
    case kMysql: return "ALTER TABLE " + Q(kMysql, table) + " MODIFY " + columnText;
    case kOracle: return "ALTER TABLE " + QVDBQuoteTable(kOracle, owner, table) + " MODIFY(" + columnText + ")";
    default: return "ALTER TABLE " + QVDBQuoteTable(dbms, owner, table) + " ALTER COLUMN " + columnText;
  }
}

std::string AddColumnStatement(int dbms, const std::string& owner, const std::string& table,
                               const std::string& columnText) {
  switch (dbms) {
    case kMysql: return "ALTER TABLE " + Q(kMysql, table) + " ADD COLUMN " + columnText;
    case kOracle: return "ALTER TABLE " + QVDBQuoteTable(kOracle, owner, table) + " ADD(" + columnText + ")";
    default: return "ALTER TABLE " + QVDBQuoteTable(dbms, owner, table) + " ADD " + columnText;
  }
}

std::string DropColumnStatement(int dbms, const std::string& owner, const std::string& table,
                                const std::string& column) {
  switch (dbms) {
    case kMysql: return "ALTER TABLE " + Q(kMysql, table) + " DROP COLUMN " + Q(kMysql, column);
    case kOracle:
      // CASCADE CONSTRAINTS also drops the constraints that refer to the column, such as a primary
      // key that includes it.
      return "ALTER TABLE " + QVDBQuoteTable(kOracle, owner, table) + " DROP(" + Q(kOracle, column) + ")CASCADE CONSTRAINTS";
    default: return "ALTER TABLE " + QVDBQuoteTable(dbms, owner, table) + " DROP COLUMN" + Q(dbms, column);
  }
}

}  // namespace qvdb
