// One running instance per install folder: an exclusive flock on a lock file.
// The lock goes with the process (also when it dies), so a crashed daemon never
// blocks the next start. The descriptor is close-on-exec, so programs started
// by the holder do not inherit the lock. Not thread-safe per object.
#pragma once

namespace qvplat {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens (creating, mode 0644) the file and takes the lock without waiting.
  // 1 taken, 0 another process holds it, -1 the file cannot be opened (errno).
  int TryAcquire(const char* path);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qvplat
