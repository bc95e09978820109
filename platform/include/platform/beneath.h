// Files and folders named relative to a root folder that no name can leave:
// for a folder whose contents others may change (a client's home, an FTP
// root), where a planted symbolic link must never carry a read, a write or a
// delete to a file outside it. Every component is resolved beneath the root
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS; on a kernel without
// it, a walk one component at a time with O_NOFOLLOW that expands each link
// itself). A link that stays inside keeps working, also an absolute one that
// names a place inside the root; a link, a ".." or an absolute name that
// would leave fails with errno EXDEV. Open takes the root as named;
// OpenTrusted takes it only as the operator named it (platform/trusted_root.h):
// the one for every root opened on a client's behalf.
//
// Relative paths are native names with '/' separators; a leading '/' is
// dropped, and "" (or "/", ".") names the root itself. Every descriptor is
// close-on-exec. Thread-safe: a BeneathRoot is not changed by its lookups.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

namespace qvplat {

struct PathInfo;

class BeneathRoot {
 public:
  BeneathRoot() = default;
  ~BeneathRoot() { Close(); }
  BeneathRoot(const BeneathRoot&) = delete;
  BeneathRoot& operator=(const BeneathRoot&) = delete;

  // Opens the root folder. False (errno set) when it is not a folder.
  bool Open(const char* root);
  // Opens the root by OpenTrustedFolder's walk and its check against the
  // install folder; false with its errno, *leadsTo where a refused root now leads.
  bool OpenTrusted(const char* root, std::string* leadsTo = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the folder open as fd is this root (device and inode).
  bool SameAs(int fd) const;

  // Opens what the path names with open(2) flags (O_RDONLY, O_RDWR, O_CREAT,
  // O_EXCL, O_TRUNC, O_DIRECTORY, O_NONBLOCK, O_PATH...). With O_CREAT |
  // O_EXCL, or when followLast is false, a link in the last place is never
  // followed (EEXIST, ELOOP). The descriptor, or -1.
  int OpenAt(const char* rel, int flags, unsigned mode = 0644, bool followLast = true) const;
  // Shorthands: a file for reading (a FIFO never blocks the open; check the
  // kind on the descriptor), a folder for listing its entries.
  int OpenForRead(const char* rel) const;
  int OpenFolder(const char* rel) const;
  // Looks the path up; followLast false reports a link in the last place
  // itself (kLink). Missing entries answer false with errno ENOENT.
  bool Stat(const char* rel, bool followLast, PathInfo* info) const;

  // These act on the last name itself, never on what a link there names: a
  // link is removed or moved as a link. The root itself is never their target
  // (EINVAL).
  bool MakeFolder(const char* rel, unsigned mode = 0755) const;
  bool RemoveFile(const char* rel) const;    // a file or a link, never a folder
  bool RemoveFolder(const char* rel) const;  // an empty folder
  // A folder and everything below it, never following a link; a link in the
  // last place goes as a link.
  bool RemoveTree(const char* rel) const;
  bool Rename(const char* from, const char* to) const;

  // Sets the modification and access times (seconds since 1970; a negative
  // value leaves that time as it is) and the permission bits of what the
  // path names, following links that stay beneath.
  bool SetTimes(const char* rel, int64_t modified, int64_t accessed) const;
  bool SetPermissions(const char* rel, unsigned mode) const;

  // The path relative to the root ("" for the root itself) of what rel
  // names, links that stay beneath followed: where a link inside leads.
  bool Locate(const char* rel, std::string* located) const;

  // The "/proc/self/fd/N" name of an open descriptor: for a library that
  // takes only paths, the name leads to exactly the file or folder that was
  // opened beneath the root, whatever is swapped in meanwhile.
  static std::string DescriptorPath(int fd);

 private:
  const std::string& Real() const;

  int fd_ = -1;
  std::string name_;  // as opened
  mutable std::mutex realLock_;
  mutable std::string real_;  // the root's resolved path, found when first needed
};

// For tests: resolve by the component walk even where openat2 exists.
void SetBeneathWalkOnly(bool walkOnly);

}  // namespace qvplat
