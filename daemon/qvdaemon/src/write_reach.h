// A database client's writes held to its account's reach: no row that an
// insert, an update by key or a replace stores may lie outside the table
// rule's condition (gather mode binds every write to the client's rows by
// itself: the gather column is written with the client's value).
//
// Each row is judged as the table will hold it (IQVDBCtrl::JudgeRows), before
// anything of the batch is stored and, where the table keeps transactions,
// inside the transaction that stores it; the rows outside are left out of the
// batch and the others stored. A batch whose rows cannot be judged is refused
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
  // words of the whole batch's refusal when its rows cannot be judged, else empty.
  std::string Judge(IQVDBRecords& records, unsigned long stampType);
  const std::vector<size_t>& Refused() const { return refused_; }
  // The words of refused rows ("N rows lie outside ..."); empty when none was.
  std::string RefusedWords(bool noneStored) const;

 private:
  IQVDBCtrl& db_;
  std::string table_;
  std::string condition_;
  std::vector<size_t> refused_;
};

// The reply to a 3542: the two words (result, rows stored) or, for a client
// that reads them (list), the refused count and the places of the first
// kQVDBRefusalList refused rows after them; then words, when not empty, in
// kQVDBFailureText bytes.
std::vector<char> InsertReply(uint32_t result, uint32_t stored, const std::vector<size_t>& refused, bool list,
                              const std::string& words);

}  // namespace qvd
