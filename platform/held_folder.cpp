/*
 * HeldFolder keeps an O_PATH descriptor to a folder opened through a BeneathRoot and performs
 * every name operation relative to it. These operations stat without following links, create
 * uniquely named files, reopen or remove a name only when it still leads to a known file, and
 * rename within the folder. Unique names come from random bytes pooled per thread. Free functions
 * write at an offset, set times and clear write bits on an open descriptor.
 */
#include "platform/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files_at.h"
#include "platform/beneath.h"
#include "platform/file_identity.h"
#include "platform/random.h"

namespace qvplat {

bool HeldFolder::Open(const BeneathRoot& root, const char* rel) {
  Close();
  // O_PATH gives a descriptor that only anchors lookups; it cannot be read.
  fd_ = root.OpenAt(rel, O_PATH | O_DIRECTORY);
  return fd_ >= 0;
}

void HeldFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Random bytes drawn from the kernel a batch at a time: one call per file
// showed in uploads of many small files.
bool TakeRandom(unsigned char* out, size_t n) {
  // One pool per thread needs no locking; 256 bytes serve 32 eight-byte names before a refill.
  thread_local unsigned char pool[256];
  thread_local size_t left = 0;
  // A refill discards any leftover bytes fewer than n.
  if (left < n) {
    if (!RandomBytes(pool, sizeof pool)) return false;
    left = sizeof pool;
  }
  left -= n;
  // Bytes are taken from the end of what is left and zeroed once handed out, so none is given
  // twice.
  std::memcpy(out, pool + left, n);
  std::memset(pool + left, 0, n);
  return true;
}

// prefix and 16 random hex digits.
bool RandomName(const std::string& prefix, std::string* name) {
  // Each byte gives two hex digits, high half first: 0x3A becomes "3a".
  static const char kHex[] = "0123456789abcdef";
  unsigned char bytes[8];
  if (!TakeRandom(bytes, sizeof bytes)) return false;
  *name = prefix;
  for (unsigned char b : bytes) {
    *name += kHex[b >> 4];
    *name += kHex[b & 15];
  }
  return true;
}

}  // namespace

bool HeldFolder::Stat(const std::string& name, PathInfo* info) const {
  *info = PathInfo();
  // The comma expression sets errno and then returns false.
  if (fd_ < 0) return errno = EBADF, false;
  return StatAt(fd_, name.c_str(), AT_SYMLINK_NOFOLLOW, info);
}

int HeldFolder::CreateUnique(const std::string& prefix, std::string* name, unsigned mode) const {
  // O_EXCL guarantees that this call created the file; a clash with an existing name tries a new
  // name, and any other error stops at once.
  for (int tries = 0; tries < 8; ++tries) {
    std::string candidate;
    if (!RandomName(prefix, &candidate)) return -1;
    int fd;
    do {
      fd = ::openat(fd_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  // After eight clashes errno still holds EEXIST.
  return -1;
}

int HeldFolder::OpenSame(const std::string& name, const FileIdentity& id) const {
  if (fd_ < 0) return errno = EBADF, -1;
  return OpenIfIdentity(fd_, name.c_str(), id);
}

bool HeldFolder::Rename(const std::string& from, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

// Removes the name only when it leads, without following a link, to the same device and inode as
// the open fd.
bool HeldFolder::RemoveIfSame(const std::string& name, int fd) const {
  struct stat mine {}, named {};
  if (::fstat(fd, &mine) != 0 || ::fstatat(fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) return false;
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

// pwrite leaves the descriptor's file offset untouched; a short write continues from the advanced
// offset.
bool WriteFileAt(int fd, const void* data, size_t n, uint64_t offset) {
  const char* at = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, at, n, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure instead of looping forever.
    if (done <= 0) return false;
    at += done;
    n -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

// A negative time leaves that timestamp unchanged through UTIME_OMIT, whose tv_sec is then
// ignored.
bool SetFileTimesFd(int fd, int64_t modified, int64_t accessed) {
  timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(accessed < 0 ? 0 : accessed);
  times[0].tv_nsec = accessed < 0 ? UTIME_OMIT : 0;
  times[1].tv_sec = static_cast<time_t>(modified < 0 ? 0 : modified);
  times[1].tv_nsec = modified < 0 ? UTIME_OMIT : 0;
  return ::futimens(fd, times) == 0;
}

// Clears every write bit and keeps the rest, including setuid and setgid.
bool ClearWriteBits(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && ::fchmod(fd, st.st_mode & 07555) == 0;
}

}  // namespace qvplat
