// Reads of the local table (a range's fingerprint, its stamp list) run on a
// second connection by a helper thread, so that an upload table thread can
// talk to the peer meanwhile: the comparison's local half then costs no
// waiting. Reads run one at a time in the order they were queued.
//
// Threads: every call belongs to the one owning table thread. The helper holds
// the connection and the queue by shared ownership: one that misses the
// destructor's bounded wait (a long statement) finishes on its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "qvdbclt/peer_replies.h"
#include "qvrecords/conn_info.h"

// A range's fingerprint: row count, largest stamp and the two stamp sums.
struct DBRangePrint {
  unsigned long rows = 0;
  int64_t max = 0;
  int64_t sum = 0;
  int64_t squares = 0;
  bool operator==(const DBRangePrint& o) const {
    return rows == o.rows && max == o.max && sum == o.sum && squares == o.squares;
  }
};

// What a read asks: the table and its stamp column, and a range.
struct DBLocalAsk {
  std::string table;
  std::string stampColumn;
  unsigned long stampType = 0;
  int64_t from = 0;
  int64_t to = 0;          // the range's end (a fingerprint's bound)
  unsigned long rows = 0;  // a fingerprint's row limit
  bool operator==(const DBLocalAsk& o) const {
    return table == o.table && stampColumn == o.stampColumn && stampType == o.stampType && from == o.from &&
           to == o.to && rows == o.rows;
  }
};

class DBLocalReads {
 public:
  struct Read;
  using Ticket = std::shared_ptr<Read>;

  explicit DBLocalReads(const tagDBConnInfo& info, int stopWaitMs = 10000);
  ~DBLocalReads();
  DBLocalReads(const DBLocalReads&) = delete;
  DBLocalReads& operator=(const DBLocalReads&) = delete;

  // Queues the fingerprint of the first ask.rows rows of [ask.from, ask.to] (0: no limit).
  Ticket QueuePrint(const DBLocalAsk& ask);
  // Queues the stamp list of [ask.from, ask.to].
  Ticket QueueStamps(const DBLocalAsk& ask);
  // What a ticket asked.
  static const DBLocalAsk& Asked(const Ticket& ticket);
  // Waits for a read: 0, or its failure's code with the database's text in error.
  unsigned long TakePrint(const Ticket& ticket, DBRangePrint* out, std::string* error);
  unsigned long TakeStamps(const Ticket& ticket, std::vector<DBStampCount>* out, std::string* error);
  // Forgets a read that is no longer wanted, unless it has started.
  void Forget(const Ticket& ticket);
  // Forgets the reads not yet started (one under way still ends first).
  void Drop();

 private:
  Ticket Queue(const DBLocalAsk& ask, bool stamps);
  void Await(const Ticket& ticket);
  struct Shared;
  std::shared_ptr<Shared> shared_;
  qvplat::Worker helper_;
  bool started_ = false;
  int stopWaitMs_;
};
