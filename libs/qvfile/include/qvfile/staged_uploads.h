// Files that clients upload piece by piece into a home folder. Every file is
// written to a staged file beside its target, made new (O_EXCL) under a name
// nobody can predict, and renamed over the target only once whole: an upload
// that breaks off, a client or a daemon killed halfway, leaves the target as
// it was. The record of a staged file outlives the session that began it, so
// a client that reconnects continues where it was; a process that restarts
// has no records, and the client begins the file again. A record holds no
// descriptor between pieces: the staged file is found again by its folder,
// name and identity, and is on record in the stage journal
// (qvfile/staged_names.h) from its making to its end. Files begun and not
// finished are bounded per connection, per account and in all, and their
// announced totals are held against the quota until they end, so that
// parallel uploads cannot pass it. Names are resolved beneath the home
// (platform/beneath.h). Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qvplat {
class BeneathRoot;
}

enum class QVFStageResult {
  kWritten,      // the piece is in the staged file
  kComplete,     // the piece made the file whole: it stands under its name now
  kOpenFailed,   // the target is no file, or nothing could be staged for it
  kBadOffset,    // a later piece without a staged file, or past what it holds
  kWriteFailed,  // writing, timing or renaming failed
  kQuota,        // the announced total does not fit the quota beside what is held for others
  kTooMany,      // the connection, the account or all of them have as many files begun as they may
};

// Whose upload it is, for the bounds; a file of a home with a quota holds its
// announced total against it until it ends.
struct QVFUploadAccount {
  std::string key;          // the account; "" counts only toward the total bound
  std::string quotaFolder;  // as QVFQuotaSize knows it (GBK)
  uint64_t quotaLimit = 0;  // bytes; 0 no quota
};

// Files begun and not finished, at most (0 no bound).
struct QVFUploadBounds {
  size_t perConnection = 8;
  size_t perAccount = 64;
  size_t total = 1024;
};

struct QVFPiece {
  uint64_t total = 0;   // the file's size
  uint64_t offset = 0;  // where this piece goes
  const void* data = nullptr;
  uint32_t length = 0;
};

// How the finished file is left; each field 0 leaves that part as written.
struct QVFFileFinish {
  uint32_t attributes = 0;   // QVF_READONLY counts
  uint64_t lastWrite = 0;    // FILETIME; before modified
  uint32_t accessed = 0;     // seconds since 1970
  uint32_t modified = 0;     // seconds since 1970, used when lastWrite is 0
};

class QVFStagedUploads {
 public:
  QVFStagedUploads() = default;
  ~QVFStagedUploads();
  QVFStagedUploads(const QVFStagedUploads&) = delete;
  QVFStagedUploads& operator=(const QVFStagedUploads&) = delete;

  // Writes a piece of the file rel (native, relative to home; homeKey tells
  // homes apart). A piece at offset 0 begins a new staged file, dropping an
  // earlier one of the target; a later piece continues the staged file of
  // the same target and total at an offset within what it holds. The piece
  // that makes the file whole applies finish and renames the file over its
  // target. *located gets the target's place relative to home (a link that
  // stays inside leads elsewhere). owner (0: none) names the connection: a
  // staged file begun by one is continued by no other while it lasts, so two
  // clients sending one file at once never mix their bytes; once its owner
  // has gone (Release), a reconnected client continues it.
  // The first piece of a file is refused (kTooMany) when its owner or account
  // already have as many files begun as the bounds allow, and (kQuota) when
  // the quota's use, the totals held for the folder's other files and its own
  // total would not fit the limit. The bytes written count toward the quota
  // folder's use (QVFQuotaAdd) as they land.
  QVFStageResult Write(const qvplat::BeneathRoot& home, const std::string& homeKey, const std::string& rel,
                       const QVFPiece& piece, const QVFFileFinish& finish, std::string* located = nullptr,
                       uint64_t owner = 0, const QVFUploadAccount& account = {});
  // The connection owner has ended: its staged files wait for anyone's next piece.
  void Release(uint64_t owner);
  // A number for a connection's uploads, never 0 and never given twice.
  static uint64_t NewOwner();

  // Staged files not yet whole.
  size_t Pending();
  // Bytes held against the quota folder for files not yet whole.
  uint64_t Reserved(const std::string& quotaFolder);
  // Drops, with their staged files, the records nobody wrote for the idle
  // limit; the daemon's minute work calls it, and so does every new upload.
  void DropIdle();
  // How long a staged file may wait for its next piece (one hour built in).
  void SetIdleLimit(int64_t seconds);
  void SetBounds(const QVFUploadBounds& bounds);

  struct Staged;

 private:
  void DropIdleLocked(int64_t now);
  // Ends the record of key if it still is staged (under the registry's lock).
  void EraseLocked(const std::string& key, const Staged* staged);
  // The first piece's bounds and quota, under the registry's lock; before is
  // the record the new file replaces.
  QVFStageResult AdmitLocked(const Staged& staged, const Staged* before, bool whole, uint64_t owner,
                             const QVFUploadAccount& account);
  // Bytes written: the quota folder's use grows and the file's hold shrinks.
  void CountWritten(Staged& staged, uint64_t growth, bool whole);
  // A file written whole in its first piece has ended: what it still held goes.
  void ReleaseWhole(Staged& staged);

  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<Staged>> staged_;
  // What files written whole in their first piece hold while they are written.
  std::unordered_map<std::string, uint64_t> wholeHeld_;
  int64_t idleLimit_ = 3600;
  QVFUploadBounds bounds_;
};

// The daemon's one registry of staged uploads.
QVFStagedUploads& QVFUploads();
