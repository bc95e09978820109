// CQVFLTransWorker: the worker that runs one file transfer account. Its thread
// waits for a due transfer window (or an operator start), connects and logs on
// through the account's endpoint and mirrors the tree below the start path in
// the account's direction, then waits for the next window.
//
// The thread works on a copy of the account taken at start. Everything of the
// store (record, day statistics, log, online registry, access-count trees) it
// reaches only while its stop has not begun, and the record and statistics only
// under the store's list lock, which it never waits for once a stop has begun:
// the store stops workers while holding that lock. A thread that misses the
// stop's bounded wait is left running on state it owns, and touches nothing of
// the store again.
#pragma once
#include <functional>
#include <memory>

#include "platform/thread.h"
#include "qvflclt/fl_worker.h"

struct FLWorkerState;

class CQVFLTransWorker : public IFLTransferWorker {
 public:
  explicit CQVFLTransWorker(const FLWorkerContext& context);
  ~CQVFLTransWorker() override;

  bool Start() override;
  void Stop() override;
  uint64_t OnlineId() const override;
  void SetSpeed(unsigned long downSpeed, unsigned long upSpeed) override;
  void RunControl(bool start) override;

  // Where the thread calls the run hook: it looked whether a run is due and
  // one is (kRunDue) or none is (kNoRunDue); a run's passes are over and its
  // end is not yet decided (kPassesOver).
  enum class RunPoint { kRunDue, kNoRunDue, kPassesOver };
  // Called on the worker's thread at each RunPoint, so that tests can order a
  // console's request against a run and see what the thread decided after
  // it. Set it before Start; the program sets none.
  void SetRunHook(std::function<void(RunPoint)> hook);

 private:
  std::shared_ptr<FLWorkerState> state_;  // shared with the thread, which may outlive the worker
  qvplat::Worker thread_;
};

// The factory that the daemon installs in its file transfer client.
FLWorkerFactory QVFLTransWorkerFactory();
