/*
 * Runs one database-transfer account: a main thread in slot 0 loops through connect, logon,
 * fetching the table list and a run of table threads in the higher slots, then backs off and
 * repeats until runFlag is cleared. runState (0 idle, 1 a run the loop started itself, 2 a
 * requested run) and the runOpen and runAgain flags decide when runs start and end, so a request
 * made during a run is kept for after it. The worker object is a handle over a shared DBWorkerCore
 * that each thread also holds, so the core outlives a worker whose threads are still ending.
 */
#include "qvdbclt/db_trans_worker.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "db_worker_core.h"
#include "platform/clock.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"

namespace {
constexpr unsigned long kKeepAliveCommand = 1001;
constexpr int kSlotWaitMs = 10000;
constexpr int kAbortStepMs = 50;

const char* PeerText(const tagNetConnInfo& info, char* out) { return INETClient::GetSrvString(&info, out, 9981); }

unsigned long LogonPause(unsigned long result) {
  if (result == QV_ERR_OVERMAX) return 1500;  // 5 minutes in 200 ms ticks
  // Results from account-not-exist to denied wait 9000 ticks, 30 minutes at 200 ms each; anything
  // else waits 300 ticks, one minute.
  if (result >= QV_ERR_ACCOUNTNOTEXIST && result <= QV_ERR_DENIED) return 9000;
  return 300;
}
}  // namespace

// ---- threads of the core

void DBWorkerCore::StartTableThread(int slot) {
  DBTableSlot& s = slots[slot];
  // A slot whose thread is still alive is left alone; otherwise its ended thread is stopped, with
  // up to 3000 ms of waiting, before the slot is reused.
  if (s.alive->load()) return;
  s.thread.Stop(3000);
  s.kind = account.direction == 1 ? kDBKindUpload : kDBKindDownload;
  // The thread keeps the core alive through its own shared pointer; once the core is gone, no
  // thread starts.
  std::shared_ptr<DBWorkerCore> core = self.lock();
  if (!core) return;
  s.alive->store(true);
  // The alive flag is shared by pointer, so the thread clears it on exit, exceptions included, and
  // a failed start clears it at once.
  auto alive = s.alive;
  bool upload = s.kind == kDBKindUpload;
  if (!s.thread.Start([core, slot, alive, upload] {
        try {
          if (upload)
            QVDBUploadThread(core, slot);
          else
            QVDBDownloadThread(core, slot);
        } catch (...) {
        }
        alive->store(false);
      }))
    alive->store(false);
}

bool DBWorkerCore::WaitSlot(int slot, int timeoutMs) {
  DBTableSlot& s = slots[slot];
  s.thread.Stop(timeoutMs);
  return !s.alive->load();
}

