// Logs of the services, transfer clients and the daemon. Entries are kept in
// memory, appended once a minute (Flush) to one file per day, "<folder>
// yyyymmdd.log", with lines "time|type|event|who|value|text\r\n", reloaded from
// those files at start (LoadLocal) and handed out in pages by sequence number
// (Read). Entries live until a reload, Clean or destruction.
// Thread-safe: Write and Error hold the lock only to link an entry; Flush
// writes its files outside it.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// Event numbers as the callers use them.
enum : uint8_t {
  QV_LOG_SERVICE = 0,
  QV_LOG_ADMIN = 1,
  QV_LOG_LOGON = 2,
  QV_LOG_LOGOUT = 3,
  QV_LOG_DOWNLOAD = 4,
  QV_LOG_UPLOAD = 5,
  QV_LOG_MKDIR = 6,
  QV_LOG_DELETE = 8,
  QV_LOG_TABLE = 9,
  QV_LOG_RENAME = 10,
};
// Type of the entries that Error records.
inline constexpr unsigned QV_LOG_ERROR = 2;

#pragma pack(push, 1)
//   0 sequence   4 date   8 time   12 type   13 event   14 who[64]   78 text[252]
// 330 value   334 reserved[8]  (342)
struct tagQvpLogInfo {
  uint32_t sequence;
  uint32_t date;  // yyyymmdd
  uint32_t time;  // hhmmss
  uint8_t type;
  uint8_t event;
  char who[64];
  char text[252];
  uint32_t value;
  uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(tagQvpLogInfo) == 342);

// Process-wide: day files dated before keepFromDate are not reloaded, and with
// verbose 0 only forced entries and errors are recorded.
void QVISetLogEnv(long keepFromDate, long verbose);

// Appends text and CR LF CR LF to <install folder>sqlerror/<yyyymmdd>_<hhmmss>.txt;
// failures of the same second share one file.
void LOGSqlError(const char* text);

struct QVILogEntry;

class IQVLogCtrl {
 public:
  // folderFormat names the log folder (ending in '/') printf-style; it comes
  // from the program, never from outside. loadOld non-zero calls LoadLocal.
  IQVLogCtrl(int loadOld, const char* folderFormat, ...) __attribute__((format(printf, 3, 4)));
  virtual ~IQVLogCtrl();
  IQVLogCtrl(const IQVLogCtrl&) = delete;
  IQVLogCtrl& operator=(const IQVLogCtrl&) = delete;

  // Records an entry dated now (who cut to 63 characters, "N/A" when none;
  // text cut to 250). With verbose 0 and force 0 records nothing. CR and LF in
  // who and text, and '|' in who, become blanks so that no outside text can
  // forge a line or shift the fields of a reload. 1, or 0 when out of memory.
  int Write(unsigned type, unsigned event, unsigned value, const char* who, const char* text, int force);

  // Always records an entry of type 2 with the formatted text. The format must
  // be the caller's own literal; outside text goes in as an argument ("%s").
  int Error(unsigned event, unsigned value, const char* who, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // Appends every entry not yet written to its day file. A file that cannot be
  // written stops the flush; the rest waits for the next one.
  void Flush();

  // Flushes, then replaces the entries in memory with those of the day files
  // from the keep-from date up to the date of the clock copy (schedule_checks.h).
  // n entries reloaded are numbered 1 to n; the next new entry is numbered n + 2.
  void LoadLocal();

  // Copies, oldest first, up to max entries numbered fromSequence or above and
  // dated fromDate to toDate (both included); returns how many.
  unsigned long Read(unsigned long fromDate, unsigned long toDate, unsigned long fromSequence, unsigned long max,
                     tagQvpLogInfo* out);

  // Deletes every day file of the folder and empties memory.
  void Clean();

  unsigned long ReloadCount() const;
  const char* Folder() const { return folder_; }

 private:
  void FlushWithListHeld(std::unique_lock<std::mutex>& list, bool releaseWhileWriting);
  void FreeAllLocked();

  char folder_[260] = {};
  std::string nativeFolder_;
  mutable std::mutex flush_;  // one flush, reload or clean at a time
  mutable std::mutex list_;   // entries and counters
  std::deque<QVILogEntry*> entries_;  // oldest first; numbers rise
  uint32_t counter_ = 0;
  uint32_t flushed_ = 0;       // guarded by flush_
  unsigned long reloads_ = 0;
  int64_t clockSecond_ = -1;   // the second whose date and time are cached below
  uint32_t clockDate_ = 0;
  uint32_t clockTime_ = 0;
};
