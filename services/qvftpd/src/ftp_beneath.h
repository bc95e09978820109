// FtpBeneath: the real entry behind a resolved virtual path, reached beneath
// the folder of the mapping that holds it. The folders of a mapping are the
// operator's, but what lies inside them may be changed by anyone who can
// write there: a link planted inside may lead elsewhere inside the mapped
// folder, never out of it, so no command reads, writes, lists, removes or
// renames anything outside. Every file command of the server goes through
// here.
// Not thread-safe: made and used by one command on the session's thread.
#pragma once
#include <string>

#include "platform/beneath.h"
#include "platform/files.h"

struct FtpMapping;

class FtpBeneath {
 public:
  FtpBeneath() = default;
  FtpBeneath(const FtpBeneath&) = delete;
  FtpBeneath& operator=(const FtpBeneath&) = delete;
  ~FtpBeneath();

  // The entry of a mapping in force (its base folder and the path beneath
  // it, both GBK). False when the mapped folder cannot be opened, or not as
  // the operator named it (platform/trusted_root.h).
  bool Open(const FtpMapping& mapping);
  bool Open(const std::string& baseFolder, const std::string& relPath);

  // What lies there; a place that cannot be reached beneath reads as missing.
  qvplat::PathKind Kind(bool followLast = true) const;
  bool Stat(bool followLast, qvplat::PathInfo* info) const;

  // The entry opened with open(2) flags; -1 with errno (EXDEV for a link that
  // would lead out).
  int OpenFile(int flags, unsigned mode = 0644) const;
  // The entry as an existing regular file for reading, checked on the opened
  // descriptor (a pipe or device swapped in fails at once); info gets its
  // kind, size and times. -1 on failure.
  int OpenRegularForRead(qvplat::PathInfo* info) const;
  // A name by which path-taking code reaches the folder itself, opened
  // beneath: valid while this object lives. "" when it cannot be opened.
  std::string FolderPath();
  // Whether the entry name (GBK) of this folder, when it is a link, leads to
  // a place beneath the mapped folder.
  bool ChildStaysInside(const char* name) const;

  bool MakeFolder() const;
  bool RemoveFolder() const;
  bool RemoveFile() const;
  // Sets the access and modification times.
  bool SetTime(int64_t seconds) const;
  bool SetPermissions(unsigned mode) const;
  // Moves this entry to the place of another without replacing anything
  // there (errno EEXIST); the two may lie in different mapped folders.
  bool MoveTo(const FtpBeneath& target) const;

 private:
  qvplat::BeneathRoot root_;
  std::string rel_;  // native, '/' separated, "" for the mapped folder itself
  int folder_ = -1;  // FolderPath's descriptor
};
