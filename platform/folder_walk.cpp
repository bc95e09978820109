/*
 * Opens folders and entries under a root descriptor without following symbolic links, and sets
 * write permission on an open file. OpenFolderNoLinks walks one component at a time from a
 * duplicate of root and refuses "..", so every step stays below root. OpenEntryNoFollow opens a
 * single plain name inside one folder.
 */
#include "platform/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvplat {

int OpenFolderNoLinks(int root, const std::string& rel) {
  // A duplicate leaves the caller's root open; an empty rel returns just this duplicate.
  int at = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  size_t from = 0;
  while (at >= 0 && from < rel.size()) {
    size_t slash = rel.find('/', from);
    if (slash == std::string::npos) slash = rel.size();
    const std::string part = rel.substr(from, slash - from);
    from = slash + 1;
    // Empty and "." components are skipped: "a//./b" opens a, then b.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      ::close(at);
      // ".." would climb above root, so the walk refuses it with EXDEV.
      errno = EXDEV;
      return -1;
    }
    int next;
    do {
      next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    if (next < 0) {
      // A link met with O_DIRECTORY | O_NOFOLLOW answers ENOTDIR: say what it was.
      int error = errno;
      struct stat st {};
      if (error == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        error = ELOOP;
      ::close(at);
      errno = error;
      return -1;
    }
    ::close(at);
    at = next;
  }
  return at;
}

// Only a plain single name is accepted; "", ".", ".." and anything with a slash give EINVAL.
int OpenEntryNoFollow(int folder, const std::string& name, int flags) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SetWritableFd(int fd, bool writable) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // Writable is any write bit: one the owner gave others only is kept as it is.
  const mode_t now = st.st_mode & 07777;
  // Not writable clears every write bit (0664 becomes 0444); writable adds the owner's bit only
  // when no write bit is set (0440 becomes 0640).
  const mode_t mode = !writable ? now & 07555 : (now & 0222) ? now : now | 0200;
  // fchmod runs only when the mode actually changes.
  return mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
}

}  // namespace qvplat
