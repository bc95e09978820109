// Files this system writes under a staged name beside their target and
// renames over it once whole: the file service's uploads (".qvup-" and 16
// hexadecimal digits), the file clients' downloads ("<target>.qvpart~" and
// six letters or digits) and the FTP client's ("<target>.qvftp-part~" and six).
// A name alone tells nothing: anyone may give a file of their own such a
// name. A staged file is known by record instead: each one made is entered,
// with its device and inode, in the process's journal (QVFStages()) from its
// making until it is renamed or removed. Only a journaled file is left out of
// listings and mirrors, and only a journaled file is ever removed as a stage.
// The journal is kept on disk by a process that opens it, so that what a
// killed run left is removed at the next start. Thread-safe.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_identity.h"

inline constexpr std::string_view kQVFUploadStagePrefix = ".qvup-";
inline constexpr std::string_view kQVFDownloadStageSuffix = ".qvpart~";
inline constexpr std::string_view kQVFFtpStageSuffix = ".qvftp-part~";

class QVFStageJournal {
 public:
  QVFStageJournal() = default;
  ~QVFStageJournal();
  QVFStageJournal(const QVFStageJournal&) = delete;
  QVFStageJournal& operator=(const QVFStageJournal&) = delete;

  // Keeps the journal in file (native) from now on. The stages an earlier
  // process entered there and left are removed where they still are the same
  // files; *removed gets their paths. Those whose folder cannot be reached
  // now stay on record for Sweep. false when the file cannot be written.
  bool Open(const std::string& file, std::vector<std::string>* removed = nullptr);
  // Stops writing the file (for tests); records stay in memory.
  void Close();

  // Enters the file just made as fd at path (native, absolute, or relative
  // for a process that never opens a journal). An empty identity when fd
  // cannot be looked at: then nothing is entered and nothing will be hidden.
  qvplat::FileIdentity Add(int fd, const std::string& path);
  // The staged file was renamed into place or removed.
  void Forget(const qvplat::FileIdentity& id);
  // Removes the staged file id at path if it still is that file, and forgets it.
  void Remove(const qvplat::FileIdentity& id, const std::string& path);

  // Whether the folder entry named name (native) with this device and inode
  // is a stage on record (while on record, its name and inode are its own).
  bool IsOwn(std::string_view name, uint64_t device, uint64_t inode) const;

  // Tries again the stages left by an earlier process that could not be
  // reached at Open; *removed gets the paths removed now.
  void Sweep(std::vector<std::string>* removed = nullptr);

  // Stages on record, this process's and those left over.
  size_t Size() const;

 private:
  struct Entry {
    qvplat::FileIdentity id;
    std::string path;
    bool leftOver = false;  // entered by an earlier process
  };
  // Entries are found by device and inode alone: a listing knows no birth.
  static qvplat::FileIdentity KeyOf(const qvplat::FileIdentity& id) { return {id.device, id.inode, 0}; }
  struct IdHash {
    size_t operator()(const qvplat::FileIdentity& id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
  };
  void AppendLocked(const qvplat::FileIdentity& id, const std::string& path);
  bool RewriteLocked();

  mutable std::mutex lock_;
  std::unordered_map<qvplat::FileIdentity, Entry, IdHash> entries_;
  std::atomic<size_t> count_{0};
  std::string file_;
  int fd_ = -1;
  size_t appended_ = 0;  // lines appended since the file was last rewritten
};

// The process's one journal.
QVFStageJournal& QVFStages();

// Shorthand for listings: an entry of a folder that is a stage on record.
inline bool QVFIsOwnStage(std::string_view name, uint64_t device, uint64_t inode) {
  return QVFStages().IsOwn(name, device, inode);
}
