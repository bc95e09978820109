// The directory-size monitor behind quota.h, a WorkerThread of its own.
#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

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
constexpr size_t kPathMax = 260;

struct WatchedFolder {
  char path[kPathMax] = {};  // '/' separators, no trailing '/'
  std::string native;
  int64_t lastScan = 0;        // seconds since 1970; 0 = never
  int64_t seenModified = 0;    // the folder's own modification time at that scan
  // Written by the monitor, read by quota checks on any thread: one atomic
  // value, so a reader never sees halves of two different totals.
  std::atomic<uint64_t> total{0};
  WatchedFolder* next = nullptr;
};

class DirSizeMonitor : public WorkerThread {
 public:
  DirSizeMonitor() : WorkerThread(1) {}
  ~DirSizeMonitor() override { Stop(kReleaseWaitMs); }

  int64_t Size(const char* folder) {
    std::string path = QVFAlterPath(folder ? std::string_view(folder, ::strnlen(folder, kPathMax)) : "", 0);
    if (path.empty()) return 0;
    std::lock_guard<std::mutex> hold(listLock_);
    for (WatchedFolder* w = head_; w; w = w->next)
      if (::strcasecmp(w->path, path.c_str()) == 0) return State() ? static_cast<int64_t>(w->total.load()) : 0;
    std::string native;
    if (path.size() >= kPathMax || !QVFNativePath(path.c_str(), &native)) return 0;
    auto* w = new WatchedFolder;
    std::memcpy(w->path, path.c_str(), path.size() + 1);
    w->native = native;
    w->next = head_;
    head_ = w;
    return 0;
  }

  uint64_t Scans() const { return scans_.load(); }
  void SetPassPause(uint32_t ms) { passPauseMs_.store(ms); }
  bool Scanning() const { return scanning_.load(); }

 protected:
  void Run() override {
    while (PauseMs(passPauseMs_.load())) {
      WatchedFolder* cursor = nullptr;
      bool first = true;
      while (!StopRequested()) {
        WatchedFolder* due = NextDue(first ? nullptr : cursor, first);
        first = false;
        if (!due) break;
        Scan(due);
        cursor = due;
        if (!PauseMs(kFolderPauseMs)) return;
      }
    }
  }

 private:
  // A scan is due when the folder's own time differs from the one seen, when
  // that time fell in the second of the scan or later (a change in the same
  // second would not move it), or after the rescan interval.
  static bool IsDue(const WatchedFolder& w, int64_t now, int64_t* modified) {
    qvplat::PathInfo info;
    if (!qvplat::StatPath(w.native.c_str(), true, &info) || info.kind != qvplat::PathKind::kFolder) return false;
    *modified = info.modified;
    if (w.lastScan == 0) return true;
    return info.modified != w.seenModified || w.seenModified >= w.lastScan || now - w.lastScan > kRescanSeconds;
  }

  WatchedFolder* NextDue(WatchedFolder* after, bool fromHead) {
    std::lock_guard<std::mutex> hold(listLock_);
    int64_t now = qvplat::WallClockSeconds();
    for (WatchedFolder* w = fromHead ? head_ : after->next; w; w = w->next) {
      int64_t modified = 0;
      if (IsDue(*w, now, &modified)) return w;
    }
    return nullptr;
  }

  void Scan(WatchedFolder* w) {
    qvplat::PathInfo info;
    if (!qvplat::StatPath(w->native.c_str(), true, &info)) return;
    int64_t started = qvplat::WallClockSeconds();
    scanning_.store(true);
    int64_t total = qvplat::TreeSize(w->native.c_str(), true, 1, StopFlag());
    scanning_.store(false);
    if (total < 0) return;  // unreadable, or stopped halfway: keep the last total
    // Entries are never removed while the process runs, so w stays valid outside the lock.
    {
      std::lock_guard<std::mutex> hold(listLock_);
      w->lastScan = started;
      w->seenModified = info.modified;
    }
    w->total.store(static_cast<uint64_t>(total));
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

int64_t QVFQuotaSize(const char* folder) { return qvfile::Monitor().Size(folder); }

uint64_t QVFQuotaScans() { return qvfile::Monitor().Scans(); }

void QVFQuotaSetPassPause(uint32_t ms) { qvfile::Monitor().SetPassPause(ms); }

int QVFQuotaScanning() { return qvfile::Monitor().Scanning() ? 1 : 0; }
