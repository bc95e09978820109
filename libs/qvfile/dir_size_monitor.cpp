// The directory-size monitor behind quota.h, a WorkerThread of its own.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/wall_clock.h"
#include "qvfile/paths.h"
#include "qvfile/quota.h"
#include "qvmemory/command_string.h"
#include "worker_thread.h"

namespace qvfile {
namespace {

constexpr uint32_t kPassPauseMs = 3000;
constexpr uint32_t kFolderPauseMs = 10;
constexpr int64_t kRescanSeconds = 1800;
constexpr int kReleaseWaitMs = 10000;

struct WatchedFolder {
  std::string path;  // '/' separators, no trailing '/'
  std::string native;
  // Read and written by the monitor's thread alone.
  int64_t lastScan = 0;                       // seconds since 1970; 0 = never
  std::vector<qvplat::FolderTime> folders;    // every folder of the tree as that scan found it
  // Written by the monitor (and a first look), read by quota checks on any
  // thread: each one atomic value, so a reader never sees halves of two totals.
  std::atomic<uint64_t> total{0};
  // Bytes written below the folder since the last scan began, and whether
  // anything changed there: both make the folder due at the next pass.
  std::atomic<uint64_t> written{0};
  std::atomic<bool> changed{false};
  WatchedFolder* next = nullptr;
};

class DirSizeMonitor : public WorkerThread {
 public:
  DirSizeMonitor() : WorkerThread(1) {}
  ~DirSizeMonitor() override { Stop(kReleaseWaitMs); }

  uint64_t Size(const char* folder) {
    if (!State()) return 0;
    WatchedFolder* w = Find(folder, true);
    return w ? Sum(*w) : 0;
  }

  void Wrote(const char* folder, uint64_t bytes) {
    if (!State()) return;
    WatchedFolder* w = Find(folder, false);
    if (!w) return;  // its first look will count what it holds
    uint64_t was = w->written.load();
    // Saturates rather than wraps, like the sum a quota check reads.
    while (!w->written.compare_exchange_weak(was, bytes > UINT64_MAX - was ? UINT64_MAX : was + bytes)) {
    }
    w->changed.store(true);
  }

  uint64_t Scans() const { return scans_.load(); }
  void SetPassPause(uint32_t ms) { passPauseMs_.store(ms); }
  bool Scanning() const { return scanning_.load(); }

 protected:
  void Run() override {
    while (PauseMs(passPauseMs_.load())) {
      WatchedFolder* cursor = nullptr;
      while (!StopRequested()) {
        cursor = Next(cursor);
        if (!cursor) break;
        if (!IsDue(*cursor, qvplat::WallClockSeconds())) continue;
        Scan(cursor);
        if (!PauseMs(kFolderPauseMs)) return;
      }
    }
  }

 private:
  static uint64_t Sum(const WatchedFolder& w) {
    const uint64_t total = w.total.load(), written = w.written.load();
    return written > UINT64_MAX - total ? UINT64_MAX : total + written;
  }

  // The watched entry of the folder; a folder not yet watched is added when
  // asked for, and its tree walked once on the caller's thread: a quota
  // checked against nothing would let anything pass.
  WatchedFolder* Find(const char* folder, bool add) {
    const std::string path = QVFAlterPath(folder ? std::string_view(folder) : "", 0);
    if (path.empty()) return nullptr;
    {
      std::lock_guard<std::mutex> hold(listLock_);
      for (WatchedFolder* w = head_; w; w = w->next)
        if (::strcasecmp(w->path.c_str(), path.c_str()) == 0) return w;
    }
    std::string native;
    if (!add || !QVFNativePath(path.c_str(), &native)) return nullptr;
    const int64_t first = qvplat::TreeSize(native.c_str(), true, 0, StopFlag());
    std::lock_guard<std::mutex> hold(listLock_);
    for (WatchedFolder* w = head_; w; w = w->next)
      if (::strcasecmp(w->path.c_str(), path.c_str()) == 0) return w;  // another caller was first
    auto* w = new WatchedFolder;
    w->path = path;
    w->native = native;
    w->total.store(first < 0 ? 0 : static_cast<uint64_t>(first));
    w->next = head_;
    head_ = w;
    return w;
  }

  // The entry after cursor (the first when cursor is null).
  WatchedFolder* Next(WatchedFolder* cursor) {
    std::lock_guard<std::mutex> hold(listLock_);
    return cursor ? cursor->next : head_;
  }

  // A scan is due when something was written below the folder, when the
  // folder or any folder of its tree was added, removed or got another time
  // than the last scan saw, when such a time fell in the second of that scan
  // or later (a change in the same second would not move it), or after the
  // rescan interval.
  static bool IsDue(const WatchedFolder& w, int64_t now) {
    qvplat::PathInfo info;
    if (!qvplat::StatPath(w.native.c_str(), true, &info) || info.kind != qvplat::PathKind::kFolder) return false;
    if (w.lastScan == 0 || w.changed.load() || now - w.lastScan > kRescanSeconds) return true;
    for (const qvplat::FolderTime& f : w.folders) {
      if (!qvplat::StatPath(f.path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFolder) return true;
      if (info.modified != f.modified || f.modified >= w.lastScan) return true;
    }
    return false;
  }

  void Scan(WatchedFolder* w) {
    const int64_t started = qvplat::WallClockSeconds();
    // What is written from here on may or may not be seen by the walk: it
    // stays counted until the next scan, which errs towards a full quota.
    w->changed.store(false);
    const uint64_t writtenBefore = w->written.load();
    std::vector<qvplat::FolderTime> folders;
    scanning_.store(true);
    const int64_t total = qvplat::TreeSize(w->native.c_str(), true, 1, StopFlag(), &folders);
    scanning_.store(false);
    if (total < 0) {  // unreadable, or stopped halfway: keep the last total
      w->changed.store(true);
      return;
    }
    w->lastScan = started;
    w->folders = std::move(folders);
    w->total.store(static_cast<uint64_t>(total));
    w->written.fetch_sub(writtenBefore);
    scans_.fetch_add(1);
  }

  std::mutex listLock_;
  WatchedFolder* head_ = nullptr;
  std::atomic<uint64_t> scans_{0};
  std::atomic<bool> scanning_{false};
  std::atomic<uint32_t> passPauseMs_{kPassPauseMs};
};

// Built on first use and never destroyed: a thread that missed its stop wait
// may still be using it while the process ends.
DirSizeMonitor& Monitor() {
  static DirSizeMonitor* monitor = new DirSizeMonitor;
  return *monitor;
}

}  // namespace
}  // namespace qvfile

int QVFileInitialize(const char* command) {
  if (QVMCommandInt(command, "quota", 0) == 0) return 0;
  qvfile::DirSizeMonitor& m = qvfile::Monitor();
  if (m.State() != 0) return 1;
  return m.Start() ? 1 : 0;
}

int QVFileRelease() { return qvfile::Monitor().Stop(qvfile::kReleaseWaitMs) ? 1 : 0; }

int64_t QVFQuotaSize(const char* folder) {
  return static_cast<int64_t>(std::min<uint64_t>(qvfile::Monitor().Size(folder), INT64_MAX));
}

void QVFQuotaAdd(const char* folder, uint64_t bytes) { qvfile::Monitor().Wrote(folder, bytes); }

uint64_t QVFQuotaScans() { return qvfile::Monitor().Scans(); }

void QVFQuotaSetPassPause(uint32_t ms) { qvfile::Monitor().SetPassPause(ms); }

int QVFQuotaScanning() { return qvfile::Monitor().Scanning() ? 1 : 0; }
