/*
 * Copies up to n bytes between two descriptors at their current offsets, retrying on EINTR, and
 * returns the count or -1.
 */
#include "platform/file_copy.h"

#include <unistd.h>

#include <cerrno>

namespace qvplat {

long CopyFileRange(int inFd, int outFd, size_t n) {
  ssize_t copied;
  do {
    copied = ::copy_file_range(inFd, nullptr, outFd, nullptr, n, 0);
  } while (copied < 0 && errno == EINTR);
  return copied < 0 ? -1 : static_cast<long>(copied);
}

}  // namespace qvplat
