// Writes held to an account's reach (its table rule's condition, the
// operator's SQL text): each row is judged as the table will hold it. The
// batch's rows go into a temporary table made like the target (its column
// types, lengths, character sets and collations), bound exactly as the upsert
// binds them, so the server converts, rounds and cuts them as it will for the
// target; columns the rows lack keep the temporary table's defaults (insert)
// or take the stored row's values (by key). The condition then reads the
// temporary table under the target's name. Only the columns the condition
// reads go into it (and the key, to take stored values by): the others cannot
// change what it answers, and leaving them out spares most of the binding.
// Internal to qvdbplus.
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
  // The record fields bound after the place, in that order.
  std::vector<int> fields;
  // By key: the stored rows' values of the columns the rows lack (empty when
  // none lacks or the rows are not stored by key).
  std::string fill;
  // The places (from 0, ascending) of the rows the condition does not take
  // (false or NULL).
  std::string outside;
  std::string drop;
  // Where the table is kept for the next judgement on the connection (MySQL),
  // the statement that empties it. Empty: the table is made for each
  // judgement and dropped.
  std::string empty;
};

// The target's columns, in order. MySQL, where the table is kept between
// judgements: a row each, its name and a hash of all the make copies of its
// definition (the same rows: the same table made). Elsewhere: a query that
// finds no row, whose fields name them.
std::string JudgeColumnsStatement(const UpsertTarget& target);

// columns: the target's columns, in order.
JudgeStatements JudgeStatementsFor(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                                   const std::string& filter, const std::vector<std::string>& columns);

// The columns (of columns, in order) that filter may read: each whose name
// stands in its text as a word of its own, letters compared without case, and
// each whose name such a match cannot vouch for (bytes outside ASCII, quote
// characters). A name missed would make the judgement fail, never pass: the
// match leans to taking too many. None named: every column.
std::vector<std::string> ColumnsTheConditionReads(const std::string& filter, const std::vector<std::string>& columns);

}  // namespace qvdb
