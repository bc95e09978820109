// A folder held open, and files worked on by their descriptors: for a file
// that is made beside another and later put in its place, where nothing may
// be looked up by its path again in between (a link or a renamed folder
// swapped in meanwhile would lead elsewhere). Descriptors are close-on-exec.
// Thread-safe: a HeldFolder is not changed by its operations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvplat {

class BeneathRoot;
struct FileIdentity;
struct PathInfo;

class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder() { Close(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The folder rel names beneath root ("" the root itself).
  bool Open(const BeneathRoot& root, const char* rel);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // What an entry of the folder is, a link reported as a link. Missing
  // entries answer false with errno ENOENT.
  bool Stat(const std::string& name, PathInfo* info) const;
  // A new file named prefix and 16 random hex digits, made where nothing
  // stands (never through a link): nobody can guess the name to plant
  // anything there first. The read-write descriptor, or -1; *name gets the name.
  int CreateUnique(const std::string& prefix, std::string* name, unsigned mode = 0644) const;
  // Opens name for reading and writing, never through a link, if it still
  // is the file id names; -1 otherwise.
  int OpenSame(const std::string& name, const FileIdentity& id) const;
  // Renames an entry of the folder over another in one step.
  bool Rename(const std::string& from, const std::string& to) const;
  // Removes name while it still names the file open as fd, and only then.
  bool RemoveIfSame(const std::string& name, int fd) const;

 private:
  int fd_ = -1;
};

// Writes all n bytes at offset, without moving the file position.
bool WriteFileAt(int fd, const void* data, size_t n, uint64_t offset);
// Sets the modification and access times of an open file, in seconds since
// 1970; a negative value leaves that time as it is.
bool SetFileTimesFd(int fd, int64_t modified, int64_t accessed);
// Takes every write bit off an open file.
bool ClearWriteBits(int fd);

}  // namespace qvplat
