/*
 * Sends a file range to a socket with sendfile, retrying when interrupted, and moves the caller's
 * offset only after a successful send.
 */
#include "platform/file_send.h"

#include <sys/sendfile.h>

#include <cerrno>

namespace qvplat {

long SendFileRange(int socketFd, int fileFd, int64_t* offset, size_t n) {
  off_t at = static_cast<off_t>(*offset);
  ssize_t sent;
  do {
    sent = ::sendfile(socketFd, fileFd, &at, n);
  } while (sent < 0 && errno == EINTR);
  // A failure returns before the copy-back, so *offset keeps its old value.
  if (sent < 0) return -1;
  *offset = at;
  return static_cast<long>(sent);
}

}  // namespace qvplat
