// Files that clients upload piece by piece into a home folder. Every file is
// written to a staged file beside its target, made new (O_EXCL) under a name
// nobody can predict, and renamed over the target only once whole: an upload
// that breaks off, a client or a daemon killed halfway, leaves the target as
// it was. The record of a staged file outlives the session that began it, so
// a client that reconnects continues where it was; a process that restarts
// has no records, and the client begins the file again. Names are resolved
// beneath the home (platform/beneath.h). Thread-safe.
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
  QVFStageResult Write(const qvplat::BeneathRoot& home, const std::string& homeKey, const std::string& rel,
                       const QVFPiece& piece, const QVFFileFinish& finish, std::string* located = nullptr,
                       uint64_t owner = 0);
  // The connection owner has ended: its staged files wait for anyone's next piece.
  void Release(uint64_t owner);
  // A number for a connection's uploads, never 0 and never given twice.
  static uint64_t NewOwner();

  // Staged files not yet whole (their descriptors stay open).
  size_t Pending();
  // For tests: how long a staged file may wait for its next piece before a
  // new upload drops it (one hour built in).
  void SetIdleLimit(int64_t seconds);

  struct Staged;

 private:
  void DropIdle(int64_t now);

  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<Staged>> staged_;
  int64_t idleLimit_ = 3600;
};

// The daemon's one registry of staged uploads.
QVFStagedUploads& QVFUploads();
