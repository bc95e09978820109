// QVFFileFind: walks one folder's entries ("." and ".." included; callers skip
// them with QVFIsSelfDir) matching a mask of '*' and '?' (without regard to
// case, "*.*" matching every name). Entry names are GBK, GB18030 beyond it; an
// entry whose name cannot be converted from the file system's encoding (bytes
// invalid in it), or does not fit, is skipped and kept in LeftOut() for the
// caller to report. A symbolic link is reported with its target's kind and
// times, with isLink set. Not thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Entry flags, also used by QVFSetFileAttrib and directory listings.
enum : uint32_t {
  QVF_FOLDER = 0x01,
  QVF_READONLY = 0x02,  // no write bit at all
  QVF_HIDDEN = 0x04,    // name starts with '.'
  QVF_SYSTEM = 0x08,    // neither a regular file nor a folder (device, pipe, socket, dangling link)
};

namespace qvplat {
class FolderReader;
}

class QVFFileFind {
 public:
  QVFFileFind();
  virtual ~QVFFileFind();
  QVFFileFind(const QVFFileFind&) = delete;
  QVFFileFind& operator=(const QVFFileFind&) = delete;

  // Ends any running search and starts one over folder (normalised, trailing '/')
  // with mask (cut to 31 characters). 1 when a first entry was found.
  int FindFirst(const char* folder, const char* mask = "*");
  // Fills the entry of the one path given.
  int FindFirst2(const char* path);
  // The next entry; 0 at the end.
  int FindNext();
  // Ends the search and clears the entry.
  void FindClose();

  bool IsFolder() const { return (flags & QVF_FOLDER) != 0; }
  // The current entry's name as the file system holds it (a search's entry only).
  const std::string& NativeName() const { return entry_; }
  // Whether the current entry is a file this process staged (on record).
  bool IsOwnStage() const;

  // An entry the search skipped because its name cannot be carried: the name
  // as a log line may show it (qvfile::PrintableNative), why, and what the
  // entry is (QVF_FOLDER, QVF_HIDDEN, QVF_SYSTEM as an entry's flags), so that
  // a caller names it only where it would list it. An entry that could not be
  // looked at counts as a system entry.
  struct LeftOutName {
    std::string name;
    const char* why;
    uint32_t flags = QVF_SYSTEM;
  };
  // Those of the search since FindFirst.
  const std::vector<LeftOutName>& LeftOut() const { return leftOut_; }
  // Adds the current entry to them, for a caller that cannot carry its name
  // either (why: a text that lives as long as the search).
  void LeaveOut(const char* why);

  // The current entry.
  char name[260] = {};
  uint32_t flags = 0;
  uint32_t creationTime = 0;  // seconds since 1970
  uint32_t lastAccessTime = 0;
  uint32_t lastWriteTime = 0;
  uint64_t size = 0;
  uint8_t isLink = 0;
  // Which file the entry itself is (a link's own), with NativeName: enough
  // to tell a stage on record (qvfile/staged_names.h) from a user's file.
  uint64_t device = 0;
  uint64_t inode = 0;
  // The search.
  char folder[260] = {};
  char mask[32] = {};

 private:
  // native: the entry's name in the running search (inSearch), else a path.
  bool FillEntry(const std::string& native, bool inSearch, const std::string& gbkName);
  // Keeps the running search's entry native as left out.
  void KeepLeftOut(const std::string& native, const char* why);
  void ClearEntry();

  std::unique_ptr<qvplat::FolderReader> reader_;
  std::vector<LeftOutName> leftOut_;
  std::string entry_, gbk_;  // kept between entries: a large folder would allocate per entry
};
