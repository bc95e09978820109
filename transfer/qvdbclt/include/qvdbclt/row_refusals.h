// Rows of an upload that the peer refused because they lie outside the rows
// its account may hold: how such a row is known again, what the account's log
// names it by, and the memory that keeps an upload from sending it pass after
// pass.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qvdbplus/db_records.h"

// A row as it was read: the MD5 of its bytes, so any change of the row (a
// value, its stamp) makes another print.
using DBRowPrint = std::array<uint8_t, 16>;
DBRowPrint QVDBRowPrint(const IQVDBRecords& records);  // of the current row

// What the log names the current row by: "name=value" of each field given
// (joined by ','), each value cut to 40 characters and shown as text; utf8
// says that text fields hold UTF-8 (shown in the log's GBK).
std::string QVDBRowKeyText(const IQVDBRecords& records, const std::vector<long>& fields, bool utf8);

// Refused rows of each table of one account, by print. The rule:
// - a row is remembered when the peer named it refused; it is not sent while
//   it is remembered, and still counts as refused;
// - per table at most kPerTable rows, per account at most kPerAccount: a
//   refusal beyond them is not remembered, and its row is sent again next
//   pass (as if there were no memory);
// - a row not met again during a whole pass of its table (changed, deleted, or
//   the peer took the table as it is) is forgotten at the pass's end;
// - a row is offered to the peer again at each new run of the account, so
//   that a condition the peer's operator widened is found at the next run;
//   refused again, it is remembered again for that run.
// The peer names what is refused, so its cheapest way to fill the memory is
// to refuse everything: that costs it the bound, and the rows it would not
// store. The memory lives with the account's worker. Thread-safe.
class DBRefusedRows {
 public:
  static constexpr size_t kPerTable = 10000;
  static constexpr size_t kPerAccount = 100000;

  // A run of the account starts: every row remembered is offered again.
  void NewRun();
  // A pass of the table starts: none of its rows is met yet.
  void BeginPass(const std::string& table);
  // Whether any row of the table is remembered.
  bool Holds(const std::string& table) const;
  // The row is remembered and not yet to be offered again: it is met.
  bool Known(const std::string& table, const DBRowPrint& print);
  // Remembers a refused row; false when a bound is reached.
  bool Remember(const std::string& table, const DBRowPrint& print);
  // A whole pass of the table ended: rows it did not meet are forgotten.
  void EndPass(const std::string& table);
  size_t Count(const std::string& table) const;
  size_t Total() const;

 private:
  struct Entry {
    uint64_t pass;  // the pass that last met it
    uint64_t run;   // the run that learned it
  };
  struct Table {
    std::map<DBRowPrint, Entry> rows;
    uint64_t pass = 1;
  };
  static std::string Key(const std::string& table);
  mutable std::mutex lock_;
  std::map<std::string, Table> tables_;
  size_t total_ = 0;
  uint64_t run_ = 1;
};

// Refused rows of one table pass as a log line names them: their count and
// the key texts of the first of them (as many as a line holds).
class DBRefusalNote {
 public:
  static constexpr size_t kKeysKept = 64;
  void Clear() { *this = DBRefusalNote(); }
  void Add(uint64_t count) { count_ += count; }
  void Named(std::string key);
  // Counts the other note's rows too, and names its keys after these.
  void Merge(const DBRefusalNote& other);
  uint64_t Count() const { return count_; }
  // The keys joined by "; " within limit bytes, then "and N more" for the
  // rows counted and not named.
  std::string KeysText(size_t limit) const;

 private:
  uint64_t count_ = 0;
  std::vector<std::string> keys_;
};

// The account's log lines of a table pass (at most kQVDBRefusalLine
// characters, the keys cut to fit): rows the peer refused now, and rows known
// refused and left out of the batches.
inline constexpr size_t kQVDBRefusalLine = 251;
std::string QVDBRefusedLine(const std::string& table, const DBRefusalNote& refused);
std::string QVDBKnownRefusedLine(const std::string& table, const DBRefusalNote& known);
// What the table and the account show after such a pass (at most 255
// characters): every refused row of it counted, keys of the first named.
std::string QVDBRefusalWarning(const std::string& table, const DBRefusalNote& refused, const DBRefusalNote& known);
