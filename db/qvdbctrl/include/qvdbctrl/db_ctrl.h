// IQVDBCtrl: table control over one database connection. It describes tables
// in portable records (qvdbplus/table_stru.h) so that daemons whose databases
// are of different kinds agree on them: the columns, indexes and table list of
// a database, read from the catalog of its DBMS. Statements are built in one
// statement buffer; names are quoted for their DBMS. Results are result codes
// (qvplus/result_codes.h). Not thread-safe: one object per thread. Move-only.
#pragma once
#include <cstdint>
#include <vector>

#include "qvdbplus/db_control.h"
#include "qvdbplus/db_records.h"
#include "qvdbplus/table_stru.h"
#include "qvrecords/conn_info.h"

class QVMData;
class IQVLogCtrl;

// The display text of a stamp into buf (at least 24 bytes): "%08X" of the low
// 32 bits for type codes 11, 12 and 34, else decimal. Returns buf.
char* QVDBGetStampInfo(char* buf, long type, int64_t value);

// A structure as its reader sends it: a description that asks for UTF-8
// (charset 1) reads text as GBK, so no column of it claims UTF-8 on the wire.
void QVDBMarkTextAsRead(const tagDBConnInfo& info, unsigned long count, tagTableStru* columns);
// Takes the UTF-8 mark off column records: for a peer that does not read it
// (its text travels as GBK bytes).
void QVDBClearTextMarks(unsigned long count, tagTableStru* columns);

class IQVDBCtrl {
 public:
  IQVDBCtrl();
  ~IQVDBCtrl();
  IQVDBCtrl(IQVDBCtrl&& other) noexcept;
  IQVDBCtrl& operator=(IQVDBCtrl&& other) noexcept;
  IQVDBCtrl(const IQVDBCtrl&) = delete;
  IQVDBCtrl& operator=(const IQVDBCtrl&) = delete;

  // Takes over the description's owner (filled in the caller's record when
  // empty: "dbo" for SQL Server, else the user), method, drop and null-stamp
  // flags, DBMS kind, code map and client id, then connects. 1 when connected.
  int ConnToServer(int mode, tagDBConnInfo* info, unsigned long timeout);
  // The connection reads and writes text in a character set that holds the
  // columns of a structure: utf8mb4 when one of them is utf8 or utf8mb4
  // (QVDB_COL_UTF8), else the description's. The reading side passes its own
  // table's columns, the writing side the reader's. 0 when it could not switch.
  int UseCharsetOf(unsigned long count, const tagTableStru* columns);
  // The method and drop flags become 1, or 0 when flags bit 2 is set or text is not empty.
  void SetMethod(tagDBConnInfo* info, const char* text);

  void SetTrace(int trace);
  int ExecQuery(char* sql, IQVDBRecords* records, unsigned long codemap);
  int SQLExecute(char* sql, long* rows = nullptr);
  const char* GetError() const;
  void SetTextReplace(const char* text);

  // Rows of the table that the stamp operations prepared last (the named table
  // until one was prepared); 0 when the query fails.
  unsigned long GetCount(const char* table);
  // The columns of a table into columns (2048 records). An empty stamp column
  // means "qordbmask". 0, 103, 402, 404 (no such table) or 405 (no stamp column;
  // the records are filled all the same).
  unsigned long GetTableStru(const char* table, const char* stampColumn, unsigned long& count, tagTableStru* columns);
  // At most 8 indexes (8 records), primary keys excluded. 0 or 402.
  unsigned long GetIndex(const char* table, unsigned long& count, tagTableIndex* indexes);
  // The tables and views of the description's database or owner. 0 or 402.
  unsigned long GetTableList(tagDBConnInfo* info, QVMData* out);

  // The column list of the stamp operations ("name|name" keeps the named
  // columns; ",name" fields make the key). The text must outlive its use; null: none.
  void SetColumnList(const char* list);

  // ---- Stamp column and stamp ranges. Every stamp is a signed 64-bit number
  // (binary stamps read big-endian, date stamps in seconds); type is the stamp
  // column's portable type code.

  // The condition of the stamp statements: "AND (filter)" (useAnd) or "WHERE
  // (filter)", or none for an empty filter. The filter is the operator's SQL
  // text and goes in as it is: never a peer's. columns: as SetColumnList, when not empty.
  void SetCondition(const char* filter, int useAnd, const char* columns);
  // The condition becomes "AND <column>=<client id of the description>", the column quoted.
  void SetGatherCondition(const char* column);
  const char* GetCondition() const;

