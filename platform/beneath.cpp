#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "files_at.h"
#include "platform/files.h"
#include "platform/trusted_root.h"

namespace qvplat {
namespace {

std::atomic<bool> walkOnly{false};
std::atomic<bool> kernelLacksOpenat2{false};

// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;

std::string_view Relative(const char* rel) {
  std::string_view path = rel ? rel : "";
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

// Components in order, without empty ones and ".".
std::deque<std::string> Split(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const size_t cut = path.find('/');
    std::string_view part = path.substr(0, cut);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

// Keeps errno across the closes of a failed walk.
void CloseAll(std::vector<int>* fds) {
  const int saved = errno;
  for (int fd : *fds) ::close(fd);
  fds->clear();
  errno = saved;
}

int Fail(int error) {
  errno = error;
  return -1;
}

// The walk for kernels without openat2, and for absolute links: every
// component is opened with O_NOFOLLOW from the folder before it, and a link
// is read and expanded here, so nothing the kernel follows on its own can
// lead out. The descriptors of the folders passed are kept: ".." steps back
// to the one before, never above the root.
int Walk(int rootFd, const std::string& real, std::string_view rel, int flags, unsigned mode, bool followLast) {
  std::vector<int> passed;
  auto top = [&] { return passed.empty() ? rootFd : passed.back(); };
  std::deque<std::string> rest = Split(rel);
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  int links = 0;
  // Replaces the link just met by its target's components.
  auto expand = [&](const std::string& target) -> bool {
    if (++links > kMaxLinks) return Fail(ELOOP), false;
    std::string_view path = target;
    if (path.empty()) return Fail(ENOENT), false;
    if (path.front() == '/') {
      const bool inside = !real.empty() && path.substr(0, real.size()) == real &&
                          (path.size() == real.size() || path[real.size()] == '/' || real == "/");
      if (!inside) return Fail(EXDEV), false;
      CloseAll(&passed);
      path.remove_prefix(real == "/" ? 0 : real.size());
    }
    std::deque<std::string> parts = Split(path);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    return true;
  };
  auto readLink = [](int dirFd, const char* name, std::string* target) {
    char buffer[4096];
    const ssize_t n = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    target->assign(buffer, static_cast<size_t>(n));
    return true;
  };
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == "..") {
      if (passed.empty()) return Fail(EXDEV);
      ::close(passed.back());
      passed.pop_back();
      continue;
    }
    std::string target;
    if (rest.empty()) {
      int fd = ::openat(top(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0 && (flags & O_PATH) && followLast) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
          const bool read = readLink(fd, "", &target);
          ::close(fd);
          if (!read || !expand(target)) return CloseAll(&passed), -1;
          continue;
        }
      }
      if (fd >= 0 || !followLast || exclusive) {
        CloseAll(&passed);
        return fd;
      }
      const int error = errno;
      if (!readLink(top(), name.c_str(), &target)) {
        CloseAll(&passed);
        return Fail(error);
      }
      if (!expand(target)) return CloseAll(&passed), -1;
      continue;
    }
    int fd = ::openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return CloseAll(&passed), -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return CloseAll(&passed), -1;
    }
    if (S_ISDIR(st.st_mode)) {
      passed.push_back(fd);
      continue;
    }
    const bool isLink = S_ISLNK(st.st_mode) && readLink(fd, "", &target);
    ::close(fd);
    if (!isLink) return CloseAll(&passed), Fail(ENOTDIR);
    if (!expand(target)) return CloseAll(&passed), -1;
  }
  // Ended on a folder reached by "..", a link, or the root itself.
  const int fd = ::openat(top(), ".", flags | O_CLOEXEC, mode);
  CloseAll(&passed);
  return fd;
}

// The kernel's own walk: -1 with *walk set when the component walk must
// settle it instead.
int OpenBeneath(int rootFd, std::string_view rel, int flags, unsigned mode, bool followLast, bool* walk) {
  *walk = true;
  if (walkOnly.load() || kernelLacksOpenat2.load()) return -1;
  const std::string path = rel.empty() ? std::string(".") : std::string(rel);
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    *walk = false;
    return static_cast<int>(fd);
  }
  if (errno == ENOSYS) {
    kernelLacksOpenat2.store(true);
  } else if (errno != EXDEV && errno != EAGAIN) {
    *walk = false;
  }
  // EXDEV also comes from an absolute link, which may name a place inside;
  // EAGAIN from a rename racing the lookup. The walk settles both.
  return -1;
}

}  // namespace

void SetBeneathWalkOnly(bool on) { walkOnly.store(on); }

bool BeneathRoot::Open(const char* root) {
  Close();
  fd_ = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return false;
  name_ = root;
  return true;
}

bool BeneathRoot::OpenTrusted(const char* root, std::string* leadsTo) {
  Close();
  std::string place;
  fd_ = OpenTrustedFolder(root, leadsTo, &place);
  if (fd_ < 0) return false;
  name_ = root;
  std::lock_guard<std::mutex> hold(realLock_);
  real_ = place;
  return true;
}

bool BeneathRoot::SameAs(int fd) const { return fd_ >= 0 && SameFolder(fd_, fd); }

const std::string& BeneathRoot::Real() const {
  // Found when first needed: most roots only ever meet names that openat2
  // settles, and a look-up per open root is a cost every request would pay.
  std::lock_guard<std::mutex> hold(realLock_);
  if (!real_.empty() || fd_ < 0) return real_;
  // The place of the folder actually opened: one look-up, where realpath
  // reads every component of the name again (and could meet another folder
  // if one was swapped in meanwhile).
  char buffer[4096];
  const ssize_t n = ::readlink(DescriptorPath(fd_).c_str(), buffer, sizeof buffer);
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer && buffer[0] == '/') {
    real_.assign(buffer, static_cast<size_t>(n));
    return real_;
  }
  char* real = ::realpath(name_.c_str(), nullptr);
  if (real) {
    real_ = real;
    ::free(real);
  }
  return real_;
}

