// What the account store asks of the worker that runs one database transfer
// account. The store owns each worker, creates it through the factory that the
// daemon installs, and calls it under the store's list lock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "qvaccounts/found_peer.h"
#include "qvdbclt/db_account.h"
#include "qvplus/trans_stats.h"

class IQVLogCtrl;
class IQVOnline;
class IQVTableInfo;
class QVMData;


class IDBTransferWorker {
 public:
  virtual ~IDBTransferWorker() = default;
  // Starts the worker's thread; false when it cannot (the store then drops it).
  virtual bool Start() = 0;
  // Ends the thread, waiting a bounded time; the worker is deleted afterwards.
  virtual void Stop() = 0;
  // The id of the worker's entry in the store's online registry (0 when none).
  virtual uint64_t OnlineId() const = 0;
  // Takes the speed limits now in force from the account's rules.
  virtual void RefreshSpeed() = 0;
  // Starts (true) or stops (false) the current run.
  virtual void RunControl(bool start) = 0;
  // The operator's action on one table of the run.
  virtual void TableControl(unsigned long action, unsigned long tableIndex) = 0;
  // out = {u32 n, tagTableInfo[n]} under the worker's table lock; returns the length.
  virtual unsigned long CopyTableList(QVMData* out) = 0;
};

// What a worker works with: the stored account and its day statistics (the
// worker changes the statistics under its own table lock), and the store's
// log, online registry, table statistics and found-peer callback.
struct DBWorkerContext {
  tagAccountDBTrans* account;
  tagTransDayInfo* days;  // QVP_TRANS_DAYS records, newest first
  IQVLogCtrl* log;
  IQVOnline* online;
  IQVTableInfo* tables;
  QVFoundPeer foundPeer;
};

using DBWorkerFactory = std::function<std::unique_ptr<IDBTransferWorker>(const DBWorkerContext&)>;