  // Structure, indexes and fingerprint of the whole table. 0, 402, 405 (no stamp
  // column), or the result of the structure or index read.
  unsigned long CHKTable(const char* table, const char* stampColumn, tagTableCheck* check);
  // Fingerprint of [from, to]. rows on entry: a row limit (0 none); on return the
  // row count; to: the largest stamp found; sum and squares the two sums.
  // condition, when not empty, replaces the held one. 0 or 402.
  unsigned long GetRecordInfo(const char* table, const char* stampColumn, unsigned long type, unsigned long& rows,
                              int64_t from, int64_t& to, int64_t& sum, int64_t& squares, const char* condition);
  // The stamps of a range run-length coded: 4 zero bytes, u32 n, n x {i64 stamp,
  // u32 further equal stamps}; with delta each later stamp as the gap to the
  // previous one less 1. 0, 101 or 402.
  unsigned long GetTMStampInfo(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                               int64_t to, QVMData* out, int delta);
  // The stamps of a range one by one in a block from QVMAlloc (QVMFree it); none when count is 0.
  unsigned long GetTMStamp(const char* table, const char* stampColumn, unsigned long type, int64_t from, int64_t to,
                           long& count, int64_t*& stamps);
  // Appends to firsts/lasts (256 entries each, count already held) blocks of
  // blockRows distinct stamps of the range's first blockRows x 256 stamps.
  unsigned long GetTMStampRange(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                                int64_t to, unsigned long blockRows, unsigned long& count, int64_t* firsts,
                                int64_t* lasts);
  // Rows deleted inside [from, to], or outside it; -1 when a statement failed
  // (GetError tells why until the next operation).
  long DeleteByStamp(const char* table, const char* stampColumn, unsigned long type, int64_t from, int64_t to,
                     int outside, const char* condition);
  // Rows whose stamp is NULL deleted; -1 as DeleteByStamp.
  long DeleteNullStamp(const char* table, const char* stampColumn);
  // The rows of a range (to <= from: the rows whose stamp is from). 0 or 402.
  unsigned long ReadRecordSet(const char* table, const char* stampColumn, unsigned long type, int64_t from,
                              int64_t to, IQVDBRecords& records, const char* index);
  // Adds the stamp column ("qordbmask" when empty) and its index to a table
  // that has no stamp. 1 only when adding the column failed.
  int CreateMask(const char* table, const char* stampColumn, IQVLogCtrl* log, const char* who, unsigned int id);

  // Upsert of a record set into table with the object's owner and last stamp column.
  int InsertRecordSet(const char* table, IQVDBRecords& records, long* rows, int64_t* written1, int64_t* written2,
                      int64_t* failed, unsigned long stampType, const char* errorFile, const tagTableStru* columns,
                      const char* gatherColumn, long gatherValue);

  // Writes held to an account's reach: the places of the rows of records
  // that the table would hold outside filter once InsertRecordSet stored them
  // (IQVDBControl::JudgeRows).
  int JudgeRows(const char* table, IQVDBRecords& records, unsigned long stampType, const char* filter,
                std::vector<size_t>* outside, QVDBJudgeWay* way = nullptr);

  // ---- Table creation and alteration. Every change is logged through log
  // (may be null) with who and id.

  // Creates a table that does not exist (never drops one that does), on a
  // connection in the set of the text it is made for. 1 created. keepNotNull:
  // a column that is not nullable is made NOT NULL also outside the key (only
  // for a peer whose rows tell an empty text from NULL), else only key
  // columns are.
  int CreateTable(const char* table, unsigned long count, const tagTableStru* columns, unsigned long indexCount,
                  const tagTableIndex* indexes, IQVLogCtrl* log, const char* who, unsigned int id,
                  bool keepNotNull = true);
  // 0 (and drop flag 0) when, with the method flag 0 and remote keys, a local column lacks a remote one; else 1.
  long CheckTableStruct(unsigned long localCount, const tagTableStru* local, unsigned long remoteCount,
                        const tagTableStru* remote);
  int ModifyNeed(unsigned long localCount, const tagTableStru* local, unsigned long remoteCount,
                 const tagTableStru* remote);
  // Changes, adds and (with the drop flag) drops columns and rebuilds the
  // primary key to match remote; the number of columns touched. A statement
  // that fails does not stop the others; GetAlterFailure then tells the first.
  long ModifyTable(const char* table, unsigned long localCount, const tagTableStru* local, unsigned long remoteCount,
                   const tagTableStru* remote, IQVLogCtrl* log, const char* who, unsigned int id);
  // Creates the wanted indexes that the table lacks. 0, or 403 when a
  // statement failed (GetAlterFailure tells the first).
  unsigned long ModifyIndex(const char* table, unsigned long count, const tagTableIndex* indexes, IQVLogCtrl* log,
                            const char* who, unsigned int id);
  // The database's text of the first statement that failed in the last
  // ModifyTable or ModifyIndex; empty when each of them ran.
  const char* GetAlterFailure() const;

  int GetMethod() const;
  int GetDropFlag() const;
  int GetNullSafe() const;
  const char* GetOwner() const;
  IQVDBControl* Connection();

 private:
  struct Impl;
  Impl* impl_;
};
