// IQVDBControl: one connection to one database, described by a tagDBConnInfo.
// Three routes reach a database:
//   - ODBC, when the description's flags name a data source (any DBMS kind);
//   - the MySQL client library (MariaDB Connector/C) for MySQL;
//   - for SQL Server, Oracle and DB2 the provider connection of the Windows
//     build, which here becomes an ODBC driver connection through the driver
//     that config/settings.ini names for the DBMS ([odbc] mssql_driver,
//     oracle_driver, db2_driver).
// Every operation reconnects from the stored description when the previous one
// failed, so callers manage nothing beyond the first ConnectDBSrv. Operations
// return 1 or 0 and leave the reason in GetError; no exception leaves.
// Not thread-safe: one object per thread. Move-only: an object owns its connection.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvdbplus/db_records.h"
#include "qvdbplus/table_stru.h"
#include "qvrecords/conn_info.h"

class QVMArray;

// How IQVDBControl::JudgeRows holds a batch to a condition.
struct QVDBJudgeWay {
  bool transactional = false;  // the table keeps transactions and the write runs inside BeginWork's work
  bool stored = false;         // the rows are judged as the table holds them after the write
  std::vector<int> keyFields;  // with stored: the fields that find the stored rows again
};

// SetTableCharset: text in utf8mb4, passed as stored.
inline constexpr int QVDB_CHARSET_UTF8MB4 = 2;

class IQVDBControl {
 public:
  IQVDBControl();
  virtual ~IQVDBControl();
  IQVDBControl(IQVDBControl&& other) noexcept;
  IQVDBControl& operator=(IQVDBControl&& other) noexcept;
  IQVDBControl(const IQVDBControl&) = delete;
  IQVDBControl& operator=(const IQVDBControl&) = delete;

  // Connects with info (copied) and keeps timeout (seconds) as the command
  // time-out. mode 3 repeats the previous mode; for MySQL a non-zero mode makes
  // the connection speak UTF-8. An object already connected stays connected
  // (it still takes the new time-out and DBMS kind). 1 connected, 0 failed.
  int ConnectDBSrv(int mode, tagDBConnInfo* info, unsigned long timeout);
  int IsConnected() const;
  const char* GetError() const;
  void SetTrace(int trace);
  // 1 when the connection speaks UTF-8 (MySQL only), QVDB_CHARSET_UTF8MB4
  // while a table's text passes in utf8mb4, else 0.
  int GetCharset() const;
  // The character set a MySQL connection reads and writes a table's text in
  // from now on, across reconnects: QVDB_CHARSET_UTF8MB4 for a table with
  // utf8 or utf8mb4 columns (text passes as stored, never through GBK), 0 for
  // the description's own (an ODBC data source: its odbc.ini's). A data source
  // switches by connecting again, and only when the set changes. 0, with the
  // reason in GetError, when the connection could not switch: the next call
  // tries again, so the table's work fails rather than mangle its text.
  int SetTableCharset(int charset);
  // The last SetTableCharset's set (QVDB_CHARSET_UTF8MB4 or 0).
  int GetTableCharset() const;
  // A transaction around several calls (MySQL): the upsert's batches inside
  // it are undone to their own savepoints; EndWork commits or rolls back. A
  // failed call inside it disconnects, which undoes the whole of it. 1 when
  // the work began (autocommit off), 0 when there is none to hold it.
  int BeginWork();
  int EndWork(bool commit);
  // What the server refused at the last connect without failing it (the
  // strict mode), else empty.
  const char* GetConnectNotice() const;
  // The major version of a SQL Server (8 until one was read).
  int GetMssqlVersion() const;
  // The DBMS kind of the last ConnectDBSrv.
  int GetDBMS() const;
  // The DBMS's own error number and SQLSTATE of the last failed call (0 and ""
  // when the failure did not come from the DBMS).
  int GetNativeError() const;
  const char* GetSqlState() const;

  // Runs a statement that returns no rows; rows, when given, gets the affected
  // count. For Oracle and DB2 sql is upper-cased in place first.
  int SQLExecute(char* sql, long* rows = nullptr);

