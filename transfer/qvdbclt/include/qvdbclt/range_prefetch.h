// Fetches the record sets of a table's ranges on a helper thread, a bounded
// number of ranges ahead of the table thread that stores them, so that the
// peer's read and the wire overlap the local write. Record sets come back in
// the order their ranges were queued.
//
// Threads: Queue, Next, Drop and the destructor belong to one owning thread.
// The helper runs the load function only; that function must hold whatever it
// uses by shared ownership, because a helper that misses the destructor's
// bounded wait is left running on its own (together with the queues, which it
// shares).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/thread.h"
#include "qvdbclt/stamp_ranges.h"
#include "qvdbplus/db_records.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"

struct DBFetchedRange {
  DBQueuedRange range{};
  unsigned long result = 0;  // the load's result; records hold rows only when 0
  std::unique_ptr<IQVDBRecords> records;
};

class DBRangePrefetch {
 public:
  // 0 or a result code; runs on the helper thread.
  using Load = std::function<unsigned long(const tagDBReadRequest& request, IQVDBRecords* records)>;

  // At most ahead loaded record sets wait for the owner (one more may be loading).
  DBRangePrefetch(Load load, size_t ahead, int stopWaitMs = 10000);
  ~DBRangePrefetch();
  DBRangePrefetch(const DBRangePrefetch&) = delete;
  DBRangePrefetch& operator=(const DBRangePrefetch&) = delete;

  void Queue(const DBQueuedRange& range, const tagDBReadRequest& request);
  // The oldest queued range with its record set, waiting for its load; false
  // when nothing is queued or loading.
  bool Next(DBFetchedRange* out);
  // Forgets the ranges not yet handed out (a loading one is waited for and dropped).
  void Drop();
  // Ranges queued and not yet handed out by Next.
  size_t Pending() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  qvplat::Worker helper_;
  bool started_ = false;
  int stopWaitMs_;
};
