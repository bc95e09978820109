/*
 * Runs stamp-column (mask) and alteration jobs on one background thread. The queue calls copy each
 * request into a heap job, mark the table busy, push it under State::lock and wake the thread.
 * Loop takes masks before alterations and opens a fresh connection per job, then clears the busy
 * mark. An alteration's failure text is kept under a lowercased server/database/table key until
 * TakeAlterFailure reads it once.
 */
#include "table_worker.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "qvdbctrl/busy_tables.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/fields.h"

namespace {

// Timeouts passed to ConnToServer; an alteration gets six times a mask's.
constexpr unsigned long kMaskTimeout = 6000;
constexpr unsigned long kAlterTimeout = 36000;
constexpr unsigned int kWorkerId = 0;
const char* const kWho = "tableworker";

struct MaskJob {
  tagDBConnInfo info;
  char table[64];
};

struct AlterJob {
  tagDBConnInfo info;
  char table[64];
  uint32_t serverCount;
  uint32_t clientCount;
  tagTableStru server[kQVDBMaxColumns];
  tagTableStru client[kQVDBMaxColumns];
};

// A table of a database, for remembering what happened to it.
std::string TableKey(const tagDBConnInfo& info, const char* table) {
  // The separators keep server "ab" with database "c" apart from "a" with "bc". Lowercasing makes
  // differently cased names one key.
  std::string key = qvm::GetField(info.server) + '\n' + qvm::GetField(info.database) + '\n' + table;
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

// Shared between the CTableWorker and its thread's lambda, so it lives until both let go.
struct CTableWorker::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<MaskJob>> masks;
  std::deque<std::unique_ptr<AlterJob>> alterations;
  IQVLogCtrl* log = nullptr;
  std::atomic<bool> stop{false};
  // Holds one entry per table whose last alteration reported failure text; it is erased when a
  // later run reports none.
  std::map<std::string, std::string> alterFailures;  // under lock

  // Drops every waiting job and its busy mark; the lock must be held.
  void DropAllLocked() {
    // Clearing the marks lets later queue calls for these tables succeed instead of being refused
    // as busy.
    for (auto& job : masks) QVDBResetBusy(&job->info, job->table);
    for (auto& job : alterations) QVDBResetBusy(&job->info, job->table);
    masks.clear();
    alterations.clear();
  }

  // Waits up to the pause or until a job arrives or a stop is asked for.
  void Pause(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait_for(hold, std::chrono::milliseconds(kPauseMs), [&] { return stop.load(); });
  }

  void RunMask(MaskJob& job) {
    IQVDBCtrl db;
    // A failed connection skips the job silently; the busy mark is still cleared below.
    if (db.ConnToServer(0, &job.info, kMaskTimeout)) db.CreateMask(job.table, job.info.stampColumn, log, kWho, kWorkerId);
    QVDBResetBusy(&job.info, job.table);
  }

  void RunAlteration(AlterJob& job) {
    IQVDBCtrl db;
    std::string failure;
    if (db.ConnToServer(0, &job.info, kAlterTimeout)) {
      db.ModifyTable(job.table, job.serverCount, job.server, job.clientCount, job.client, log, kWho, kWorkerId);
      // Stays empty when the connection fails, so that case also erases any earlier failure for
      // the table.
      failure = db.GetAlterFailure();
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      if (failure.empty())
        alterFailures.erase(TableKey(job.info, job.table));
      else
        alterFailures[TableKey(job.info, job.table)] = failure;
    }
    // The failure is stored before the mark clears, so anyone who sees the table free can already
    // take it.
    QVDBResetBusy(&job.info, job.table);
  }

  void Loop(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      std::unique_ptr<MaskJob> mask;
      std::unique_ptr<AlterJob> alter;
      {
        std::lock_guard<std::mutex> hold(lock);
        // A waiting mask goes ahead of any waiting alteration, but it never interrupts one that is
        // running.
        if (!masks.empty()) {
          mask = std::move(masks.front());
          masks.pop_front();
        } else if (!alterations.empty()) {
          alter = std::move(alterations.front());
          alterations.pop_front();
        }
      }
      if (mask) {
        RunMask(*mask);
        // Only mask jobs are followed by a pause; alterations run back to back.
        Pause(stop);
      } else if (alter) {
        RunAlteration(*alter);
      } else {
        // The idle wait ends at once on a stop or a new job, otherwise after kPauseMs to check
        // again.
        std::unique_lock<std::mutex> hold(lock);
        wake.wait_for(hold, std::chrono::milliseconds(kPauseMs),
                      [&] { return stop.load() || !masks.empty() || !alterations.empty(); });
      }
    }
    // Queued jobs the loop never reached are dropped here so their tables do not stay busy.
    std::lock_guard<std::mutex> hold(lock);
    DropAllLocked();
  }
};

