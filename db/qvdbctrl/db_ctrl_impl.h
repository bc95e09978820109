// The state behind IQVDBCtrl, shared by the files that implement its
// operations. Internal to qvdbctrl.
#pragma once
#include <cstring>
#include <string>

#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/containers.h"
#include "qvmemory/fields.h"
#include "stamp_statements.h"


// Catalog work runs in the set of the account's own connection, where the
// names in results come as the bytes the system holds; a table's utf8mb4 set
// is taken up again after it.
class OwnNamesScope {
 public:
  explicit OwnNamesScope(IQVDBControl& connection)
      : connection_(connection), utf8_(connection.GetTableCharset() == QVDB_CHARSET_UTF8MB4) {
    if (utf8_) connection_.SetTableCharset(0);
  }
  ~OwnNamesScope() {
    if (utf8_) connection_.SetTableCharset(QVDB_CHARSET_UTF8MB4);
  }
  OwnNamesScope(const OwnNamesScope&) = delete;
  OwnNamesScope& operator=(const OwnNamesScope&) = delete;

 private:
  IQVDBControl& connection_;
  bool utf8_;
};

struct IQVDBCtrl::Impl {
  char owner[64] = {};
  char stampColumn[64] = {};
  int dbms = 0;
  int codemap = 0;
  int clientId = 0;
  int method = 1;
  int drop = 1;
  int nullSafe = 0;
  // The statement last run, kept for the SQL error files. It grows as needed:
  // the DDL of a wide table runs far past a fixed buffer.
  std::string statement;
  const char* columnList = nullptr;
  std::string condition;  // C of the stamp statements
  qvdb::StampSql stamp;  // of the last stamp operation
  bool stampIndexTried = false;
  // The single-column stamp index CHKTable last found, and on which table.
  std::string stampIndexTable, stampIndex;
  IQVDBControl connection;
  std::string alterFailure;  // of the last ModifyTable or ModifyIndex

  // Runs an alteration; a failure's text is kept when it is the first.
  bool Alter(const std::string& sql) {
    if (Execute(sql)) return true;
    if (alterFailure.empty()) alterFailure = connection.GetError()[0] ? connection.GetError() : "statement failed";
    return false;
  }

  bool Prepare(const std::string& sql) {
    if (sql.empty()) return false;
    statement = sql;
    return true;
  }
  bool Query(const std::string& sql, IQVDBRecords* records, unsigned long map = 0) {
    return Prepare(sql) && connection.ExecQuery(statement.data(), records, map);
  }
  bool Execute(const std::string& sql, long* rows = nullptr) {
    return Prepare(sql) && connection.SQLExecute(statement.data(), rows);
  }
  bool QueryBigint(const std::string& sql, QVMArray* out) {
    return Prepare(sql) && connection.ExecQueryBigint(statement.data(), out);
  }
  // The stamp fields of an operation on table.
  void PrepareStamp(const char* table, const char* column, unsigned long type) {
    qvm::SetField(stampColumn, column ? column : "");
    stamp = qvdb::PrepareStamp(dbms, owner, table ? table : "", column ? column : "", type, nullSafe != 0);
  }
};
