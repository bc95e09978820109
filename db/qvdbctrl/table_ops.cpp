// Table creation and alteration: the receiving side makes its table fit the
// peer's structure. Names come from the peer, so every one is quoted for its
// DBMS, and a structure with a name that cannot be written changes nothing.
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "column_compat.h"
#include "ddl_statements.h"
#include "db_ctrl_impl.h"
#include "qvdbctrl/column_types.h"
#include "qvdbplus/sql_quote.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"
#include "sql_names.h"
#include "stamp_statements.h"

namespace {

// DBMS codes compared with d.dbms. A code not matched by a switch below takes that switch's
// default branch. In ModifyTable's key switch that branch is the SQL Server form; in ModifyIndex
// it is the Oracle form.
constexpr int kMssql = 0, kMysql = 1, kOracle = 2, kDb2 = 3;

// Binds the log target, the source name and the id once, so each call passes only the level, the
// event and the text. A null log drops every message without error.
struct Logger {
  IQVLogCtrl* log;
  const char* who;
  unsigned id;
  void Info(unsigned level, unsigned event, const std::string& text) const {
    if (log) log->Write(level, event, id, who, text.c_str(), 0);
  }
  void Error(unsigned event, const std::string& text) const {
    if (log) log->Error(event, id, who, "%s", text.c_str());
  }
};

// Quotes one identifier for the given DBMS. Every peer-supplied name reaches SQL text through this
// or QVDBQuoteTable.
std::string Q(int dbms, const std::string& name) { return QVDBQuoteName(dbms, name); }
std::string Name(const tagTableStru& c) { return qvm::GetField(c.name); }

// Linear search with a case-insensitive match. With duplicate names the first one wins, and a
// count of zero gives nullptr.
const tagTableStru* FindColumn(unsigned long count, const tagTableStru* columns, const std::string& name) {
  for (unsigned long i = 0; i < count; ++i)
    if (strcasecmp(columns[i].name, name.c_str()) == 0) return &columns[i];
  return nullptr;
}

// Every row's value of field as text, read out before statements reuse the connection.
std::vector<std::string> TextsOf(IQVDBRecords& r, long field) {
  // A negative field id (field not found) or an empty set gives an empty vector. The do-while
  // reads the current row before MoveNext, so the first row is kept.
  std::vector<std::string> texts;
  if (field < 0 || r.RecordCount() == 0) return texts;
  do {
    char text[256];
    texts.push_back(r.GetString(field, text, sizeof(text)));
  } while (r.MoveNext());
  return texts;
}

}  // namespace

