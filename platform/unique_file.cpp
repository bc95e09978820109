/*
 * Creates a uniquely named file from the mkostemp template held in *path, gives it the requested
 * mode, and on success writes the chosen name back.
 */
#include "platform/unique_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qvplat {

int CreateUniqueFile(std::string* path, unsigned mode) {
  std::vector<char> name(path->begin(), path->end());
  name.push_back(0);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // A file whose mode cannot be set is removed, and *path keeps its template.
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(name.data());
    return -1;
  }
  path->assign(name.data());
  return fd;
}

}  // namespace qvplat
