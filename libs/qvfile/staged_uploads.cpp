#include "qvfile/staged_uploads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/wall_clock.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/staged_names.h"

// One staged file: the folder it was made in and the file itself stay open,
// so neither is looked up by name again, whatever is renamed meanwhile.
struct QVFStagedUploads::Staged {
  std::mutex lock;
  qvplat::HeldFolder folder;  // the folder of the target and of the staged file
  int fd = -1;
  std::string stagedName, targetName;
  std::string located;  // the target relative to the home
  uint64_t total = 0;
  uint64_t held = 0;  // bytes written from the start without a gap
  int64_t lastUse = 0;
  uint64_t owner = 0;  // the connection that began it, while it lasts; under the registry's lock
  QVFFileFinish finish;
  bool gone = false;  // taken out of the registry

  ~Staged() { qvplat::CloseFile(fd); }
  void Remove() {
    if (fd >= 0) folder.RemoveIfSame(stagedName, fd);
  }
  // Makes the staged file beside the target rel names (relative to the home),
  // where a link that stays inside leads: only a file or nothing may stand there.
  bool Begin(const qvplat::BeneathRoot& home, const std::string& rel, uint64_t size, int64_t now);
  // Holds the folder of target and notes its place.
  bool HoldFolderOf(const qvplat::BeneathRoot& home, const std::string& target);
  // The piece that holds the whole file: written, finished and renamed, or removed.
  QVFStageResult WriteWhole(const QVFPiece& piece, const QVFFileFinish& finish, std::string* target);
};

namespace {

bool Finish(int fd, const QVFFileFinish& finish) {
  int64_t modified = -1, accessed = -1;
  if (finish.lastWrite != 0) {
    modified = QVFSecondsFromFileTime(finish.lastWrite);
    accessed = finish.accessed != 0 ? int64_t{finish.accessed} : modified;
  } else {
    if (finish.modified != 0) modified = finish.modified;
    if (finish.accessed != 0) accessed = finish.accessed;
  }
  if ((modified >= 0 || accessed >= 0) && !qvplat::SetFileTimesFd(fd, modified, accessed)) return false;
  return (finish.attributes & QVF_READONLY) == 0 || qvplat::ClearWriteBits(fd);
}

}  // namespace

bool QVFStagedUploads::Staged::HoldFolderOf(const qvplat::BeneathRoot& home, const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string place = slash == std::string::npos ? std::string() : target.substr(0, slash);
  targetName = slash == std::string::npos ? target : target.substr(slash + 1);
  located = target;
  return folder.Open(home, place.c_str());
}