// Returns 1 when the table was made and 0 on any refusal or failure. The checks run in order: an
// impl exists, a non-empty table name is given, and 1 to kQVDBMaxColumns columns are given.
int IQVDBCtrl::CreateTable(const char* table, unsigned long count, const tagTableStru* columns,
                           unsigned long indexCount, const tagTableIndex* indexes, IQVLogCtrl* log, const char* who,
                           unsigned int id, bool keepNotNull) {
  if (!impl_ || !table || !*table || !columns || count == 0 || count > kQVDBMaxColumns) return 0;
  Impl& d = *impl_;
  Logger logger{log, who, id};
  logger.Info(0, 6, std::string("[").append(table) + "]:CreateTable");
  const int dbms = d.dbms;
  const std::string owner = d.owner;
  // The version goes into every column and type text, so SQL Server type spellings can follow the
  // server version.
  const int version = d.connection.GetMssqlVersion();
  std::string body;
  for (unsigned long i = 0; i < count; ++i) {
    std::string text = QVDBColumnText(dbms, columns[i], version, false, keepNotNull);
    // A column that cannot be written (no type, a name DB2 cannot take) makes no table at all.
    if (text.empty() || QVDBColumnTypeText(dbms, columns[i], version).empty()) {
      logger.Error(6, std::string("[").append(table) + "]:column " + Name(columns[i]) + " has no form here");
      return 0;
    }
    // The first column gets no separator, so two columns give "a-text,\r\nb-text" with no leading
    // comma.
    body += (i ? ",\r\n" : "") + text;
  }
  // An existing table is never dropped to make room: its rows are the data.
  std::vector<tagTableStru> existing(kQVDBMaxColumns);
  unsigned long existingCount = 0;
  // Only QV_ERR_TABLENOTEXIST lets creation go on. Any other result stops it, whether the table
  // was read or the read failed.
  unsigned long probe = GetTableStru(table, "", existingCount, existing.data());
  if (probe != QV_ERR_TABLENOTEXIST) {
    logger.Error(6, std::string("[").append(table) + "]:table exists or cannot be read, not created");
    return 0;
  }
  // The key list goes into the CREATE statement and, for SQL Server, into the separate constraint
  // added after it.
  std::string keys = qvdb::KeyList(dbms, count, columns);
  // A table of UTF-8 text is made to hold every character of it.
  bool marked = false;
  // Set when any single column carries QVDB_COL_UTF8.
  for (unsigned long i = 0; i < count; ++i) marked = marked || (columns[i].flags & QVDB_COL_UTF8);
  // The statement runs in the set of the table it makes, never in the one the
  // connection kept from the table before.
  if (!d.connection.SetTableCharset(marked ? QVDB_CHARSET_UTF8MB4 : 0)) {
    logger.Error(6, std::string("[").append(table) + "]:" + d.connection.GetError());
    return 0;
  }
  // The table is also made UTF-8 when the connection's own charset code is 1, even with no column
  // marked.
  const bool utf8 = marked || d.connection.GetCharset() == 1;
  std::string sql = qvdb::CreateTableStatement(dbms, owner, table, body, keys, utf8 ? 1 : 0);
  if (!d.Execute(sql)) {
    LOGSqlError(d.statement.c_str());
    logger.Error(6, std::string("[").append(table) + "]:" + d.connection.GetError());
    return 0;
  }
  // For SQL Server the key is a separate NOCHECK constraint named "PK_" plus the table, so table
  // "orders" gets PK_orders. Its result is not checked: if it fails, the table still exists and 1
  // is still returned.
  if (dbms == kMssql && !keys.empty())
    d.Execute("ALTER TABLE" + QVDBQuoteTable(kMssql, owner, table) + "WITH NOCHECK ADD CONSTRAINT" +
              Q(kMssql, "PK_" + std::string(table)) + "PRIMARY KEY CLUSTERED(" + keys + ")");
  // Indexes are capped at kQVDBMaxIndexes. An entry whose first column name is empty is skipped,
  // and failed index statements do not change the result.
  for (unsigned long i = 0; indexes && i < indexCount && i < kQVDBMaxIndexes; ++i)
    if (indexes[i].columns[0][0]) d.Execute(qvdb::CreateIndexStatement(dbms, owner, table, indexes[i]));
  return 1;
}

// Stores its result in d.drop, which ModifyTable reads to decide whether to drop local columns the
// peer lacks, so it must run first. It gives 0 only when method is 0, the remote side has a
// primary column, and some local column is absent remotely. Example: local {id,a,b}, remote
// {id(PK),a}, method 0 gives 0, so b is kept.
long IQVDBCtrl::CheckTableStruct(unsigned long localCount, const tagTableStru* local, unsigned long remoteCount,
                                 const tagTableStru* remote) {
  if (!impl_) return 0;
  Impl& d = *impl_;
  bool remoteKeys = false;
  for (unsigned long i = 0; i < remoteCount; ++i) remoteKeys = remoteKeys || (remote[i].flags & QVDB_COL_PRIMARY);
  int result = 1;
  if (d.method == 0 && remoteKeys)
    for (unsigned long i = 0; i < localCount && result; ++i)
      if (!FindColumn(remoteCount, remote, Name(local[i]))) result = 0;
  d.drop = result;
  return result;
}

// Returns 1 at the first difference found. A difference is a remote column missing locally or
// incompatible, a local column missing remotely, or key lists that differ ignoring case. It
// returns 0 only when none of these hold.
int IQVDBCtrl::ModifyNeed(unsigned long localCount, const tagTableStru* local, unsigned long remoteCount,
                          const tagTableStru* remote) {
  if (!impl_) return 0;
  for (unsigned long i = 0; i < remoteCount; ++i) {
    const tagTableStru* l = FindColumn(localCount, local, Name(remote[i]));
    if (!l || !qvdb::ColumnCompatible(*l, remote[i])) return 1;
  }
  for (unsigned long i = 0; i < localCount; ++i)
    if (!FindColumn(remoteCount, remote, Name(local[i]))) return 1;
  int dbms = impl_->dbms;
  return strcasecmp(qvdb::KeyList(dbms, localCount, local).c_str(), qvdb::KeyList(dbms, remoteCount, remote).c_str()) != 0;
}