CTableWorker::CTableWorker(IQVLogCtrl* log) : state_(std::make_shared<State>()) { state_->log = log; }

CTableWorker::~CTableWorker() { Stop(); }

bool CTableWorker::QueueMask(const tagDBConnInfo* info, const char* table) {
  auto job = std::make_unique<MaskJob>();
  job->info = *info;
  qvm::SetField(job->table, table);
  // Any result other than 1 means the table is already busy; the job is freed and nothing is
  // queued.
  if (QVDBSetBusy(&job->info, job->table) != 1) return false;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->masks.push_back(std::move(job));
  }
  state_->wake.notify_all();
  return true;
}

bool CTableWorker::QueueAlteration(const tagDBConnInfo* info, const char* table, uint32_t serverCount,
                                   const tagTableStru* serverColumns, uint32_t clientCount,
                                   const tagTableStru* clientColumns) {
  auto job = std::make_unique<AlterJob>();
  // Zeroing leaves unused column slots at zero.
  std::memset(job.get(), 0, sizeof *job);
  job->info = *info;
  qvm::SetField(job->table, table);
  // The counts are clamped, so a count of kQVDBMaxColumns+5 copies kQVDBMaxColumns columns and
  // drops the rest.
  job->serverCount = serverCount > kQVDBMaxColumns ? kQVDBMaxColumns : serverCount;
  job->clientCount = clientCount > kQVDBMaxColumns ? kQVDBMaxColumns : clientCount;
  std::memcpy(job->server, serverColumns, job->serverCount * sizeof(tagTableStru));
  std::memcpy(job->client, clientColumns, job->clientCount * sizeof(tagTableStru));
  if (QVDBSetBusy(&job->info, job->table) != 1) return false;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->alterations.push_back(std::move(job));
  }
  state_->wake.notify_all();
  return true;
}

std::string CTableWorker::TakeAlterFailure(const tagDBConnInfo* info, const char* table) {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto at = state_->alterFailures.find(TableKey(*info, table));
  if (at == state_->alterFailures.end()) return {};
  std::string failure = std::move(at->second);
  state_->alterFailures.erase(at);
  return failure;
}

bool CTableWorker::Start() {
  // The lambda holds its own reference, so a thread left running after a timed-out Stop keeps
  // State alive past the destructor.
  std::shared_ptr<State> state = state_;
  // Lowering the flag lets Start run again after an earlier stop.
  state->stop = false;
  return worker_.Start([state] { state->Loop(state->stop); });
}

void CTableWorker::RequestStop() {
  worker_.RequestStop();
  std::lock_guard<std::mutex> hold(state_->lock);
  // Setting the flag under the lock keeps the loop from checking its predicate and then missing
  // this notify.
  state_->stop = true;
  state_->wake.notify_all();
}

bool CTableWorker::Stop(int timeoutMs) {
  RequestStop();
  const bool ended = worker_.Stop(timeoutMs);
  std::lock_guard<std::mutex> hold(state_->lock);
  // Clears whatever the thread left queued; a job that is already running is not in the queues.
  state_->DropAllLocked();
  return ended;
}

size_t CTableWorker::Waiting() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->masks.size() + state_->alterations.size();
}
