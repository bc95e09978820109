// Writes held to an account's reach (its table rule's condition, the
// operator's SQL text): each row is judged as the table will hold it. The
// batch's rows go into a temporary table made like the target (its column
// types, lengths, character sets and collations), bound exactly as the upsert
// binds them, so the server converts, rounds and cuts them as it will for the
// target; columns the rows lack keep the temporary table's defaults (insert)
// or take the stored row's values (by key). The condition then reads the
// temporary table under the target's name. Internal to qvdbplus.
#pragma once
#include <string>
#include <vector>

#include "qvdbplus/db_records.h"
#include "upsert.h"

namespace qvdb {

struct JudgeStatements {
  // A leftover's drop (may fail; empty where the make replaces it), then the make.
  std::string leftover;
  std::string make;
  // A make in memory, tried first where the DBMS has one (MySQL). A table it
  // cannot hold (BLOB/TEXT columns, or more rows than the server lets a table
  // in memory take) makes it fail or take fewer rows than sent: the rows are
  // then put in the table of the make above instead.
  std::string makeInMemory;
  // The insert: head, then rows value lists of one row each, comma-joined.
  // A DBMS without lists of many rows gets one list a statement.
  std::string insertHead;
  std::string valueList;
  bool manyLists = false;
  // By key: the stored rows' values of the columns the rows lack (empty when
  // none lacks or the rows are not stored by key).
  std::string fill;
  // The places (from 0, ascending) of the rows the condition does not take
  // (false or NULL).
  std::string outside;
  std::string drop;
  // Where the table is kept for the next judgement on the connection (MySQL):
  // a query of one value a row that reads the definition of each column the
  // make copies (the same rows: the same table made), and the statement that
  // empties it. Empty: the table is made for each judgement and dropped.
  std::string shape;
  std::string empty;
};

// lacking: the target's columns that the record set does not write, for the
// fill of a by-key store (none: no fill).
JudgeStatements JudgeStatementsFor(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                                   const std::string& filter, const std::vector<std::string>& lacking);

// The target's column names (MySQL).
std::string ColumnNamesStatement(const UpsertTarget& target);

}  // namespace qvdb
