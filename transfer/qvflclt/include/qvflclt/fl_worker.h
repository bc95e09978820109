// What the account store asks of the worker that runs one file transfer
// account. The store owns each worker, creates it through the factory that the
// daemon installs, and calls it under the store's list lock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "qvaccounts/found_peer.h"
#include "qvflclt/fl_account.h"
#include "qvplus/trans_stats.h"

class IQVLogCtrl;
class IQVOnline;
class QVPFileInfo;

class IFLTransferWorker {
 public:
  virtual ~IFLTransferWorker() = default;
  // Starts the worker's thread; false when it cannot (the store then drops it).
  virtual bool Start() = 0;
  // Ends the thread, waiting a bounded time; the worker is deleted afterwards.
  virtual void Stop() = 0;
  virtual uint64_t OnlineId() const = 0;
  // The limits now in force (K/s, 0 = none), for the worker's endpoint when it has one.
  virtual void SetSpeed(unsigned long downSpeed, unsigned long upSpeed) = 0;
  // Starts (true) or stops (false) the current run.
  virtual void RunControl(bool start) = 0;
};

// What a worker works with: the stored account, its day statistics, the
// store's log and online registry, both access-count trees (every transferred
// file is counted in both) and the found-peer callback.
struct FLWorkerContext {
  tagAccountFLTrans* account;
  tagTransDayInfo* days;
  IQVLogCtrl* log;
  IQVOnline* online;
  QVPFileInfo* today;
  QVPFileInfo* year;
  QVFoundPeer foundPeer;
  // The store's list lock, which guards account and days. The store holds it
  // while it starts or stops a worker.
  std::mutex* lock;
};

using FLWorkerFactory = std::function<std::unique_ptr<IFLTransferWorker>(const FLWorkerContext&)>;