  // Runs a query into records (released first); the first row is current after
  // success. codemap: 0 text as stored, 1 UTF-16, 2 traditional Chinese in
  // UTF-16, 3 traditional Chinese in Big5 (ODBC routes only).
  int ExecQuery(char* sql, IQVDBRecords* records, unsigned long codemap);
  // Appends the first column of every row to out (8-byte signed elements), 0 for NULL.
  int ExecQueryBigint(char* sql, QVMArray* out);

  // Writes the rows of records into owner.table (MySQL: table): with key
  // columns (records.SetKeyInfo) every row is first updated under its key, then
  // the rows no update found are inserted. A row counts as written when its
  // statement reached a row, as failed when its statement failed; rows becomes
  // the written count, written1 and written2 rise by it, failed by the failures
  // (each optional). stampColumn/stampType carry binary stamps between number
  // and bytes; with gatherColumn not empty and gatherValue not 0 that column is
  // written as the constant gatherValue and matched in the update. Each row
  // that fails appends its line to errorFile (when given; created when
  // missing), and GetError then tells the first failed row's text. columns
  // belongs to the provider route of the Windows build. 0 when both passes ran
  // (rows may have failed), 1 when a statement could not be prepared (GetError
  // tells; the next operation reconnects).
  long InsertRecordSet(const char* owner, const char* table, IQVDBRecords* records, long* rows, int64_t* written1,
                       int64_t* written2, int64_t* failed, unsigned long stampType, const char* stampColumn,
                       const char* errorFile, const tagTableStru* columns, const char* gatherColumn,
                       long gatherValue);

  // Rows the next InsertRecordSet may update by key: " AND (filter)" of an
  // account's reach, appended to every statement that finds rows by key. The
  // operator's text, never a peer's. Empty: any row of the table.
  void SetUpdateReach(const std::string& andFilter);

  // Writes held to an account's reach: the places (from 0, ascending) of the
  // record set's rows that the table would hold outside filter (the
  // operator's condition, never a peer's text) once InsertRecordSet stored
  // them (same owner, table, stamp column and type; by key when the set has
  // keys; no gather column): each row as the table's columns convert, round,
  // cut and collate it, a column the rows lack at its default or, by key, at
  // the stored row's value. 1 with outside set; 0 when they cannot be judged
  // (GetError tells). Only a temporary table of the connection's own is
  // written; inside BeginWork's work the judgement belongs to it.
  //
  // way (may be null: judged before the write): where the condition reads a
  // column whose value the server sets as it stores the row (generated, a
  // default the judging table cannot copy, ON UPDATE, set by a BEFORE
  // trigger: MySQL's catalog tells), no temporary table can tell the row's
  // value. On a table that keeps transactions (way->transactional) the call
  // then judges nothing and sets way->stored: the caller stores the batch
  // inside its work, calls again (same records, way as set), and undoes the
  // write of the rows then found outside. Elsewhere 0, GetError saying why.
  int JudgeRows(const char* owner, const char* table, IQVDBRecords* records, const char* filter,
                unsigned long stampType, const char* stampColumn, std::vector<size_t>* outside,
                QVDBJudgeWay* way = nullptr);
  // 1 when the table keeps transactions (MySQL: by its engine; every other DBMS does).
  int KeepsTransactions(const char* table);

  // How a text from outside (a peer's) is written into this connection's
  // statements (QVDBTextForm, qvdbplus/sql_quote.h): quoted where the DBMS's
  // texts know no escape; on MySQL its bytes in hex, read as latin1 where the
  // connection passes GBK bytes as they stand, else as GBK. -1, with the
  // reason in GetError, when the connection's set cannot be read or is none
  // the system writes text for: such a text must not be sent at all.
  int OutsideTextForm();

  // Text replacement pairs "from|to|from|to..." applied to fetched text, the
  // last pair of the text first. Null empties the list.
  void SetTextReplace(const char* text);

 public:
  struct Impl;  // opaque; public for the file's own helpers

 private:
  // Reads a SQL Server's major version after a connect (GetMssqlVersion); always 1.
  int DBMSVersion();
  Impl* impl_;
};
