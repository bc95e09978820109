/*
 * Opens a path for reading and accepts it only if the descriptor just opened is a regular file,
 * filling a PathInfo from that same descriptor so the check and the details describe one file;
 * CreateNewFile makes a file that must not exist yet.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace qvplat {

bool CheckRegularFile(int fd, PathInfo* info) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // The open asked for nothing else that F_SETFL could change.
  fcntl(fd, F_SETFL, 0);
  if (info) {
    *info = PathInfo();
    info->kind = PathKind::kFile;
    info->size = static_cast<uint64_t>(st.st_size);
    info->mode = st.st_mode & 07777;
    info->accessed = st.st_atim.tv_sec;
    info->modified = st.st_mtim.tv_sec;
    info->changed = st.st_ctim.tv_sec;
    info->created = st.st_mtim.tv_sec;
  }
  return true;
}

int OpenRegularForRead(const char* path, PathInfo* info) {
  int fd;
  do {
    // O_NONBLOCK lets the open return at once when a FIFO sits at the path; CheckRegularFile then
    // rejects it, and for a regular file it clears the flag again.
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!CheckRegularFile(fd, info)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

int CreateNewFile(const char* path, unsigned createMode) {
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace qvplat
