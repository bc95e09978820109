// A database client's writes held to its account's reach: no row that an
// insert, an update by key or a replace stores may lie outside the table
// rule's condition (gather mode binds every write to the client's rows by
// itself: the gather column is written with the client's value).
//
// Each row is judged as the table will hold it (IQVDBCtrl::JudgeRows): before
// anything of the batch is stored where a table made like the target tells
// the stored values, else by the rows the table holds after the write,
// inside the transaction that stored them, whose write of the rows found
// outside is undone. Either way the rows outside are left out of the batch
// and the others stored. A batch whose rows cannot be judged (the server sets
// a value the condition reads, on a table without transactions) is refused
// whole. Private to the daemon library; used on the session's own thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvdbctrl/db_ctrl.h"

namespace qvd {

class WriteReach {
 public:
  // condition: the table rule's condition as the operator wrote it; empty
  // (no rule, no condition, gather mode): every write may go on.
  WriteReach(IQVDBCtrl& db, const char* table, std::string condition);
  WriteReach(const WriteReach&) = delete;
  WriteReach& operator=(const WriteReach&) = delete;

  // Whether there is a condition to hold the rows to.
  bool Bounds() const { return !condition_.empty(); }
  // Before anything of the batch is stored: leaves the rows outside the
  // condition out of records (their places in the stream in Refused()). The
  // words of the whole batch's refusal when its rows cannot be judged, else
  // empty. inWork: the table keeps transactions and the write runs inside
  // the connection's work, where the rows may be judged as stored.
  std::string Judge(IQVDBRecords& records, unsigned long stampType, bool inWork);
  // Whether the rows are judged as the table holds them after the write
  // (JudgeStored then, after each store of the batch).
  bool JudgesStored() const { return way_.stored; }
  // After the write: the rows of records the table now holds outside the
  // condition are left out of records (and added to Refused()); *found says
  // whether there were any, whose write the caller undoes before it stores
  // records again. The words when they cannot be read, else empty.
  std::string JudgeStored(IQVDBRecords& records, unsigned long stampType, bool* found);
  const std::vector<size_t>& Refused() const { return refused_; }
  // The words of refused rows ("N rows lie outside ..."); empty when none was.
  std::string RefusedWords(bool noneStored) const;

 private:
  IQVDBCtrl& db_;
  std::string table_;
  std::string condition_;
  std::vector<size_t> refused_;
  QVDBJudgeWay way_;
  std::vector<size_t> places_;  // the stream's place of each row left in records
  // Leaves the rows at outside (places in records) out, noting their stream places.
  void Leave(IQVDBRecords& records, std::vector<size_t> outside);
};

// The reply to a 3542: the two words (result, rows stored) or, for a client
// that reads them (list), the refused count and the places of the first
// kQVDBRefusalList refused rows after them; then words, when not empty, in
// kQVDBFailureText bytes.
std::vector<char> InsertReply(uint32_t result, uint32_t stored, const std::vector<size_t>& refused, bool list,
                              const std::string& words);

}  // namespace qvd
