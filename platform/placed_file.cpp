#include "platform/placed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/folder_walk.h"
#include "platform/regular_file.h"

namespace qvplat {

int OpenPlacedFile(const char* path) {
  const std::string whole = path ? path : "";
  const size_t cut = whole.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : whole.substr(0, cut);
  const std::string name = cut == std::string::npos ? whole : whole.substr(cut + 1);
  const int at = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  // O_NONBLOCK: a FIFO swapped in never blocks the open.
  const int fd = OpenEntryNoFollow(at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  ::close(at);
  if (fd < 0) return -1;
  struct stat st;
  const bool regular = CheckRegularFile(fd) && ::fstat(fd, &st) == 0;
  // A second name is a hard link the user made to a file elsewhere.
  const int error = !regular ? errno : st.st_nlink != 1 ? EPERM : 0;
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace qvplat
