#include "platform/secret_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/random.h"

namespace qvplat {
namespace {

constexpr mode_t kSecretMode = 0640;

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool GroupId(const std::string& name, gid_t* gid, std::string* why) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || !found) {
    *why = "no group named " + name;
    return false;
  }
  *gid = found->gr_gid;
  return true;
}

// Whether the open file is one this process made: a regular file of n bytes,
// its own, under one name (a hard link planted there would have its mode and
// group changed along with it).
bool OwnSecretFile(int fd, size_t n) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == n &&
         st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Reads exactly n bytes from an open regular file of that size.
bool ReadWhole(int fd, size_t n, std::string* secret) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != n) return false;
  std::string bytes(n, '\0');
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, bytes.data() + done, n - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  *secret = std::move(bytes);
  return true;
}

// Group (when named) and mode of the open file; the mode last, so the group's
// read right never reaches a group the file is about to leave.
bool SetAccess(int fd, bool setGroup, gid_t gid, const std::string& path, std::string* why) {
  if (::fchmod(fd, 0600) != 0 || (setGroup && ::fchown(fd, static_cast<uid_t>(-1), gid) != 0) ||
      ::fchmod(fd, kSecretMode) != 0) {
    *why = Reason("cannot set the owner or mode of", path);
    return false;
  }
  return true;
}

}  // namespace

bool EnsureSecretFile(const std::string& path, size_t n, const std::string& group, std::string* secret,
                      std::string* why) {
  gid_t gid = 0;
  const bool setGroup = !group.empty();
  if (setGroup && !GroupId(group, &gid, why)) return false;
  // Non-blocking: a FIFO planted there must not hold the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    if (!OwnSecretFile(fd, n)) {
      ::close(fd);
      *why = "not a file of " + std::to_string(n) + " bytes of this user's under one name: " + path;
      return false;
    }
    const bool ok = SetAccess(fd, setGroup, gid, path, why);
    const bool read = ok && ReadWhole(fd, n, secret);
    ::close(fd);
    if (ok && !read) *why = "not a file of " + std::to_string(n) + " bytes: " + path;
    return read;
  }
  if (errno != ENOENT) {
    *why = Reason("cannot open", path);
    return false;
  }
  std::string bytes(n, '\0');
  if (!RandomBytes(bytes.data(), n)) {
    *why = "no random bytes for " + path;
    return false;
  }
  // Made whole under another name and renamed in place: a reader never sees a part.
  const std::string made = path + ".new";
  ::unlink(made.c_str());
  fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = Reason("cannot create", made);
    return false;
  }
  bool ok = SetAccess(fd, setGroup, gid, made, why);
  if (ok && !(WriteFile(fd, bytes.data(), bytes.size()) && SyncFile(fd))) {
    *why = Reason("cannot write", made);
    ok = false;
  }
  ::close(fd);
  if (ok && ::rename(made.c_str(), path.c_str()) != 0) {
    *why = Reason("cannot rename into", path);
    ok = false;
  }
  if (!ok) {
    ::unlink(made.c_str());
    return false;
  }
  *secret = std::move(bytes);
  return true;
}

bool ReadSecretFile(const std::string& path, size_t n, std::string* secret) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool read = ReadWhole(fd, n, secret);
  ::close(fd);
  return read;
}

bool EqualSecrets(const void* a, const void* b, size_t n) {
  const volatile unsigned char* x = static_cast<const unsigned char*>(a);
  const volatile unsigned char* y = static_cast<const unsigned char*>(b);
  unsigned char difference = 0;
  for (size_t i = 0; i < n; ++i) difference |= x[i] ^ y[i];
  return difference == 0;
}

}  // namespace qvplat
