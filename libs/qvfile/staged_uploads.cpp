#include "qvfile/staged_uploads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/beneath.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/wall_clock.h"
#include "qvfile/file_find.h"
#include "qvfile/file_time.h"
#include "qvfile/quota.h"
#include "qvfile/staged_names.h"

// One staged file. Between pieces it is known by its folder, name and
// identity alone: an idle record holds no descriptor, and a name that no
// longer holds the same file is never written.
struct QVFStagedUploads::Staged {
  std::mutex lock;
  std::string place;  // the folder of the target and of the staged file, relative to the home
  std::string stagedName, targetName;
  std::string located;  // the target relative to the home
  std::string path;     // the staged file as the journal knows it
  qvplat::FileIdentity id;
  uint64_t total = 0;
  uint64_t held = 0;  // bytes written from the start without a gap
  int64_t lastUse = 0;
  uint64_t owner = 0;  // the connection that began it, while it lasts; under the registry's lock
  std::string account, quotaFolder;
  uint64_t reserved = 0;  // of total, still held against the quota; under the registry's lock
  QVFFileFinish finish;
  bool gone = false;  // taken out of the registry

  void Remove() {
    QVFStages().Remove(id, path);
    id = {};
  }
  // Makes the staged file beside the target rel names (relative to the home),
  // where a link that stays inside leads: only a file or nothing may stand
  // there. *folder holds its folder and *fd the file for this call.
  bool Begin(const qvplat::BeneathRoot& home, const std::string& homeKey, const std::string& rel, int64_t now,
             qvplat::HeldFolder* folder, int* fd);
  // Holds the folder of target and notes its place.
  bool HoldFolderOf(const qvplat::BeneathRoot& home, const std::string& target, qvplat::HeldFolder* folder);
  // Finds the staged file again for a later piece.
  bool Reopen(const qvplat::BeneathRoot& home, qvplat::HeldFolder* folder, int* fd) const;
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

// The descriptor of the staged file for one call.
struct HeldFile {
  int fd = -1;
  ~HeldFile() { qvplat::CloseFile(fd); }
};

}  // namespace

bool QVFStagedUploads::Staged::HoldFolderOf(const qvplat::BeneathRoot& home, const std::string& target,
                                            qvplat::HeldFolder* folder) {
  const size_t slash = target.rfind('/');
  place = slash == std::string::npos ? std::string() : target.substr(0, slash);
  targetName = slash == std::string::npos ? target : target.substr(slash + 1);
  located = target;
  return folder->Open(home, place.c_str());
}

