#include "platform/trusted_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <string_view>

#include "platform/install_path.h"

namespace qvplat {
namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;

std::atomic<bool> kernelLacksOpenat2{false};

void PushFront(std::deque<std::string>* rest, std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  rest->insert(rest->begin(), parts.begin(), parts.end());
}

int Fail(int error) {
  errno = error;
  return -1;
}

// Keeps errno across a close on a failed path.
void Drop(int fd) {
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  errno = saved;
}

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// One call when no link lies on the way at all, as for most homes: -1 with
// *walk set when the component walk must decide.
int OpenWithoutLinks(const char* path, bool* walk) {
  *walk = true;
  if (kernelLacksOpenat2.load()) return -1;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EAGAIN)) *walk = false;
  if (fd < 0 && errno == ENOSYS) kernelLacksOpenat2.store(true);
  return static_cast<int>(fd);
}

// The walk: each component opened from the folder before it with O_NOFOLLOW;
// a link met is read, its owner checked, and its target walked in its place.
// With missing given, a component that does not exist ends the walk there:
// the folder reached is returned and *missing gets what is left to walk.
int Walk(const char* path, std::string* leadsTo, std::deque<std::string>* missing = nullptr) {
  std::deque<std::string> rest;
  PushFront(&rest, path);
  int at = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    const int fd = ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && missing) {
      rest.push_front(name);
      *missing = std::move(rest);
      return at;
    }
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      Drop(fd);
      Drop(at);
      return -1;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(at);
      at = fd;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      ::close(fd);
      ::close(at);
      return Fail(ENOTDIR);
    }
    char buffer[4096];
    const ssize_t n = ::readlinkat(fd, "", buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
      ::close(at);
      return Fail(n == 0 ? ENOENT : ENAMETOOLONG);
    }
    const std::string target(buffer, static_cast<size_t>(n));
    if (!TrustedOwner(st.st_uid)) {
      if (leadsTo) {
        const std::string holder = PlaceOf(at);
        *leadsTo = target[0] == '/' ? target : holder + (holder == "/" ? "" : "/") + target;
      }
      ::close(at);
      return Fail(EACCES);
    }
    if (++links > kMaxLinks) {
      ::close(at);
      return Fail(ELOOP);
    }
    if (target[0] == '/') {
      ::close(at);
      at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (at < 0) return -1;
    }
    PushFront(&rest, target);
  }
  // Ended on the start itself: "/" named, or a link leading there.
  struct stat st;
  if (::fstat(at, &st) != 0 || !S_ISDIR(st.st_mode)) {
    Drop(at);
    return Fail(ENOTDIR);
  }
  return at;
}

}  // namespace

std::string PlaceOf(int fd) {
  char buffer[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/') return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

namespace {

// EPERM when the open folder fd (at real, its place) is the install folder or
// lies inside it, or, with holdsCounts, holds it; else 0.
int InstallRelation(int fd, const std::string& real, bool holdsCounts) {
  std::string install = InstallFolder();
  while (install.size() > 1 && install.back() == '/') install.pop_back();
  struct stat mine, theirs;
  if (::fstat(fd, &mine) != 0) return EPERM;
  // The install folder by what it is as well: a second name (a bind mount)
  // of it is still it.
  const int installFd = ::open(install.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (installFd >= 0) {
    const bool same = ::fstat(installFd, &theirs) == 0 && theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
    const std::string place = PlaceOf(installFd);
    ::close(installFd);
    if (same) return EPERM;
    if (!place.empty()) install = place;
  }
  // A place unknown (a folder since removed, outside this namespace) is no
  // place to compare: refused.
  if (real.empty() || real[0] != '/') return EPERM;
  auto within = [](const std::string& inner, const std::string& outer) {
    return inner == outer || outer == "/" ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
  };
  return within(real, install) || (holdsCounts && within(install, real)) ? EPERM : 0;
}

// Makes each missing component beneath the open folder at (which it closes)
// and opens it without following a link: a name that turned into a link, or
// into anything else than a folder, between the two steps is refused.
int MakeBeneath(int at, std::deque<std::string>* missing, unsigned mode) {
  // A step back up past a folder to be made would make the ancestor's check
  // worthless; a home is named without such steps.
  for (const std::string& name : *missing) {
    if (name == "..") {
      ::close(at);
      return Fail(EINVAL);
    }
  }
  while (!missing->empty()) {
    const std::string name = missing->front();
    missing->pop_front();
    if (::mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) {
      Drop(at);
      return -1;
    }
    const int fd = ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      Drop(fd);
      return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Fail(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
    }
    at = fd;
  }
  return at;
}

}  // namespace

int InstallOverlapOf(int fd, const std::string& real) { return InstallRelation(fd, real, true); }

int MakeFoldersBeneath(int root, const std::string& rel, unsigned mode) {
  std::deque<std::string> parts;
  PushFront(&parts, rel);
  for (const std::string& part : parts)
    if (part == "..") return Fail(EXDEV);
  const int at = ::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return at < 0 ? -1 : MakeBeneath(at, &parts, mode);
}

int WalkTrustedFolder(const char* path, std::string* leadsTo) {
  if (!path || !*path) return Fail(ENOENT);
  bool walk = false;
  const int fd = OpenWithoutLinks(path, &walk);
  return walk ? Walk(path, leadsTo) : fd;
}

bool SameFolder(int one, int other) {
  struct stat a, b;
  return ::fstat(one, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenTrustedFolder(const char* path, std::string* leadsTo, std::string* place) {
  const int fd = WalkTrustedFolder(path, leadsTo);
  if (fd < 0) return -1;
  const std::string real = PlaceOf(fd);
  if (const int error = InstallOverlapOf(fd, real); error != 0) {
    if (leadsTo) *leadsTo = real;
    ::close(fd);
    return Fail(error);
  }
  if (place) *place = real;
  return fd;
}

int CreateTrustedFolder(const char* path, std::string* leadsTo, std::string* place, unsigned mode) {
  if (!path || !*path) return Fail(ENOENT);
  // One walk decides and makes: a second look after the first could meet
  // another way than the one checked.
  std::deque<std::string> missing;
  const int at = Walk(path, leadsTo, &missing);
  if (at < 0) return -1;
  if (missing.empty()) {
    const std::string real = PlaceOf(at);
    if (const int error = InstallOverlapOf(at, real); error != 0) {
      if (leadsTo) *leadsTo = real;
      ::close(at);
      return Fail(error);
    }
    if (place) *place = real;
    return at;
  }
  // Nothing is made in the install folder or below it; above it, the new
  // folders are beside it.
  const std::string ancestor = PlaceOf(at);
  if (const int error = InstallRelation(at, ancestor, false); error != 0) {
    if (leadsTo) *leadsTo = ancestor;
    ::close(at);
    return Fail(error);
  }
  const int made = MakeBeneath(at, &missing, mode);
  if (made < 0) return -1;
  const std::string real = PlaceOf(made);
  if (const int error = InstallOverlapOf(made, real); error != 0) {
    if (leadsTo) *leadsTo = real;
    ::close(made);
    return Fail(error);
  }
  if (place) *place = real;
  return made;
}

}  // namespace qvplat