void BeneathRoot::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
  std::lock_guard<std::mutex> hold(realLock_);
  real_.clear();
}

int BeneathRoot::OpenAt(const char* rel, int flags, unsigned mode, bool followLast) const {
  if (fd_ < 0) return Fail(EBADF);
  const std::string_view path = Relative(rel);
  bool walk = false;
  const int fd = OpenBeneath(fd_, path, flags, mode, followLast, &walk);
  return walk ? Walk(fd_, Real(), path, flags, mode, followLast) : fd;
}

int BeneathRoot::OpenForRead(const char* rel) const { return OpenAt(rel, O_RDONLY | O_NONBLOCK); }
int BeneathRoot::OpenFolder(const char* rel) const { return OpenAt(rel, O_RDONLY | O_DIRECTORY); }

namespace {

// The folder that holds the last name of rel, and that name; the root itself
// has no such place.
class LastName {
 public:
  LastName(const BeneathRoot& root, const char* rel) {
    std::string_view path = Relative(rel);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    name_ = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name_.empty() || name_ == "." || name_ == "..") {
      errno = EINVAL;
      return;
    }
    const std::string parent(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    folder_ = root.OpenAt(parent.c_str(), O_PATH | O_DIRECTORY);
  }
  ~LastName() {
    if (folder_ >= 0) ::close(folder_);
  }
  LastName(const LastName&) = delete;
  LastName& operator=(const LastName&) = delete;

  bool Ok() const { return folder_ >= 0; }
  int Folder() const { return folder_; }
  const char* Name() const { return name_.c_str(); }

 private:
  int folder_ = -1;
  std::string name_;
};

}  // namespace

bool BeneathRoot::Stat(const char* rel, bool followLast, PathInfo* info) const {
  *info = PathInfo();
  const int fd = OpenAt(rel, O_PATH, 0, followLast);
  if (fd < 0) return false;
  const bool ok = StatAt(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, info);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool BeneathRoot::MakeFolder(const char* rel, unsigned mode) const {
  LastName last(*this, rel);
  return last.Ok() && ::mkdirat(last.Folder(), last.Name(), mode) == 0;
}

bool BeneathRoot::RemoveFile(const char* rel) const {
  LastName last(*this, rel);
  if (!last.Ok()) return false;
  struct stat st;
  if (::fstatat(last.Folder(), last.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR), false;
  return ::unlinkat(last.Folder(), last.Name(), 0) == 0;
}

bool BeneathRoot::RemoveFolder(const char* rel) const {
  LastName last(*this, rel);
  return last.Ok() && ::unlinkat(last.Folder(), last.Name(), AT_REMOVEDIR) == 0;
}

bool BeneathRoot::RemoveTree(const char* rel) const {
  LastName last(*this, rel);
  if (!last.Ok()) return false;
  struct stat st;
  if (::fstatat(last.Folder(), last.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) return ::unlinkat(last.Folder(), last.Name(), 0) == 0;
    return Fail(ENOTDIR), false;
  }
  const int fd = ::openat(last.Folder(), last.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  EmptyFolderAt(fd);
  return ::unlinkat(last.Folder(), last.Name(), AT_REMOVEDIR) == 0;
}

bool BeneathRoot::Rename(const char* from, const char* to) const {
  LastName source(*this, from);
  if (!source.Ok()) return false;
  LastName target(*this, to);
  return target.Ok() && ::renameat(source.Folder(), source.Name(), target.Folder(), target.Name()) == 0;
}

bool BeneathRoot::Locate(const char* rel, std::string* located) const {
  const int fd = OpenAt(rel, O_PATH);
  if (fd < 0) return false;
  char buffer[4096];
  const ssize_t n = ::readlink(DescriptorPath(fd).c_str(), buffer, sizeof buffer);
  ::close(fd);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  const std::string_view where(buffer, static_cast<size_t>(n));
  // A root moved since it was opened no longer prefixes what lies in it.
  const std::string& real = Real();
  const std::string_view base = real == "/" ? std::string_view() : std::string_view(real);
  if (real.empty() || where.substr(0, base.size()) != base) return Fail(EXDEV), false;
  std::string_view rest = where.substr(base.size());
  if (!rest.empty() && rest.front() != '/') return Fail(EXDEV), false;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  located->assign(rest);
  return true;
}

std::string BeneathRoot::DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool BeneathRoot::SetTimes(const char* rel, int64_t modified, int64_t accessed) const {
  const int fd = OpenAt(rel, O_PATH);
  if (fd < 0) return false;
  timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(accessed < 0 ? 0 : accessed);
  times[0].tv_nsec = accessed < 0 ? UTIME_OMIT : 0;
  times[1].tv_sec = static_cast<time_t>(modified < 0 ? 0 : modified);
  times[1].tv_nsec = modified < 0 ? UTIME_OMIT : 0;
  // An O_PATH descriptor takes no futimens: its /proc name leads to the very file.
  const bool ok = ::utimensat(AT_FDCWD, DescriptorPath(fd).c_str(), times, 0) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool BeneathRoot::SetPermissions(const char* rel, unsigned mode) const {
  const int fd = OpenAt(rel, O_PATH);
  if (fd < 0) return false;
  const bool ok = ::chmod(DescriptorPath(fd).c_str(), mode) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace qvplat