// Returns how many column changes were attempted; a change is counted even when its ALTER fails.
// It returns 0 without changing anything when impl or the table name is missing, for DB2, or when
// a remote column has no form here; that last case also fills alterFailure.
long IQVDBCtrl::ModifyTable(const char* table, unsigned long localCount, const tagTableStru* local,
                            unsigned long remoteCount, const tagTableStru* remote, IQVLogCtrl* log, const char* who,
                            unsigned int id) {
  if (!impl_ || !table) return 0;
  Impl& d = *impl_;
  OwnNamesScope names(d.connection);
  // Cleared first so that GetAlterFailure describes this call only.
  d.alterFailure.clear();
  const int dbms = d.dbms;
  if (dbms == kDb2) return 0;
  Logger logger{log, who, id};
  const std::string owner = d.owner;
  const std::string T = QVDBQuoteTable(dbms, owner, table);
  const int version = d.connection.GetMssqlVersion();
  // Every remote column must be writable before anything changes.
  for (unsigned long i = 0; i < remoteCount; ++i)
    if (QVDBColumnTypeText(dbms, remote[i], version).empty() || Name(remote[i]).empty()) {
      logger.Error(7, std::string(table) + ":column " + Name(remote[i]) + " has no form here");
      d.alterFailure = "column " + Name(remote[i]) + " has no form here";
      return 0;
    }

  // Removes the indexes that use a column before that column is changed or dropped. MySQL drops
  // each non-PRIMARY key named by SHOW INDEX. Oracle drops the whole primary key with CASCADE when
  // the column is in it, then every index on the column. SQL Server tries both DROP CONSTRAINT and
  // DROP INDEX for each name found and ignores their results.
  auto dropIndexesOf = [&](const std::string& column) {
    IQVDBRecords r;
    switch (dbms) {
      case kMysql:
        if (d.Query("show INDEX from" + Q(kMysql, table) + "where key_NAME!='PRIMARY'and COLUMN_NAME=" +
                        qvdb::QuoteLiteral(kMysql, column), &r)) {
          // Names are read out in full first, because each Alter reuses the connection that holds
          // the records.
          for (const std::string& n : TextsOf(r, r.GetFieldID("Key_name")))
            d.Alter("ALTER TABLE " + Q(kMysql, owner) + "." + Q(kMysql, table) + " DROP INDEX " + Q(kMysql, n));
        }
        break;
      case kOracle: {
        if (d.Query("SELECT A.CONSTRAINT_NAME\r\nFROM ALL_CONSTRAINTS A,ALL_CONS_COLUMNS B\r\nWHERE A.OWNER=" +
                        qvdb::QuoteLiteral(kOracle, owner) + " AND A.OWNER=B.OWNER\r\nAND A.TABLE_NAME=" + qvdb::QuoteLiteral(kOracle, table) +
                        "\r\nAND B.COLUMN_NAME=" + qvdb::QuoteLiteral(kOracle, column) +
                        " AND A.CONSTRAINT_TYPE='P'\r\nAND A.CONSTRAINT_NAME=B.CONSTRAINT_NAME", &r) &&
            r.RecordCount() > 0)
          d.Execute("ALTER TABLE" + T + "DROP PRIMARY KEY CASCADE");
        IQVDBRecords ix;
        if (d.Query("SELECT INDEX_NAME FROM ALL_IND_COLUMNS\r\nWHERE INDEX_OWNER=" + qvdb::QuoteLiteral(kOracle, owner) +
                        " AND TABLE_NAME=" + qvdb::QuoteLiteral(kOracle, table) + " AND COLUMN_NAME=" + qvdb::QuoteLiteral(kOracle, column),
                    &ix)) {
          for (const std::string& n : TextsOf(ix, 0)) d.Execute("DROP INDEX" + T + "." + Q(kOracle, n));
        }
        break;
      }
      case kMssql:
        if (d.Query("SELECT A.NAME FROM SYSINDEXES A,SYSOBJECTS B,SYSINDEXKEYS C,SYSCOLUMNS D WHERE "
                    "OBJECTPROPERTY(B.ID,'ISUSERTABLE')=1\r\nAND B.NAME=" + qvdb::QuoteLiteral(kMssql, table) +
                        " AND D.NAME=" + qvdb::QuoteLiteral(kMssql, column) +
                        "AND(A.STATUS&64)=0 AND A.ID=B.ID AND A.ID=C.ID AND A.ID=D.ID AND C.COLID=D.COLID AND "
                        "A.INDID=C.INDID", &r)) {
          for (const std::string& n : TextsOf(r, 0)) {
            d.Execute("ALTER TABLE" + T + "DROP CONSTRAINT" + Q(kMssql, n));
            d.Execute("DROP INDEX " + T + "." + Q(kMssql, n));
          }
        }
        break;
    }
  };
  // Drops the column's indexes first, then the column. A failure is logged under the given event
  // (7 for a replaced column, 8 for a surplus one) and otherwise ignored.
  auto dropColumn = [&](const std::string& column, unsigned event) {
    dropIndexesOf(column);
    std::string sql = qvdb::DropColumnStatement(dbms, owner, table, column);
    logger.Info(0, 8, std::string(table) + ":DROP COLUMN[" + column + "]");
    if (!d.Alter(sql)) logger.Error(event, d.connection.GetError());
  };

  long changed = 0;
  for (unsigned long i = 0; i < remoteCount; ++i) {
    const tagTableStru& R = remote[i];
    const tagTableStru* L = FindColumn(localCount, local, Name(R));
    std::string sql, text;
    // A matched column that is neither rowversion nor identity is changed in place. Otherwise the
    // local column, if any, is dropped and the remote definition is added as a new column.
    if (L && L->type != QVDB_COL_ROWVERSION && !(L->flags & QVDB_COL_IDENTITY)) {
      // A compatible column is left alone and is not counted.
      if (qvdb::ColumnCompatible(*L, R)) continue;
      dropIndexesOf(Name(*L));
      std::string remoteText = QVDBColumnText(dbms, R, version);
      sql = qvdb::ChangeColumnStatement(dbms, owner, table, remoteText);
      text = std::string(table) + ":{" + QVDBColumnText(dbms, *L, version) + "}=>{" + remoteText + "}";
    } else {
      if (L) dropColumn(Name(*L), 7);
      std::string remoteText = QVDBColumnText(dbms, R, version, true);
      sql = qvdb::AddColumnStatement(dbms, owner, table, remoteText);
      text = std::string(table) + ":ADD COLUMN{" + remoteText + "}";
    }
    logger.Info(0, 7, text);
    // A failed ALTER is logged, but the loop goes on and the change still counts.
    if (!d.Alter(sql)) logger.Error(7, d.connection.GetError());
    ++changed;
  }
  // Local columns absent from the peer are dropped only when CheckTableStruct left d.drop set.
  if (d.drop && localCount > 0) {
    for (unsigned long i = 0; i < localCount; ++i) {
      if (FindColumn(remoteCount, remote, Name(local[i]))) continue;
      dropColumn(Name(local[i]), 8);
      ++changed;
    }
  }
  std::string remoteKeys = qvdb::KeyList(dbms, remoteCount, remote);
  // Keys that are equal ignoring case end the call, so "ID" and "id" count as the same key and the
  // key is not rebuilt.
  if (strcasecmp(remoteKeys.c_str(), qvdb::KeyList(dbms, localCount, local).c_str()) == 0) return changed;

  auto logged = [&](const std::string& sql) {
    logger.Info(1, 8, sql);
    if (!d.Alter(sql)) logger.Error(8, d.connection.GetError());
  };
  std::string add;
  switch (dbms) {
    case kMysql: {
      // One statement drops and adds: when the new key cannot be built (NULLs,
      // duplicates) the old key stays instead of leaving the table without one.
      std::string full = Q(kMysql, owner) + "." + Q(kMysql, table);
      bool hadKey = !qvdb::KeyList(dbms, localCount, local).empty();
      // Reaching here with no remote keys means the local table had a key, since equal empty lists
      // returned earlier. So the key is only dropped.
      if (remoteKeys.empty()) {
        logged("ALTER TABLE " + full + " DROP PRIMARY KEY");
        return changed;
      }
      // With an old key: "ALTER TABLE o.t DROP PRIMARY KEY, ADD PRIMARY KEY(keys)". With none,
      // only the ADD part.
      add = "ALTER TABLE " + full + (hadKey ? " DROP PRIMARY KEY," : "") + " ADD PRIMARY KEY(" + remoteKeys + ")";
      break;
    }
    case kOracle:
      // The old key is dropped, then any leftover PK_table index (result ignored), then the new
      // constraint named by PrimaryKeyName is added. If the remote side has no keys, the add is
      // skipped below and the table is left without a key.
      logged("ALTER TABLE" + T + "DROP PRIMARY KEY CASCADE");
      d.Execute("DROP INDEX" + T + "." + Q(kOracle, "PK_" + std::string(table)));
      add = "ALTER TABLE" + T + "ADD CONSTRAINT" + Q(kOracle, qvdb::PrimaryKeyName(table)) + "PRIMARY KEY(" + remoteKeys + ")";
      break;
    default: {
      IQVDBRecords r;
      // Looks up the table's index row with INDID 0 or 1 and drops it as a constraint by its
      // actual name before the PK_table key is rebuilt.
      if (d.Query("SELECT TOP 1 A.NAME FROM SYSINDEXES A,SYSOBJECTS B\r\nWHERE OBJECTPROPERTY(B.ID,'ISUSERTABLE')=1 "
                  "AND B.NAME=" + qvdb::QuoteLiteral(kMssql, table) +
                      " AND A.INDID IN(0,1)\r\nAND(A.STATUS&64)=0 AND A.ID=B.ID", &r) && r.RecordCount() > 0) {
        char name[256];
        logged("ALTER TABLE" + T + "DROP CONSTRAINT" + Q(kMssql, r.GetString(0, name, sizeof(name))));
      }
      d.Execute("DROP INDEX " + T + "." + Q(kMssql, "PK_" + std::string(table)));
      add = "ALTER TABLE" + T + "WITH NOCHECK ADD CONSTRAINT" + Q(kMssql, "PK_" + std::string(table)) +
            "PRIMARY KEY CLUSTERED(" + remoteKeys + ")ON[PRIMARY]";
      break;
    }
  }
  // An empty remote key list builds nothing, since "PRIMARY KEY()" would fail.
  if (!remoteKeys.empty()) {
    logger.Info(0, 6, add);
    if (!d.Alter(add)) logger.Error(6, d.connection.GetError());
  }
  return changed;
}

