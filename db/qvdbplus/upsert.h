// The record-set upsert: the statements of each DBMS and the two passes over
// the rows. Internal to qvdbplus; IQVDBControl::InsertRecordSet is its face.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "param_statement.h"
#include "qvdbplus/db_records.h"
#include "qvdbplus/table_stru.h"
#include "route_common.h"

namespace qvdb {

struct UpsertTarget {
  int dbms = 1;
  std::string owner;
  std::string table;
  std::string stampColumn;
  unsigned long stampType = 0;
  std::string gatherColumn;  // with gatherValue not 0: written as a constant
  long gatherValue = 0;
  std::string reach;  // " AND (filter)": rows beyond it are never found by key
  int charset = 0;  // 1: the connection speaks UTF-8
};

// Which record-set fields go into the statements and how each is bound.
struct UpsertPlan {
  std::vector<int> setFields;  // every field but the gather column, in order
  std::vector<int> keyFields;
  bool gathering = false;
};
UpsertPlan PlanUpsert(const UpsertTarget& target, const IQVDBRecords& records);

// The statement texts (Oracle and DB2 upper-cased by the route).
std::string UpdateStatement(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan);
// rows value lists (MySQL): one statement stores many rows.
std::string InsertStatement(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                            size_t rows = 1);
// rows value lists (MySQL) that insert each row or, when its key is there,
// update that row with every value as the update does.
std::string UpsertManyStatement(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                                size_t rows);
// 1 (MySQL) when the table's one unique index is on exactly the key's integer
// columns and nothing else acts on a write (no trigger, foreign key or
// auto-increment column): there an upsert statement stores and counts each row
// exactly as the update and, for a row not found, the insert would.
std::string KeyedTableStatement(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan);
// How many rows the update's condition finds for each of rows key sets: one
// "SELECT i,COUNT(*) ... WHERE <the update's condition>" per set, joined by UNION ALL.
std::string FoundRowsStatement(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                               size_t rows);
// Whether the update's condition finds any row for rows key sets: one
// "SELECT 0,COUNT(*) ... WHERE (<condition of set 1>) OR ..." over all of them.
std::string AnyFoundStatement(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                              size_t rows);

// How a field's values are bound: its bind kind and largest size.
ParamSpec BindFor(const UpsertTarget& target, const tagFieldInfo& field);

// The current row's values of fields as the statements bind them (specs: each
// field's BindFor). Conversions go into scratch, one string per value, kept
// until the values are used.
void CollectValues(const UpsertTarget& target, const IQVDBRecords& records, const std::vector<int>& fields,
                   const ParamSpec* specs, std::string* scratch, ParamValue* out);

// 1 (MySQL) when the table's engine keeps transactions.
std::string TransactionsStatement(const std::string& table);
// The savepoint a batch inside a longer transaction is undone to, in the
// DBMS's words: set it (set), or roll back to it.
std::string SavepointText(int dbms, bool set);

struct UpsertCounters {
  long* rows = nullptr;
  int64_t* written1 = nullptr;
  int64_t* written2 = nullptr;
  int64_t* failed = nullptr;
};

// Rows that failed: a line each in the error file (when a path is given) and
// the database's text of the first of them.
struct UpsertFailures {
  std::string errorFile;
  std::string firstText;
};

// The error-file line of the current row: its stamp value and every date
// before 1900, then " => duplicate key" or " ==> 0x%08X" with the native
// code, and CR LF; empty when the row gave nothing to name it by.
std::string ErrorFileLine(const UpsertTarget& target, const IQVDBRecords& records, const DbError& error);

// Both passes, in batches of rows; a batch that fails is undone (or, on a table
// that keeps no transactions, the value lists the server says it stored are
// counted) and its other rows run one by one, so that every row is counted as
// the row-by-row passes count it. 0 when they ran (rows may have failed; they
// are counted and, with failures given, named), 1 when a statement could not
// be prepared (error holds why).
long RunUpsert(const UpsertTarget& target, IQVDBRecords& records, UpsertConnection& connection,
               const UpsertCounters& counters, DbError* error, UpsertFailures* failures = nullptr);

}  // namespace qvdb