void DBWorkerCore::MainThread() {
  onlineId = online->OnLogon(name, nullptr, nullptr);
  Status(0, "idle...");
  char err[512];
  char peer[320];
  PeerText(account.srvconn, peer);
  bool listed = false;
  {
    std::lock_guard<std::mutex> hold(commandLock);
    listed = Connect(err) && Logon() == 0;
  }
  // The first connect and logon only fetch the table list with state 0, so tables can be listed
  // before any run.
  if (listed) FetchTableList(0);
  unsigned long backoff = 0;
  while (runFlag.load()) {
    {
      std::lock_guard<std::mutex> hold(commandLock);
      // Each pass starts from a closed connection; a shutdown that closed one is logged as a
      // logout.
      if (client.NETShutdown()) Info(0, QV_LOG_LOGOUT, 0, 1, "%s", peer);
    }
    const int stateBefore = runState.load();
    // Waits backoff ticks of 200 ms but wakes early when the run state changes; for example, a run
    // asked for during the 150-tick (30 s) pause after a failed connect.
    for (unsigned long tick = 0; tick < backoff && runFlag.load() && runState.load() == stateBefore; ++tick)
      qvplat::SleepMs(200);
    if (!runFlag.load()) break;
    backoff = 5;
    unsigned long threads =
        QVICHKPeriod(account.period, QVDB_PERIODS, static_cast<unsigned long>(runState.load()), account.lastaccess);
    if (threads == 0) continue;
    if (threads > kDBSlots - 1) threads = kDBSlots - 1;
    int idle = 0;
    // Marks the run as started by the loop only when idle; a run already asked for keeps state 2.
    runState.compare_exchange_strong(idle, 1);
    {
      std::lock_guard<std::mutex> hold(tableLock);
      ++pending.logons;
    }
    Status(2, "connecting...");
    online->SetSrvurl(onlineId.load(), peer);
    bool connected;
    {
      std::lock_guard<std::mutex> hold(commandLock);
      connected = Connect(err);
    }
    if (!connected) {
      backoff = 150;
      Error(QV_LOG_LOGON, 0, "%s", err);
      Status(5, "connect server");
      continue;
    }
    Info(0, QV_LOG_LOGON, 0, 1, "%s", peer);
    online->SetRemark(onlineId.load(), "logon...");
    unsigned long result;
    {
      std::lock_guard<std::mutex> hold(commandLock);
      result = Logon();
    }
    if (result != 0) {
      backoff = LogonPause(result);
      runState = 0;
      Error(QV_LOG_LOGON, 0, "%s", QVPPeerLogonText(static_cast<int>(result)));
      Status(5, QVPPeerLogonText(static_cast<int>(result)));
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(tableLock);
      // From here a request made while the state is idle is kept in runAgain for after this run.
      runOpen = true;
    }
    refusedRows.NewRun();
    online->SetRemark(onlineId.load(), "list...");
    FetchTableList(1);
    if (account.direction == 1)
      Status(4, "uploading...");
    else
      Status(3, "downloading...");
    for (unsigned long i = 1; i <= threads; ++i) StartTableThread(static_cast<int>(i));

    time_t previous = 0;
    for (;;) {
      // About one second per watch pass, in 100 ms steps so a stop is noticed quickly.
      for (int i = 0; i < 10 && Running() && runFlag.load(); ++i) qvplat::SleepMs(100);
      unsigned long elapsed = 0;
      if (Running() && runFlag.load()) {
        // A busy lock means the connection is in use, which keeps it alive.
        std::unique_lock<std::mutex> hold(commandLock, std::try_to_lock);
        if (hold.owns_lock() && std::time(nullptr) - client.LastUse() > 60) {
          uint32_t zero = 0;
          Command(kKeepAliveCommand, &zero, sizeof zero, 0, 0, 12);
        }
        time_t now = std::time(nullptr);
        // elapsed is whole seconds since the last pass; the first pass and a clock that went back
        // both count as 1.
        elapsed = (previous == 0 || now < previous) ? 1 : static_cast<unsigned long>(now - previous);
        previous = now;
      }
      bool ends;
      {
        std::lock_guard<std::mutex> hold(tableLock);
        ends = RunEndsLocked(elapsed);
      }
      if (ends) break;
      // Restarts table threads that ended, so freed slots take tables marked during the run.
      for (unsigned long i = 1; i <= threads; ++i) StartTableThread(static_cast<int>(i));
    }
    if (runEndHook) runEndHook();
    if (!runFlag.load()) break;
    // Gives each table thread up to 10 s to end before the tables are reset.
    for (int i = 1; i < kDBSlots; ++i) WaitSlot(i, kSlotWaitMs);
    {
      std::lock_guard<std::mutex> hold(tableLock);
      for (int i = 0; i < tableCount; ++i) {
        tagTableInfo& t = tableArray[i];
        bool heldByLiveSlot = false;
        for (int k = 1; k < kDBSlots; ++k) heldByLiveSlot = heldByLiveSlot || (slots[k].info == &t && slots[k].alive->load());
        // A table still busy with no live slot holding it, or one left waiting in state 1, goes
        // back to idle so the next run can take it.
        if ((t.busy && !heldByLiveSlot) || t.state == 1) {
          t.state = 0;
          t.busy = 0;
        }
      }
    }
    unsigned long tick = account.lastaccess;
    // The online record may change the access time; the result goes into the account and into
    // pending, so HandOverDays copies it to the stored account.
    online->SetAccessTime(onlineId.load(), &tick);
    {
      std::lock_guard<std::mutex> hold(tableLock);
      account.lastaccess = static_cast<uint32_t>(tick);
      pending.lastAccess = static_cast<uint32_t>(tick);
    }
    // A run that left a table failed shows failed, in the failure's words,
    // until a run ends with every table done.
    // One that left rows the peer refused shows idle, in the refusal's words.
    const std::string failed = FailedRunText();
    const std::string warned = failed.empty() ? WarnedRunText() : std::string();
    if (!failed.empty())
      Status(5, failed.c_str());
    else if (!warned.empty())
      Status(0, warned.c_str());
    else
      Status(0, "idle");
    {
      std::lock_guard<std::mutex> hold(tableLock);
      runOpen = false;
      // A run asked for during this one starts now as state 2, unless the state changed from idle
      // meanwhile.
      if (runAgain) {
        runAgain = false;
        int idle = 0;
        runState.compare_exchange_strong(idle, 2);
      }
    }
  }
}