// Reads the existing indexes first; if that read fails, it records why and returns QV_ERR_DBWRITE
// without changing anything. Each wanted index whose column list (index names and sort order are
// not compared) matches no existing index is dropped by its own name, with the result ignored
// since it may not exist, and then created. The result is 0 unless alterFailure is non-empty at
// the end.
unsigned long IQVDBCtrl::ModifyIndex(const char* table, unsigned long count, const tagTableIndex* indexes,
                                     IQVLogCtrl* log, const char* who, unsigned int id) {
  if (!impl_ || !table || !indexes) return 0;
  Impl& d = *impl_;
  d.alterFailure.clear();
  Logger logger{log, who, id};
  tagTableIndex existing[kQVDBMaxIndexes];
  unsigned long existingCount = 0;
  if (GetIndex(table, existingCount, existing) != 0) {
    // Falls back to a fixed text when the connection reports an empty error.
    d.alterFailure = d.connection.GetError()[0] ? d.connection.GetError() : "index read failed";
    return QV_ERR_DBWRITE;
  }
  const int dbms = d.dbms;
  const std::string owner = d.owner;
  for (unsigned long i = 0; i < count && i < kQVDBMaxIndexes; ++i) {
    const tagTableIndex& want = indexes[i];
    bool present = false;
    for (unsigned long e = 0; e < existingCount && !present; ++e) {
      bool same = true;
      // Columns are compared position by position, ignoring case. Wanted (a,b) against existing
      // (a,b,c) differs at the third slot, so the index is rebuilt.
      for (int c = 0; c < kQVDBMaxIndexColumns && same; ++c)
        same = strcasecmp(qvm::GetField(want.columns[c]).c_str(), qvm::GetField(existing[e].columns[c]).c_str()) == 0;
      present = same;
    }
    if (present || !want.columns[0][0]) continue;
    std::string name = qvm::GetField(want.name);
    switch (dbms) {
      case kMysql: d.Execute("ALTER TABLE " + Q(kMysql, owner) + "." + Q(kMysql, table) + " DROP INDEX " + Q(kMysql, name)); break;
      case kMssql: d.Execute("DROP INDEX " + QVDBQuoteTable(kMssql, owner, table) + "." + Q(kMssql, name)); break;
      case kDb2: d.Execute("DROP INDEX " + Q(kDb2, name)); break;
      default: d.Execute("DROP INDEX " + QVDBQuoteTable(kOracle, owner, table) + "." + Q(kOracle, name)); break;
    }
    std::string sql = qvdb::CreateIndexStatement(dbms, owner, table, want);
    logger.Info(0, 7, sql);
    if (!d.Alter(sql)) LOGSqlError(d.statement.c_str());
  }
  return d.alterFailure.empty() ? 0 : QV_ERR_DBWRITE;
}

// Without an impl this gives an empty string. Otherwise the text lasts until alterFailure next
// changes.
const char* IQVDBCtrl::GetAlterFailure() const { return impl_ ? impl_->alterFailure.c_str() : ""; }
