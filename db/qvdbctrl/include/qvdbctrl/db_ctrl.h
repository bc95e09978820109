// IQVDBCtrl: table control over one database connection. It describes tables
// in portable records (qvdbplus/table_stru.h) so that daemons whose databases
// are of different kinds agree on them: the columns, indexes and table list of
// a database, read from the catalog of its DBMS. Statements are built in one
// statement buffer; names are quoted for their DBMS. Results are result codes
// (qvplus/result_codes.h). Not thread-safe: one object per thread. Move-only.
#pragma once
#include <cstdint>

#include "qvdbplus/db_control.h"
#include "qvdbplus/db_records.h"
#include "qvdbplus/table_stru.h"
#include "qvrecords/conn_info.h"

class QVMData;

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

  int GetMethod() const;
  int GetDropFlag() const;
  int GetNullSafe() const;
  const char* GetOwner() const;
  IQVDBControl* Connection();

 private:
  struct Impl;
  Impl* impl_;
};