bool QVFStagedUploads::Staged::Begin(const qvplat::BeneathRoot& home, const std::string& rel, uint64_t size,
                                     int64_t now) {
  // The folder is held first and the name looked at inside it: one walk
  // from the home per file, not one to look and another to stage.
  if (!HoldFolderOf(home, rel)) return false;
  qvplat::PathInfo info;
  if (folder.Stat(targetName, &info)) {
    if (info.kind == qvplat::PathKind::kLink) {
      std::string target;
      if (!home.Locate(rel.c_str(), &target) || !HoldFolderOf(home, target) || !folder.Stat(targetName, &info))
        return false;
    }
    if (info.kind != qvplat::PathKind::kFile) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  fd = folder.CreateUnique(std::string(kQVFUploadStagePrefix), &stagedName);
  if (fd < 0) return false;
  total = size;
  lastUse = now;
  return true;
}

QVFStageResult QVFStagedUploads::Staged::WriteWhole(const QVFPiece& piece, const QVFFileFinish& finish,
                                                    std::string* target) {
  if (target) *target = located;
  gone = true;
  if (piece.length > 0 && !qvplat::WriteFileAt(fd, piece.data, piece.length, 0)) {
    Remove();
    return QVFStageResult::kWriteFailed;
  }
  if (Finish(fd, finish) && folder.Rename(stagedName, targetName)) return QVFStageResult::kComplete;
  Remove();
  return QVFStageResult::kWriteFailed;
}

QVFStagedUploads::~QVFStagedUploads() = default;

QVFStageResult QVFStagedUploads::Write(const qvplat::BeneathRoot& home, const std::string& homeKey,
                                       const std::string& rel, const QVFPiece& piece, const QVFFileFinish& finish,
                                       std::string* located, uint64_t owner) {
  if (piece.offset > piece.total || piece.length > piece.total - piece.offset) return QVFStageResult::kBadOffset;
  const std::string key = homeKey + '\0' + rel;
  const int64_t now = qvplat::WallClockSeconds();
  std::shared_ptr<Staged> staged;
  if (piece.offset == 0) {
    staged = std::make_shared<Staged>();
    if (!staged->Begin(home, rel, piece.total, now)) return QVFStageResult::kOpenFailed;
    // A file that comes whole in its first piece is never continued: it needs
    // no record, only the end of an earlier staged file of its target.
    const bool whole = piece.length == piece.total;
    std::shared_ptr<Staged> earlier;
    {
      std::lock_guard<std::mutex> hold(lock_);
      DropIdle(now);
      if (whole) {
        auto at = staged_.find(key);
        if (at != staged_.end()) {
          earlier = std::move(at->second);
          staged_.erase(at);
        }
      } else {
        staged->owner = owner;
        auto [at, added] = staged_.try_emplace(key, staged);
        if (!added) {
          earlier = std::move(at->second);
          at->second = staged;
        }
      }
    }
    if (earlier) {
      std::lock_guard<std::mutex> hold(earlier->lock);
      earlier->gone = true;
      earlier->Remove();
    }
    if (whole) return staged->WriteWhole(piece, finish, located);
  } else {
    std::lock_guard<std::mutex> hold(lock_);
    auto at = staged_.find(key);
    if (at == staged_.end() || at->second->total != piece.total) return QVFStageResult::kBadOffset;
    // Another live connection's file: its pieces and ours would interleave.
    if (at->second->owner != 0 && at->second->owner != owner) return QVFStageResult::kBadOffset;
    staged = at->second;
  }
  std::lock_guard<std::mutex> hold(staged->lock);
  // A piece may come again after a reconnect; one past what is held would leave a gap.
  if (staged->gone || piece.offset > staged->held) return QVFStageResult::kBadOffset;
  if (located) *located = staged->located;
  if (piece.length > 0 && !qvplat::WriteFileAt(staged->fd, piece.data, piece.length, piece.offset))
    return QVFStageResult::kWriteFailed;
  staged->held = std::max(staged->held, piece.offset + piece.length);
  staged->lastUse = now;
  if (finish.attributes) staged->finish.attributes = finish.attributes;
  if (finish.lastWrite) staged->finish.lastWrite = finish.lastWrite;
  if (finish.accessed) staged->finish.accessed = finish.accessed;
  if (finish.modified) staged->finish.modified = finish.modified;
  if (piece.offset + piece.length < staged->total || staged->held < staged->total) return QVFStageResult::kWritten;
  // Whole: timed on its descriptor, then put in the target's place in one step.
  const bool done = Finish(staged->fd, staged->finish) && staged->folder.Rename(staged->stagedName, staged->targetName);
  if (!done) staged->Remove();
  staged->gone = true;
  {
    std::lock_guard<std::mutex> registry(lock_);
    auto at = staged_.find(key);
    if (at != staged_.end() && at->second == staged) staged_.erase(at);
  }
  return done ? QVFStageResult::kComplete : QVFStageResult::kWriteFailed;
}

void QVFStagedUploads::DropIdle(int64_t now) {
  for (auto at = staged_.begin(); at != staged_.end();) {
    const std::shared_ptr<Staged> kept = at->second;  // outlives the erase while its lock is held
    std::unique_lock<std::mutex> busy(kept->lock, std::try_to_lock);
    if (busy && now - kept->lastUse > idleLimit_) {
      kept->gone = true;
      kept->Remove();
      at = staged_.erase(at);
    } else {
      ++at;
    }
  }
}

void QVFStagedUploads::Release(uint64_t owner) {
  if (owner == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [key, staged] : staged_)
    if (staged->owner == owner) staged->owner = 0;
}

uint64_t QVFStagedUploads::NewOwner() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

size_t QVFStagedUploads::Pending() {
  std::lock_guard<std::mutex> hold(lock_);
  return staged_.size();
}

void QVFStagedUploads::SetIdleLimit(int64_t seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  idleLimit_ = seconds;
}

QVFStagedUploads& QVFUploads() {
  // Never destroyed: a connection thread may still write while the process ends.
  static QVFStagedUploads* uploads = new QVFStagedUploads;
  return *uploads;
}
