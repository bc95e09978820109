// CQVDBTransWorker: runs one database transfer account against its peer
// daemon on the account's windows: a main thread that connects, logs on,
// fetches the table list and watches the run, and up to 32 table threads that
// download or upload one table at a time.
#pragma once
#include <functional>
#include <memory>

#include "qvdbclt/db_worker.h"

class DBWorkerCore;

class CQVDBTransWorker : public IDBTransferWorker {
 public:
  explicit CQVDBTransWorker(const DBWorkerContext& context);
  ~CQVDBTransWorker() override;

  bool Start() override;
  void Stop() override;
  uint64_t OnlineId() const override;
  void RefreshSpeed() override;
  void RunControl(bool start) override;
  void TableControl(unsigned long action, unsigned long tableIndex) override;
  unsigned long CopyTableList(QVMData* out) override;

  // Called on the worker's thread each time a run has decided to end, before
  // its tables are put back to idle, so that tests can order a console's
  // request against a run's end. Set it before Start; the program sets none.
  void SetRunEndHook(std::function<void()> hook);

 private:
  std::shared_ptr<DBWorkerCore> core_;
  bool stopped_ = true;
};

// The factory the daemon installs with CQVDBClient::SetWorkerFactory.
DBWorkerFactory QVDBTransWorkerFactory();
