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
// judgements: a row each, its name, a hash of all the make copies of its
// definition (the same rows: the same table made), then what the catalog
// tells of the value the server stores in it (JudgeColumn's fields, in that
// order, the database's name, and how many triggers run before a row is
// written: JudgeTriggersStatement asks only where there are). Elsewhere: a
// query that finds no row,
// whose fields name them.
std::string JudgeColumnsStatement(const UpsertTarget& target);

// One row: for each of columns, 1 when the text of a trigger that runs before
// a row of the target is written names it as a word (MySQL), so that the
// trigger may set it; a name the words cannot vouch for, when any such
// trigger is there.
std::string JudgeTriggersStatement(const UpsertTarget& target, const std::vector<std::string>& columns);

// What the catalog tells of a column's stored value (MySQL).
struct JudgeColumn {
  std::string name;
  // Generated, ON UPDATE, or named in a BEFORE trigger of the table: the
  // server may store another value than the one written.
  bool serverSets = false;
  std::string defaultText;  // COLUMN_DEFAULT as the catalog shows it
  bool primary = false;     // a column of the key the catalog names the table's own
};

// A default the judging table's make keeps as it is: none, NULL, a quoted
// literal or a number. Another (an expression, CURRENT_TIMESTAMP) is lost in
// the copy, so only the target itself can tell a row's value.
bool DefaultIsConstant(const std::string& text);

// How the rows of a batch are held to a condition on this table.
struct JudgeWay {
  enum Route { kBefore, kStored, kCannot } route = kBefore;
  std::vector<int> keyFields;  // kStored: the fields the stored rows are found again by
  std::string why;             // kStored, kCannot: the column the server sets
};
// kBefore when every column the condition reads takes the value written (as
// the column converts it) or a constant default: the judging table holds each
// row as the target will. Otherwise the stored rows must be read: kStored
// where the table keeps transactions (the write is undone for the rows found
// outside) and the rows carry a key that finds them again, kCannot elsewhere.
JudgeWay JudgeWayFor(const IQVDBRecords& records, const UpsertPlan& plan,
                     const std::string& filter, const std::vector<JudgeColumn>& columns, bool transactional);

// Reads the stored rows of the batch back by key after the write: a
// temporary table of the places and keys, joined to the target, where the
// condition reads the target's own columns under its own name.
JudgeStatements StoredJudgeStatementsFor(const UpsertTarget& target, const IQVDBRecords& records,
                                         const std::vector<int>& keyFields, const std::string& filter);

// The condition as it reads the judging table, which stands under the
// table's name alone: a column named under the database or owner too
// (`db`.`t`.`col`, [dbo].[t].[col]), as the target's own reads bind it, loses
// that first part when it names schema (without case) and the table. Quoted
// texts are left as they are; any other name stays as written.
std::string ConditionOnTheJudgingTable(int dbms, const std::string& filter, const std::string& schema,
                                       const std::string& table);

// columns: the target's columns, in order.
// schema: the database (MySQL) or owner the target stands under.
JudgeStatements JudgeStatementsFor(const UpsertTarget& target, const IQVDBRecords& records, const UpsertPlan& plan,
                                   const std::string& filter, const std::vector<std::string>& columns,
                                   const std::string& schema = std::string());

// The columns (of columns, in order) that filter may read: each whose name
// stands in its text as a word of its own, letters compared without case, and
// each whose name such a match cannot vouch for (bytes outside ASCII, quote
// characters). A name missed would make the judgement fail, never pass: the
// match leans to taking too many. None named: every column.
std::vector<std::string> ColumnsTheConditionReads(const std::string& filter, const std::vector<std::string>& columns);

}  // namespace qvdb
