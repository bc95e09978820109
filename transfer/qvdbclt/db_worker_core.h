// The state that the threads of one database transfer worker share. The
// worker object, its main thread and its table threads each hold it by
// shared_ptr, so that a thread that misses its stop wait keeps it alive.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "qvdbclt/db_worker.h"
#include "qvdbclt/row_refusals.h"
#include "qvnetctrl/net_client.h"
#include "qvrecords/table_state.h"

inline constexpr int kDBSlots = 33;  // 0 main thread, 1 to 32 table threads
inline constexpr uint8_t kDBKindDownload = 4;
inline constexpr uint8_t kDBKindUpload = 5;
// The result of a table that ended idle while the peer refused some of its
// rows as lying outside the account's rows ("access denied").
inline constexpr uint32_t kDBRefusedResult = 209;

struct DBTableSlot {
  qvplat::Worker thread;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(false);
  // Owned by the slot's own thread while it runs.
  uint8_t kind = 0;
  char table[64] = {};
  char stampColumn[64] = {};
  char forcedIndex[64] = {};
  uint32_t peerStampType = 0;
  uint32_t localStampType = 0;
  int immediateDelete = 0;
  char keyColumns[1024] = {};
  tagTableInfo* info = nullptr;  // in the table array; changed under the table lock
  tagTableInfo start{};
  int netFailures = 0;
  std::string failure;  // the words of what ended the table failed, if any
  std::string warning;  // the words of rows the peer refused in a pass that ended well, if any
};

class DBWorkerCore {
 public:
  explicit DBWorkerCore(const DBWorkerContext& ctx);

  // ---- Logs: the info form and the error form. Texts are cut at 512 bytes.
  void Info(unsigned type, unsigned event, unsigned value, int force, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  void Error(unsigned event, unsigned value, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void Status(unsigned long status, const char* text);

  // ---- The peer.
  bool Connect(char* errText);  // errText at least 512 bytes
  unsigned long Logon();        // the peer's result, 102 without a reply
  // One request with the reconnect-and-logon loop; the command lock must be
  // held. The reply length, or 0.
  unsigned long Command(unsigned long command, const void* request, unsigned long length, unsigned long least,
                        int slot, int retries);
  const char* Reply() { return client.GetRecv(); }
  void FetchTableList(uint8_t state);

  // ---- Tables of the run.
  bool NextTable(int slot);
  void EndTable(int slot, bool reachedPeer, const char* errorFile);
  // The slot's table failed: its result (the first one stays) and the text
  // that the table list shows with it, logged in the error form. Returns result.
  unsigned long Fail(int slot, unsigned long result, unsigned event, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // The texts of the failed tables behind the table list (3603): u32 count,
  // then per table its index and text (tagTableFailure); a table that ended
  // idle with rows the peer refused shows its warning there too (with the
  // result kDBRefusedResult, which only such a table has in state 0). Table
  // lock held.
  void AppendFailuresLocked(std::vector<char>* out) const;
  // What the account shows when its run ended with failed tables: the first
  // one's text, after the count when more failed; empty when none did.
  std::string FailedRunText();
  // The same for the tables that ended idle with refused rows.
  std::string WarnedRunText();
  void CountBatch(uint64_t bytes, uint64_t rows, uint64_t extra);
  // Changes the slot's table record under the table lock.
  template <class F>
  void Update(int slot, F&& change) {
    std::lock_guard<std::mutex> hold(tableLock);
    change(*slots[slot].info);
  }
  tagTableInfo Snapshot(int slot) {
    std::lock_guard<std::mutex> hold(tableLock);
    return *slots[slot].info;
  }
  void Report(int slot, int finished);
  // The run ends or the operator stopped the slot's table.
  bool Halted(int slot);
  bool Running() const { return runState.load() != 0; }
  unsigned long DirectionLimit() const { return account.direction == 1 ? upLimit.load() : downLimit.load(); }
  void RefreshSpeed();

  // ---- Requests for a run, and the run's end. A run is open from its logon
  // until its tables are put back to idle; it takes what a request asks for
  // only while it is open and its state is not 0. Its end is decided under
  // the table lock, so a request either lands before (the run takes it) or
  // after (the next run does); both are called with the table lock held.
  // "Run all" and "start": a run at once when none is open, the next run when
  // one is ending; false when a run under way is there to take the request.
  bool AskForRunLocked();
  // A watch pass: counts the live tables and decides whether the run ends
  // (then run state 0). elapsed goes to the busy tables and the day.
  bool RunEndsLocked(unsigned long elapsed);

  // ---- Threads.
  void MainThread();
  void StartTableThread(int slot);
  // Waits for a table slot's thread; false when it still runs (it was detached).
  bool WaitSlot(int slot, int timeoutMs);

  std::weak_ptr<DBWorkerCore> self;

  tagAccountDBTrans account;  // the worker's copy; lastaccess goes back to the store
  tagAccountDBTrans* storedAccount;
  tagTransDayInfo* days;
  IQVLogCtrl* log;
  IQVOnline* online;
  IQVTableInfo* tableStats;
  QVFoundPeer foundPeer;
  char name[64] = {};

  std::atomic<int> runFlag{0};
  std::atomic<int> runState{0};  // 0 idle, 1 scheduled run, 2 operator's run
  std::atomic<uint64_t> onlineId{0};
  DBTableSlot slots[kDBSlots];
  unsigned char cards[8][6] = {};
  std::vector<tagTableInfo> tableArray;  // guarded by tableLock
  std::map<std::string, std::string> failures;  // by table name, while it stays failed; tableLock
  std::map<std::string, std::string> warnings;  // by table name, while its passes meet refused rows; tableLock
  DBRefusedRows refusedRows;                    // rows the peer refused, so that they are not sent again
  int tableCount = 0;
  bool runOpen = false;   // tableLock
  bool runAgain = false;  // a request came while the run was ending; tableLock
  // Called on the main thread when a watch pass has ended the run, before its
  // tables are put back to idle; set before the worker starts (tests only).
  std::function<void()> runEndHook;
  std::atomic<uint32_t> sessionKey{0};
  std::atomic<uint32_t> protocol{0};
  std::atomic<uint32_t> peerKind{1};
  bool soap = false;
  std::atomic<unsigned long> downLimit{0};
  std::atomic<unsigned long> upLimit{0};
  bool detached = false;  // the store let go of the worker (guarded by tableLock)
  // Day statistics and the run's end wait here (under tableLock) until the
  // store hands them over under its own lock (RefreshSpeed, Stop), because
  // the store reads the records it keeps under that lock only.
  struct PendingDays {
    unsigned long logons = 0;
    unsigned long onlineSeconds = 0;
    uint64_t bytes = 0;
    uint64_t rows = 0;
    uint64_t extra = 0;
    uint32_t lastAccess = 0;
  } pending;
  // Called with the store's lock held.
  void HandOverDays();

  std::mutex tableLock;
  std::mutex commandLock;
  INETClient client;
};

// The table threads (one function per direction).
void QVDBDownloadThread(const std::shared_ptr<DBWorkerCore>& core, int slot);
void QVDBUploadThread(const std::shared_ptr<DBWorkerCore>& core, int slot);