bool QVFStagedUploads::Staged::Begin(const qvplat::BeneathRoot& home, const std::string& homeKey,
                                     const std::string& rel, int64_t now, qvplat::HeldFolder* folder, int* fd) {
  // The folder is held first and the name looked at inside it: one walk
  // from the home per file, not one to look and another to stage.
  if (!HoldFolderOf(home, rel, folder)) return false;
  qvplat::PathInfo info;
  if (folder->Stat(targetName, &info)) {
    if (info.kind == qvplat::PathKind::kLink) {
      std::string target;
      if (!home.Locate(rel.c_str(), &target) || !HoldFolderOf(home, target, folder) || !folder->Stat(targetName, &info))
        return false;
    }
    if (info.kind != qvplat::PathKind::kFile) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  *fd = folder->CreateUnique(std::string(kQVFUploadStagePrefix), &stagedName);
  if (*fd < 0) return false;
  std::string base = homeKey;
  if (base.empty() || base.back() != '/') base += '/';
  path = base + (place.empty() ? std::string() : place + '/') + stagedName;
  id = QVFStages().Add(*fd, path);
  if (id.inode == 0) {
    folder->RemoveIfSame(stagedName, *fd);
    return false;
  }
  lastUse = now;
  return true;
}

bool QVFStagedUploads::Staged::Reopen(const qvplat::BeneathRoot& home, qvplat::HeldFolder* folder, int* fd) const {
  if (!folder->Open(home, place.c_str())) return false;
  *fd = folder->OpenSame(stagedName, id);
  return *fd >= 0;
}

QVFStagedUploads::~QVFStagedUploads() = default;

QVFStageResult QVFStagedUploads::AdmitLocked(const Staged& staged, const Staged* before, bool whole, uint64_t owner,
                                             const QVFUploadAccount& account) {
  if (!whole) {
    size_t ofOwner = 0, ofAccount = 0, all = 0;
    for (const auto& [key, other] : staged_) {
      if (other.get() == before) continue;
      ++all;
      if (owner != 0 && other->owner == owner) ++ofOwner;
      if (!account.key.empty() && other->account == account.key) ++ofAccount;
    }
    if ((bounds_.perConnection != 0 && owner != 0 && ofOwner >= bounds_.perConnection) ||
        (bounds_.perAccount != 0 && !account.key.empty() && ofAccount >= bounds_.perAccount) ||
        (bounds_.total != 0 && all >= bounds_.total))
      return QVFStageResult::kTooMany;
  }
  if (staged.quotaFolder.empty()) return QVFStageResult::kWritten;
  uint64_t held = 0;
  auto whileWhole = wholeHeld_.find(staged.quotaFolder);
  if (whileWhole != wholeHeld_.end()) held = whileWhole->second;
  for (const auto& [key, other] : staged_)
    if (other.get() != before && other->quotaFolder == staged.quotaFolder) held += other->reserved;
  const int64_t size = QVFQuotaSize(staged.quotaFolder.c_str());
  const uint64_t used = size < 0 ? 0 : static_cast<uint64_t>(size);
  // Compared so that no sum can wrap past 2^64.
  if (staged.total >= account.quotaLimit) return QVFStageResult::kQuota;
  const uint64_t room = account.quotaLimit - staged.total;
  if (used >= room || held >= room - used) return QVFStageResult::kQuota;
  return QVFStageResult::kWritten;
}

void QVFStagedUploads::CountWritten(Staged& staged, uint64_t growth, bool whole) {
  if (staged.quotaFolder.empty()) return;
  std::lock_guard<std::mutex> registry(lock_);
  // Counted as used before the hold shrinks: no check in between sees neither.
  if (growth > 0) QVFQuotaAdd(staged.quotaFolder.c_str(), growth);
  const uint64_t less = std::min(growth, staged.reserved);
  staged.reserved -= less;
  if (whole) {
    auto at = wholeHeld_.find(staged.quotaFolder);
    if (at != wholeHeld_.end() && (at->second -= std::min(at->second, less)) == 0) wholeHeld_.erase(at);
  }
}

void QVFStagedUploads::ReleaseWhole(Staged& staged) {
  if (staged.quotaFolder.empty()) return;
  std::lock_guard<std::mutex> registry(lock_);
  auto at = wholeHeld_.find(staged.quotaFolder);
  if (at != wholeHeld_.end() && (at->second -= std::min(at->second, staged.reserved)) == 0) wholeHeld_.erase(at);
  staged.reserved = 0;
}

void QVFStagedUploads::EraseLocked(const std::string& key, const Staged* staged) {
  auto at = staged_.find(key);
  if (at != staged_.end() && at->second.get() == staged) staged_.erase(at);
}

QVFStageResult QVFStagedUploads::Write(const qvplat::BeneathRoot& home, const std::string& homeKey,
                                       const std::string& rel, const QVFPiece& piece, const QVFFileFinish& finish,
                                       std::string* located, uint64_t owner, const QVFUploadAccount& account) {
  if (piece.offset > piece.total || piece.length > piece.total - piece.offset) return QVFStageResult::kBadOffset;
  const std::string key = homeKey + '\0' + rel;
  const int64_t now = qvplat::WallClockSeconds();
  // Descriptors for this call only.
  qvplat::HeldFolder folder;
  HeldFile file;
  std::shared_ptr<Staged> staged;
  std::unique_lock<std::mutex> hold;
  const bool quota = account.quotaLimit != 0 && !account.quotaFolder.empty();
  if (piece.offset == 0) {
    const bool whole = piece.length == piece.total;
    // The first look at a quota folder walks its tree: never under the lock.
    if (quota) QVFQuotaSize(account.quotaFolder.c_str());
    staged = std::make_shared<Staged>();
    staged->total = piece.total;
    staged->account = account.key;
    if (quota) staged->quotaFolder = account.quotaFolder;
    // Held before the record is seen: a later piece waits until the file is made.
    hold = std::unique_lock<std::mutex>(staged->lock);
    std::shared_ptr<Staged> earlier;
    {
      std::lock_guard<std::mutex> registry(lock_);
      DropIdleLocked(now);
      auto at = staged_.find(key);
      const QVFStageResult admitted =
          AdmitLocked(*staged, at != staged_.end() ? at->second.get() : nullptr, whole, owner, account);
      if (admitted != QVFStageResult::kWritten) return admitted;
      if (quota) {
        staged->reserved = piece.total;
        if (whole) wholeHeld_[staged->quotaFolder] += piece.total;
      }
      // A new first piece ends an earlier staged file of the target.
      if (at != staged_.end()) {
        earlier = std::move(at->second);
        staged_.erase(at);
      }
      // A file that comes whole in its first piece is never continued: it needs no record.
      if (!whole) {
        staged->owner = owner;
        staged_.emplace(key, staged);
      }
    }
    if (earlier) {
      std::lock_guard<std::mutex> ended(earlier->lock);
      earlier->gone = true;
      earlier->Remove();
    }
    if (!staged->Begin(home, homeKey, rel, now, &folder, &file.fd)) {
      staged->gone = true;
      if (whole) {
        ReleaseWhole(*staged);
      } else {
        std::lock_guard<std::mutex> registry(lock_);
        EraseLocked(key, staged.get());
      }
      return QVFStageResult::kOpenFailed;
    }
    if (whole) {
      if (located) *located = staged->located;
      staged->gone = true;
      bool done = piece.length == 0 || qvplat::WriteFileAt(file.fd, piece.data, piece.length, 0);
      done = done && Finish(file.fd, finish) && folder.Rename(staged->stagedName, staged->targetName);
      if (done)
        QVFStages().Forget(staged->id);
      else
        staged->Remove();
      CountWritten(*staged, done ? piece.length : 0, true);
      ReleaseWhole(*staged);  // what was held for it goes, landed or not
      return done ? QVFStageResult::kComplete : QVFStageResult::kWriteFailed;
    }
  } else {
    {
      std::lock_guard<std::mutex> registry(lock_);
      auto at = staged_.find(key);
      if (at == staged_.end() || at->second->total != piece.total) return QVFStageResult::kBadOffset;
      // Another live connection's file: its pieces and ours would interleave.
      if (at->second->owner != 0 && at->second->owner != owner) return QVFStageResult::kBadOffset;
      staged = at->second;
    }
    hold = std::unique_lock<std::mutex>(staged->lock);
    // A piece may come again after a reconnect; one past what is held would leave a gap.
    if (staged->gone || piece.offset > staged->held) return QVFStageResult::kBadOffset;
    if (!staged->Reopen(home, &folder, &file.fd)) {
      // Its folder was moved or the file taken away: the client begins the file again.
      staged->gone = true;
      staged->Remove();
      std::lock_guard<std::mutex> registry(lock_);
      EraseLocked(key, staged.get());
      return QVFStageResult::kBadOffset;
    }
  }
  if (located) *located = staged->located;
  if (piece.length > 0 && !qvplat::WriteFileAt(file.fd, piece.data, piece.length, piece.offset))
    return QVFStageResult::kWriteFailed;
  const uint64_t reached = std::max(staged->held, piece.offset + piece.length);
  CountWritten(*staged, reached - staged->held, false);
  staged->held = reached;
  staged->lastUse = now;
  if (finish.attributes) staged->finish.attributes = finish.attributes;
  if (finish.lastWrite) staged->finish.lastWrite = finish.lastWrite;
  if (finish.accessed) staged->finish.accessed = finish.accessed;
  if (finish.modified) staged->finish.modified = finish.modified;
  if (piece.offset + piece.length < staged->total || staged->held < staged->total) return QVFStageResult::kWritten;
  // Whole: timed on its descriptor, then put in the target's place in one step.
  const bool done = Finish(file.fd, staged->finish) && folder.Rename(staged->stagedName, staged->targetName);
  if (done)
    QVFStages().Forget(staged->id);
  else
    staged->Remove();
  staged->gone = true;
  {
    std::lock_guard<std::mutex> registry(lock_);
    EraseLocked(key, staged.get());
  }
  return done ? QVFStageResult::kComplete : QVFStageResult::kWriteFailed;
}

void QVFStagedUploads::DropIdleLocked(int64_t now) {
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

void QVFStagedUploads::DropIdle() {
  std::lock_guard<std::mutex> hold(lock_);
  DropIdleLocked(qvplat::WallClockSeconds());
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

uint64_t QVFStagedUploads::Reserved(const std::string& quotaFolder) {
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t held = 0;
  auto whole = wholeHeld_.find(quotaFolder);
  if (whole != wholeHeld_.end()) held = whole->second;
  for (const auto& [key, staged] : staged_)
    if (staged->quotaFolder == quotaFolder) held += staged->reserved;
  return held;
}

void QVFStagedUploads::SetIdleLimit(int64_t seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  idleLimit_ = seconds;
}

void QVFStagedUploads::SetBounds(const QVFUploadBounds& bounds) {
  std::lock_guard<std::mutex> hold(lock_);
  bounds_ = bounds;
}

QVFStagedUploads& QVFUploads() {
  // Never destroyed: a connection thread may still write while the process ends.
  static QVFStagedUploads* uploads = new QVFStagedUploads;
  return *uploads;
}