bool DBWorkerCore::AskForRunLocked() {
  if (runOpen) {
    // During an open run, a request while idle is kept for after it; while the run is live it is
    // refused, and TableControl then marks the tables itself.
    if (runState.load() != 0) return false;
    runAgain = true;
    return true;
  }
  // A run that is connecting takes every table anyway.
  int idle = 0;
  runState.compare_exchange_strong(idle, 2);
  return true;
}

bool DBWorkerCore::RunEndsLocked(unsigned long elapsed) {
  if (runFlag.load() && runState.load() != 0) {
    pending.onlineSeconds += elapsed;
    int live = 0;
    // A table keeps the run going while busy, waiting in state 1, failed with at most two retries,
    // or due again by the schedule, in which case it is marked waiting with retries 1. Example: a
    // failed table with retries 3 no longer counts.
    for (int i = 0; i < tableCount; ++i) {
      tagTableInfo& t = tableArray[i];
      if (t.busy) {
        t.seconds += static_cast<uint32_t>(elapsed);
        ++live;
      } else if (t.state == 1 || (t.state == 5 && t.retries <= 2)) {
        ++live;
      } else if (QVICHKPeriod(account.period, QVDB_PERIODS, 0, t.lastAccess)) {
        t.state = 1;
        t.retries = 1;
        t.stop = 0;
        ++live;
      }
    }
    // A run the loop started itself (state 1) also ends once the schedule window closes, even with
    // live tables; a requested run (state 2) ignores the window.
    const bool windowClosed = runState.load() == 1 && QVICHKPeriodTime(account.period, QVDB_PERIODS) == 0;
    if (live != 0 && !windowClosed) return false;
  }
  runState = 0;
  return true;
}

// ---- the worker

CQVDBTransWorker::CQVDBTransWorker(const DBWorkerContext& context) : core_(std::make_shared<DBWorkerCore>(context)) {
  // The core keeps a weak pointer to itself so StartTableThread can hand each thread a shared one.
  core_->self = core_;
}

CQVDBTransWorker::~CQVDBTransWorker() { Stop(); }

bool CQVDBTransWorker::Start() {
  DBWorkerCore& c = *core_;
  c.runFlag = 1;
  c.runState = 0;
  std::shared_ptr<DBWorkerCore> core = core_;
  auto alive = c.slots[0].alive;
  alive->store(true);
  if (!c.slots[0].thread.Start([core, alive] {
        try {
          core->MainThread();
        } catch (...) {
        }
        alive->store(false);
      })) {
    alive->store(false);
    c.runFlag = 0;
    return false;
  }
  stopped_ = false;
  return true;
}

