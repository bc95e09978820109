/*
 * Implements IQVDBCtrl as a thin front over a privately held Impl. ConnToServer copies the
 * description's owner, flags, DBMS kind, code map and client id into Impl before connecting, and
 * later calls read them from there. The catalog reads (columns, indexes and the table list) build
 * a statement for the DBMS and run it through Impl::Query, which keeps its text in Impl::statement
 * for error logs. They then hand the rows to the catalog readers, holding an OwnNamesScope for
 * their whole run. Each method first checks impl_, which is null after a failed allocation or a
 * move.
 */
#include "qvdbctrl/db_ctrl.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "catalog_readers.h"
#include "catalog_statements.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"
#include "sql_names.h"
#include "db_ctrl_impl.h"

namespace {

// MySQL's "no such table" and the SQLSTATE that every driver uses for it.
constexpr int kMysqlNoSuchTable = 1146;

}  // namespace

// The nothrow allocation can leave impl_ null; members then return 0, an empty text, null or a
// read error instead of throwing.
IQVDBCtrl::IQVDBCtrl() : impl_(new (std::nothrow) Impl) {}

IQVDBCtrl::~IQVDBCtrl() {
  try {
    delete impl_;
  } catch (...) {
  }
}

IQVDBCtrl::IQVDBCtrl(IQVDBCtrl&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

IQVDBCtrl& IQVDBCtrl::operator=(IQVDBCtrl&& other) noexcept {
  // Without the self-move guard, impl_ would be deleted and then taken back as a dangling pointer.
  if (this != &other) {
    delete impl_;
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}

int IQVDBCtrl::ConnToServer(int mode, tagDBConnInfo* info, unsigned long timeout) {
  if (!impl_ || !info) return 0;
  Impl& d = *impl_;
  // The default owner is written back into the caller's record, and a user name is cut to its
  // first 31 characters.
  if (info->owner[0] == '\0') {
    if (info->kind == QV_DBMS_MSSQL)
      qvm::SetField(info->owner, "dbo");
    else
      qvm::SetField(info->owner, qvm::GetField(info->user).substr(0, 31));
  }
  // For MySQL the held owner is the database name, which the catalog statements use as the schema.
  qvm::SetField(d.owner, info->kind == QV_DBMS_MYSQL ? qvm::GetField(info->database) : qvm::GetField(info->owner));
  d.method = (info->flags & QV_DBFLAG_NO_METHOD) ? 0 : 1;
  d.drop = d.method;
  d.nullSafe = (info->flags & QV_DBFLAG_NULL_STAMP_ZERO) ? 1 : 0;
  d.dbms = info->kind;
  d.codemap = info->codeMap;
  d.clientId = info->clientId;
  // The settings above are refreshed on every call, even when an existing connection is kept as it
  // is.
  if (d.connection.IsConnected()) return 1;
  if (!d.connection.ConnectDBSrv(mode, info, timeout)) return 0;
  // The server is served as it is; what it refused is written down.
  if (const char* notice = d.connection.GetConnectNotice(); notice && *notice)
    LOGSqlError(notice);
  return 1;
}

void QVDBClearTextMarks(unsigned long count, tagTableStru* columns) {
  for (unsigned long i = 0; columns && i < count && i < kQVDBMaxColumns; ++i)
    columns[i].flags = static_cast<uint16_t>(columns[i].flags & ~QVDB_COL_UTF8);
}

void QVDBMarkTextAsRead(const tagDBConnInfo& info, unsigned long count, tagTableStru* columns) {
  if (info.charset == 1) QVDBClearTextMarks(count, columns);
}

int IQVDBCtrl::UseCharsetOf(unsigned long count, const tagTableStru* columns) {
  if (!impl_) return 0;
  bool utf8 = false;
  for (unsigned long i = 0; columns && i < count && i < kQVDBMaxColumns; ++i)
    utf8 = utf8 || (columns[i].flags & QVDB_COL_UTF8);
  return impl_->connection.SetTableCharset(utf8 ? QVDB_CHARSET_UTF8MB4 : 0);
}

void IQVDBCtrl::SetMethod(tagDBConnInfo* info, const char* text) {
  if (!impl_) return;
  // A non-empty text turns the method off even when the description allows it; with neither, it
  // turns on.
  bool off = (info && (info->flags & QV_DBFLAG_NO_METHOD)) || (text && *text);
  impl_->method = impl_->drop = off ? 0 : 1;
}

void IQVDBCtrl::SetTrace(int trace) {
  if (impl_) impl_->connection.SetTrace(trace);
}

int IQVDBCtrl::ExecQuery(char* sql, IQVDBRecords* records, unsigned long codemap) {
  return impl_ ? impl_->connection.ExecQuery(sql, records, codemap) : 0;
}

int IQVDBCtrl::SQLExecute(char* sql, long* rows) { return impl_ ? impl_->connection.SQLExecute(sql, rows) : 0; }

const char* IQVDBCtrl::GetError() const { return impl_ ? impl_->connection.GetError() : ""; }

void IQVDBCtrl::SetTextReplace(const char* text) {
  if (impl_) impl_->connection.SetTextReplace(text);
}

unsigned long IQVDBCtrl::GetCount(const char* table) {
  if (!impl_) return 0;
  Impl& d = *impl_;
  // A table prepared by the stamp operations wins over the name passed; a null name becomes an
  // empty one.
  std::string target = !d.stamp.T.empty() ? d.stamp.T : qvdb::QuoteIdentifier(d.dbms, table ? table : "");
  IQVDBRecords records;
  if (!d.Query(qvdb::CountStatement(target), &records)) return 0;
  int64_t n = records.GetBigint(0);
  return n > 0 ? static_cast<unsigned long>(n) : 0;
}

unsigned long IQVDBCtrl::GetTableStru(const char* table, const char* stampColumn, unsigned long& count,
                                      tagTableStru* columns) {
  count = 0;
  if (!impl_ || !table || !columns) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  // The scope moves the connection off utf8mb4 for the catalog query and back when the function
  // leaves, by return or by exception.
  OwnNamesScope names(d.connection);
  try {
    IQVDBRecords rows;
    if (!d.Query(qvdb::ColumnsStatement(d.dbms, d.owner, table), &rows)) {
      // The whole 2048-record array is cleared, not just count records, so no stale columns remain
      // after a failed read.
      std::memset(columns, 0, sizeof(tagTableStru) * kQVDBMaxColumns);
      // Only a table that is not there reads as missing; a lost connection or a
      // time-out must not make a caller create the table anew.
      bool missing = d.connection.GetNativeError() == kMysqlNoSuchTable ||
                     std::strcmp(d.connection.GetSqlState(), "42S02") == 0;
      return missing ? QV_ERR_TABLENOTEXIST : QV_ERR_DBREAD;
    }
    unsigned long result = qvdb::ReadColumns(d.dbms, rows, count, columns);
    if (result != 0) return result;
    // For Oracle the key columns come from a second query applied to the records already read; if
    // it fails, the whole read fails.
    if (d.dbms == QV_DBMS_ORACLE) {
      IQVDBRecords keys;
      if (!d.Query(qvdb::OraclePrimaryKeyStatement(d.owner, table), &keys)) return QV_ERR_DBREAD;
      qvdb::ApplyOraclePrimaryKeys(keys, count, columns);
    }
    qvdb::ColumnRules rules;
    rules.dbms = d.dbms;
    rules.codemap = d.codemap;
    rules.stampColumn = stampColumn ? stampColumn : "";
    rules.columnList = d.columnList;
    return qvdb::FinishColumns(rules, count, columns);
  } catch (...) {
    // The records may be half filled when an exception arrives, so count is reset along with the
    // read error.
    count = 0;
    return QV_ERR_DBREAD;
  }
}

unsigned long IQVDBCtrl::GetIndex(const char* table, unsigned long& count, tagTableIndex* indexes) {
  count = 0;
  if (!impl_ || !table || !indexes) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  OwnNamesScope names(d.connection);
  try {
    IQVDBRecords rows;
    if (!d.Query(qvdb::IndexStatement(d.dbms, d.owner, table), &rows)) {
      // Impl::statement still holds the failed text, because Query stored it before running it.
      LOGSqlError(d.statement.c_str());
      return QV_ERR_DBREAD;
    }
    qvdb::ReadIndexes(d.dbms, rows, count, indexes);
    return QV_SUCCESS;
  } catch (...) {
    count = 0;
    return QV_ERR_DBREAD;
  }
}

unsigned long IQVDBCtrl::GetTableList(tagDBConnInfo* info, QVMData* out) {
  if (!impl_ || !info || !out) return QV_ERR_DBREAD;
  Impl& d = *impl_;
  OwnNamesScope names(d.connection);
  try {
    IQVDBRecords rows;
    // Database, user and owner come from the description passed here, not from the owner held
    // since ConnToServer.
    std::string sql = qvdb::TableListStatement(d.dbms, qvm::GetField(info->database), qvm::GetField(info->user),
                                                qvm::GetField(info->owner));
    if (!d.Query(sql, &rows)) {
      LOGSqlError(d.statement.c_str());
      return QV_ERR_DBREAD;
    }
    return qvdb::WriteTableList(d.dbms, rows, out) ? QV_SUCCESS : QV_ERR_DBREAD;
  } catch (...) {
    return QV_ERR_DBREAD;
  }
}

void IQVDBCtrl::SetColumnList(const char* list) {
  // Only the pointer is kept, so the caller's text must stay alive while the stamp operations use
  // it.
  if (impl_) impl_->columnList = list;
}

int IQVDBCtrl::GetMethod() const { return impl_ ? impl_->method : 0; }
int IQVDBCtrl::GetDropFlag() const { return impl_ ? impl_->drop : 0; }
int IQVDBCtrl::GetNullSafe() const { return impl_ ? impl_->nullSafe : 0; }
const char* IQVDBCtrl::GetOwner() const { return impl_ ? impl_->owner : ""; }
IQVDBControl* IQVDBCtrl::Connection() { return impl_ ? &impl_->connection : nullptr; }
