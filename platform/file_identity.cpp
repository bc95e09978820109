/*
 * Identifies files by device, inode and birth time taken with statx, never through a link. It acts
 * on a name only when the name still leads to a known regular file. Removal and reopening both
 * look up the name relative to an open folder descriptor, so the file that is checked and the file
 * that is acted on are found in the same folder.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qvplat {

namespace {

// The identity of what dir and name lead to (AT_EMPTY_PATH: dir itself),
// never through a link; *regular tells a regular file.
bool Look(int dir, const char* name, int flags, FileIdentity* out, bool* regular) {
  struct statx sx {};
  // Birth time is requested, but stx_mask shows whether the filesystem supplied it.
  if (::statx(dir, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return false;
  out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out->inode = sx.stx_ino;
  // Nanoseconds since the epoch; 2 s and 5 ns give 2000000005. Without a birth time, born is 0 and
  // identity rests on device and inode.
  out->born = (sx.stx_mask & STATX_BTIME)
                  ? static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                  : 0;
  *regular = S_ISREG(sx.stx_mode);
  return true;
}

}  // namespace

bool IdentityOf(int fd, FileIdentity* out) {
  bool regular = false;
  return Look(fd, "", AT_EMPTY_PATH, out, &regular);
}

IdentityRemoval RemoveIfIdentity(const char* path, const FileIdentity& id) {
  const std::string whole = path ? path : "";
  const size_t slash = whole.rfind('/');
  // An empty path or a trailing slash names no file that can be removed.
  if (whole.empty() || (slash != std::string::npos && slash + 1 == whole.size())) return IdentityRemoval::kNotThere;
  // "a/b" splits into "a" and "b", "/x" into "/" and "x", and "x" into "." and "x".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
  const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  int dir;
  do {
    // The O_PATH folder anchors both the lookup and the unlink, so renaming folders higher in the
    // path cannot split them.
    dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR);
  if (dir < 0) return errno == ENOENT || errno == ENOTDIR ? IdentityRemoval::kNotThere : IdentityRemoval::kUnreachable;
  FileIdentity found;
  bool regular = false;
  IdentityRemoval result = IdentityRemoval::kNotThere;
  // A name that leads to another file, or to a file that is not regular, is left alone and
  // reported as kNotThere.
  if (!Look(dir, name.c_str(), 0, &found, &regular))
    result = errno == ENOENT ? IdentityRemoval::kNotThere : IdentityRemoval::kUnreachable;
  else if (regular && found == id)
    result = ::unlinkat(dir, name.c_str(), 0) == 0 ? IdentityRemoval::kRemoved : IdentityRemoval::kUnreachable;
  ::close(dir);
  return result;
}

int OpenIfIdentity(int folderFd, const char* name, const FileIdentity& id) {
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO at the name from blocking the open, and O_NOFOLLOW refuses a link.
    fd = ::openat(folderFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  FileIdentity found;
  bool regular = false;
  if (!Look(fd, "", AT_EMPTY_PATH, &found, &regular) || !regular || !(found == id)) {
    ::close(fd);
    // ESTALE tells the caller that the name no longer leads to the expected file.
    errno = ESTALE;
    return -1;
  }
  return fd;
}

}  // namespace qvplat