void CQVDBTransWorker::Stop() {
  if (stopped_) return;
  stopped_ = true;
  DBWorkerCore& c = *core_;
  c.runFlag = 0;
  c.runState = 0;
  {
    // Only try_lock: a command in progress holds commandLock and is woken by NETAbort below
    // instead.
    std::unique_lock<std::mutex> hold(c.commandLock, std::try_to_lock);
    if (hold.owns_lock()) c.client.NETShutdown();
  }
  for (int i = kDBSlots - 1; i >= 0; --i) {
    // An exchange in progress is woken by shutting its socket down, again while
    // the slot is waited for, since a reconnect may open a new one meanwhile.
    DBTableSlot& s = c.slots[i];
    s.thread.RequestStop();
    for (int waited = 0; s.alive->load() && waited < kSlotWaitMs; waited += kAbortStepMs) {
      c.client.NETAbort();
      qvplat::SleepMs(kAbortStepMs);
    }
    c.WaitSlot(i, s.alive->load() ? 0 : kSlotWaitMs);
  }
  uint64_t id = c.onlineId.load();
  if (id) c.online->Logout(id, nullptr);
  c.onlineId = 0;
  // Counters are handed over before detaching; after that HandOverDays returns without touching
  // days.
  c.HandOverDays();
  std::lock_guard<std::mutex> hold(c.tableLock);
  c.detached = true;
}

uint64_t CQVDBTransWorker::OnlineId() const { return core_->onlineId.load(); }

void CQVDBTransWorker::RefreshSpeed() {
  core_->RefreshSpeed();
  core_->HandOverDays();  // the store saves right after, under the same lock
}

void CQVDBTransWorker::RunControl(bool start) {
  DBWorkerCore& c = *core_;
  std::lock_guard<std::mutex> hold(c.tableLock);
  if (start) {
    c.AskForRunLocked();
  } else {
    c.runAgain = false;
    c.runState = 0;
  }
}

void CQVDBTransWorker::TableControl(unsigned long action, unsigned long tableIndex) {
  DBWorkerCore& c = *core_;
  // Actions: 0 takes one table first, 1 stops a busy table, 2 asks for a run of all tables, 3 ends
  // the run; others are ignored.
  if (action > 3) return;
  // Under the table lock, like the watch pass that ends the run: a table
  // marked here is one the run still counts.
  std::lock_guard<std::mutex> hold(c.tableLock);
  if (action == 2) {
    if (c.AskForRunLocked()) return;
    for (int i = 0; i < c.tableCount; ++i)
      if (!c.tableArray[i].busy) c.tableArray[i].state = 1;
    return;
  }
  if (action == 3) {
    c.runAgain = false;
    c.runState = 0;
    return;
  }
  if (c.runState.load() == 0 || tableIndex >= static_cast<unsigned long>(c.tableCount)) return;
  tagTableInfo& t = c.tableArray[tableIndex];
  if (action == 1 && t.busy) t.stop = 1;
  if (action == 0 && !t.busy) {
    // stop 2 makes NextTable pick this table before any other.
    t.state = 1;
    t.stop = 2;
  }
}

void CQVDBTransWorker::SetRunEndHook(std::function<void()> hook) { core_->runEndHook = std::move(hook); }

unsigned long CQVDBTransWorker::CopyTableList(QVMData* out) {
  DBWorkerCore& c = *core_;
  std::lock_guard<std::mutex> hold(c.tableLock);
  uint32_t n = static_cast<uint32_t>(c.tableCount);
  // Reply layout: a 4-byte count, the raw table rows, then the failure block from
  // AppendFailuresLocked.
  std::vector<char> reply(4 + n * sizeof(tagTableInfo));
  std::memcpy(reply.data(), &n, 4);
  if (n) std::memcpy(reply.data() + 4, c.tableArray.data(), n * sizeof(tagTableInfo));
  c.AppendFailuresLocked(&reply);
  char* buf = out->GetBuf(reply.size());
  if (!buf) return 0;
  std::memcpy(buf, reply.data(), reply.size());
  return static_cast<unsigned long>(reply.size());
}

DBWorkerFactory QVDBTransWorkerFactory() {
  return [](const DBWorkerContext& context) -> std::unique_ptr<IDBTransferWorker> {
    return std::make_unique<CQVDBTransWorker>(context);
  };
}
