// A database client's writes held to its account's reach: no row that an
// insert, an update by key or a replace stores may lie outside the table
// rule's condition (gather mode binds every write to the client's rows by
// itself: the gather column is written with the client's value).
//
// The rows are judged by their own values before anything of the batch is
// stored. Where the server cannot judge them so (the condition names a column
// the stream lacks, or another DBMS), the rows outside the condition are
// counted before and after the store inside one transaction; a table that
// keeps no transactions takes no such batch. Private to the daemon library;
// used on the session's own thread only.
#pragma once
#include <cstdint>
#include <string>

#include "qvdbctrl/db_ctrl.h"

namespace qvd {

class WriteReach {
 public:
  // condition: the table rule's condition as the operator wrote it; empty
  // (no rule, no condition, gather mode): every write may go on.
  WriteReach(IQVDBCtrl& db, const char* table, std::string condition);
  WriteReach(const WriteReach&) = delete;
  WriteReach& operator=(const WriteReach&) = delete;

  // Before anything of the batch is stored: the words of its refusal, or
  // empty when it may go on.
  std::string Judge(IQVDBRecords& records, unsigned long stampType);
  // Whether the store must run inside a transaction (Before and After then
  // hold it); Judge decides.
  bool Counting() const { return counting_; }
  // Inside that transaction: before the store, and after it (the refusal's
  // words when a stored row lies outside: the transaction must be undone).
  std::string Before();
  std::string After();

 private:
  IQVDBCtrl& db_;
  std::string table_;
  std::string condition_;
  bool counting_ = false;
  int64_t before_ = 0;
};

}  // namespace qvd
