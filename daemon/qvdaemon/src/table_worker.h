// CTableWorker: the database service's background table work. Creating a
// table's stamp column and altering a large table take too long for a command,
// so handlers queue them here; one thread runs them one after the other while
// the table is marked busy (qvdbctrl/busy_tables.h), and every command for a
// busy table answers 106. Stamp-column jobs always go before alterations.
// Thread-safe: handlers queue from their connection threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/thread.h"
#include "qvdbplus/table_stru.h"
#include "qvrecords/conn_info.h"

class IQVLogCtrl;

class CTableWorker {
 public:
  // log: where the jobs record their changes (may be null); it must outlive
  // every job, including one left running by a stop that timed out.
  explicit CTableWorker(IQVLogCtrl* log);
  ~CTableWorker();  // stops
  CTableWorker(const CTableWorker&) = delete;
  CTableWorker& operator=(const CTableWorker&) = delete;

  // Copy everything and mark the table busy. False (nothing queued) when the
  // table is busy already: another session's job for it is on its way.
  bool QueueMask(const tagDBConnInfo* info, const char* table);
  bool QueueAlteration(const tagDBConnInfo* info, const char* table, uint32_t serverCount,
                       const tagTableStru* serverColumns, uint32_t clientCount, const tagTableStru* clientColumns);

  // What ended the last alteration of the table failed (the database's text),
  // forgotten as it is read; empty when it ran or none did. A failed job thus
  // reaches the client once instead of being queued again unseen.
  std::string TakeAlterFailure(const tagDBConnInfo* info, const char* table);

  bool Start();
  // Raises the stop flag and wakes the thread, without waiting.
  void RequestStop();
  // Waits at most timeoutMs for the thread; queued jobs are dropped with their
  // busy marks. A job running past the bound is left to finish on its own.
  // True when the thread ended in time.
  bool Stop(int timeoutMs = 10000);

  // Jobs waiting (tests).
  size_t Waiting();

  // The pause between jobs and when idle; a new job or a stop ends it at once.
  static constexpr int kPauseMs = 1000;

  struct State;

 private:
  std::shared_ptr<State> state_;
  qvplat::Worker worker_;
};
