/*
 * Keeps one instance per lock file: an exclusive, non-blocking flock on a file created when
 * missing, held until Release or the destructor closes the descriptor.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qvplat {

namespace {

int LockNoWait(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno == EINTR) continue;
    // 0 when another descriptor holds the lock, -1 for any other failure.
    return errno == EWOULDBLOCK ? 0 : -1;
  }
}

}  // namespace

InstanceLock::~InstanceLock() { Release(); }

int InstanceLock::TryAcquire(const char* path) {
  if (fd_ >= 0) return 1;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int taken = LockNoWait(fd);
  if (taken != 1) {
    // close may change errno; the caller sees flock's reason.
    int saved = errno;
    close(fd);
    errno = saved;
    return taken;
  }
  fd_ = fd;
  return 1;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

}  // namespace qvplat
