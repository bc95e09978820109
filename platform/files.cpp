/*
 * Wraps POSIX file and folder calls. They read and write by descriptor with EINTR retries, fill
 * PathInfo from statx, and replace whole files through a temporary name and a rename. Folder walks
 * work on open folder descriptors and never follow links: SizeAt sums regular-file sizes and can
 * record each folder's modification time, while EmptyFolderAt deletes depth first. Both walks take
 * ownership of the descriptor they are given. FolderReader holds one DIR stream, whose descriptor
 * also anchors StatEntry lookups.
 */
#include "platform/files.h"

#include <atomic>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/clock.h"
#include "files_at.h"

namespace qvplat {
namespace {

// Unknown modes fall back to read-only.
int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadExisting: return O_RDONLY;
    case OpenMode::kReadWriteCreate: return O_RDWR | O_CREAT;
    case OpenMode::kReadWriteTrunc: return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::kAppendExisting: return O_WRONLY | O_APPEND;
    case OpenMode::kAppendCreate: return O_WRONLY | O_APPEND | O_CREAT;
  }
  return O_RDONLY;
}

PathKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::kFile;
  if (S_ISDIR(mode)) return PathKind::kFolder;
  if (S_ISLNK(mode)) return PathKind::kLink;
  return PathKind::kOther;
}

// times[0] is access and times[1] is modification; both are set to the same whole second.
void BothTimes(timespec (&times)[2], int64_t seconds) {
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
}

// Takes ownership of dirFd: it is closed on every path. Returns -1 when the folder cannot be read
// or when stop is set. Each level of the recursion holds one open descriptor.
int64_t SizeAt(int dirFd, bool recursive, uint32_t pauseMs, const std::atomic<bool>* stop, const std::string& path,
               std::vector<FolderTime>* folders) {
  struct stat own;
  // The folder's own time is taken before fdopendir, which owns the descriptor from then on.
  if (folders && fstat(dirFd, &own) == 0) folders->push_back({path, own.st_mtim.tv_sec});
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return -1;
  }
  int64_t total = 0;
  while (dirent* e = readdir(dir)) {
    // stop is checked on every entry, so a cancel takes effect without waiting for the folder to
    // finish.
    if (stop && stop->load()) {
      closedir(dir);
      return -1;
    }
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    // Entries that vanish or cannot be read are skipped, not counted as errors.
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Links are not followed, so a link to a file adds nothing; each name of a hard-linked file is
    // counted.
    if (S_ISREG(st.st_mode)) {
      total += st.st_size;
    } else if (recursive && S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW refuses a folder that has been replaced by a link since fstatat.
      int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        const std::string subPath = folders ? path + "/" + name : std::string();
        int64_t part = SizeAt(sub, recursive, pauseMs, stop, subPath, folders);
        // A subfolder that fails (-1) or is empty adds nothing.
        if (part > 0) total += part;
        // A cancel seen inside the subtree is passed up as -1 instead of a partial total.
        if (stop && stop->load()) {
          closedir(dir);
          return -1;
        }
      }
    }
  }
  closedir(dir);
  // The pause after each folder throttles the walk: 100 folders at 5 ms spend at least 500 ms
  // asleep.
  if (pauseMs) SleepMs(pauseMs);
  return total;
}

// "a/b" gives "a", "/a" gives "/", and "a" gives ".".
std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// Keeps going after a failure, so it removes as much as it can; the result is true only if every
// entry went. A link is removed as a name.
bool EmptyFolderAt(int dirFd) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The subfolder must be empty before unlinkat with AT_REMOVEDIR can succeed.
      if (sub < 0 || !EmptyFolderAt(sub) || unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(dir), name, 0) != 0) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

// createMode matters only for modes that include O_CREAT.
int OpenFile(const char* path, OpenMode mode, unsigned createMode) {
  int fd;
  do {
    fd = open(path, OpenFlags(mode) | O_CLOEXEC, createMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

// Returns the bytes read, 0 at end of file, or -1.
long ReadFile(int fd, void* buf, size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

bool WriteFile(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int64_t SeekFile(int fd, int64_t offset, int whence) {
  // 1 and 2 select SEEK_CUR and SEEK_END; any other value is SEEK_SET.
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), w));
}

int64_t FileSizeOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

bool TruncateFile(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }
bool SyncFile(int fd) { return fsync(fd) == 0; }

// Consumes fd and returns a descriptor to write the emptied file, either fd itself or one reopened
// through /proc, or -1 with errno set.
int EmptyForRewrite(int fd) {
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  // A path-only handle keeps hold of the inode (it is no writer, so closing
  // fd is its last writer's close) and opens the same file again.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int handle = open(self, O_PATH | O_CLOEXEC);
  if (handle < 0) return fd;  // no /proc: the same descriptor still writes the right file
  close(fd);
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
  int again;
  do {
    again = open(self, O_RDWR | O_CLOEXEC);
  } while (again < 0 && errno == EINTR);
  // errno from the reopen is kept across the close of the path handle.
  int saved = errno;
  close(handle);
  errno = saved;
  return again;
}

// 06111 covers setuid, setgid and all three execute bits: 04755 becomes 0644, and a file without
// them is not touched.
bool ClearExecuteBits(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (!(mode & 06111)) return true;
  return fchmod(fd, mode & ~static_cast<mode_t>(06111)) == 0;
}
bool SetFileTimeFd(int fd, int64_t seconds) {
  timespec times[2];
  BothTimes(times, seconds);
  return futimens(fd, times) == 0;
}

// info is reset first, so a failure leaves defaults.
bool StatAt(int dirFd, const char* path, int flags, PathInfo* info) {
  *info = PathInfo();
  struct statx sx;
  if (statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  info->kind = KindOf(sx.stx_mode);
  info->size = sx.stx_size;
  info->mode = sx.stx_mode & 07777;
  info->accessed = sx.stx_atime.tv_sec;
  info->modified = sx.stx_mtime.tv_sec;
  info->changed = sx.stx_ctime.tv_sec;
  // Without a birth time, creation falls back to the modification time.
  info->created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  info->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  info->inode = sx.stx_ino;
  return true;
}

bool StatPath(const char* path, bool followLinks, PathInfo* info) {
  return StatAt(AT_FDCWD, path, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, info);
}

// Compares the folder's device with that of "/"; a file, or a folder on the root device (including
// "/" itself), gives false.
bool IsOnOwnMount(const char* path) {
  struct stat folder, root;
  if (stat(path, &folder) != 0 || stat("/", &root) != 0) return false;
  return S_ISDIR(folder.st_mode) && folder.st_dev != root.st_dev;
}

// Checks the whole length against PATH_MAX and each component against NAME_MAX. Running while
// start <= size also checks the empty last component of "a/", and empty components such as the
// middle of "a//b" pass.
bool FitsFileSystem(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > NAME_MAX) return false;
    start = end + 1;
  }
  return true;
}

bool MakeFolder(const char* path, unsigned mode) { return mkdir(path, mode) == 0; }
bool RemoveFolder(const char* path) { return rmdir(path) == 0; }

// lstat makes a link count as a file to unlink and never refers to its target; a folder is refused
// with EISDIR.
bool RemoveFile(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlink(path) == 0;
}

bool RenamePath(const char* from, const char* to) { return rename(from, to) == 0; }
bool SetPermissions(const char* path, unsigned mode) { return chmod(path, mode) == 0; }
bool SetFileTime(const char* path, int64_t seconds) {
  timespec times[2];
  BothTimes(times, seconds);
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}
bool ChangeFolder(const char* path) { return chdir(path) == 0; }

namespace {
// The temporary file sits beside the target under the name path + ".tmp~", so the rename stays
// within one filesystem and replaces the target in one step.
bool SwapFileContent(const char* path, const void* data, size_t n, unsigned createMode, bool sync) {
  std::string target = path;
  std::string temp = target + ".tmp~";
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, createMode);
  if (fd < 0) return false;
  // open's mode is reduced by the umask and ignored when the temporary file already exists; fchmod
  // sets it exactly.
  bool ok = fchmod(fd, createMode) == 0 && WriteFile(fd, data, n) && (!sync || fsync(fd) == 0);
  // The close always happens, and a failed close also fails the replacement.
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    // On any failure the temporary file is removed and the target left as it was; errno keeps the
    // first cause.
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // The rename itself is durable only once the folder is synced.
  if (sync) SyncFolder(ParentFolder(target).c_str());
  return true;
}
}  // namespace

bool ReplaceFileContent(const char* path, const void* data, size_t n, unsigned createMode) {
  return SwapFileContent(path, data, n, createMode, true);
}

bool ReplaceFileContentUnsynced(const char* path, const void* data, size_t n, unsigned createMode) {
  return SwapFileContent(path, data, n, createMode, false);
}

// fsync on the folder's descriptor makes its entries, such as a rename, durable.
bool SyncFolder(const char* folder) {
  int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  bool ok = fsync(dirFd) == 0;
  close(dirFd);
  return ok;
}

bool FolderReader::Open(const char* folder) {
  Close();
  dir_ = opendir(folder);
  return dir_ != nullptr;
}

// Returns "." and ".." like any other entry; false means the end of the folder or an error.
bool FolderReader::Next(std::string* name) {
  if (!dir_) return false;
  dirent* e = readdir(static_cast<DIR*>(dir_));
  if (!e) return false;
  name->assign(e->d_name);
  return true;
}

// Looks names up relative to the stream's own descriptor, so they need no full path.
bool FolderReader::StatEntry(const char* name, bool followLinks, PathInfo* info) const {
  if (!dir_) {
    *info = PathInfo();
    errno = EBADF;
    return false;
  }
  return StatAt(dirfd(static_cast<DIR*>(dir_)), name, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, info);
}

void FolderReader::Close() {
  if (dir_) closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

// Trailing slashes are stripped so that lstat sees a link itself: "link/" would resolve to the
// folder it points to.
bool RemoveTree(const char* folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  // A link is removed as a name and never followed; any other non-folder is refused with ENOTDIR.
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0;
    errno = ENOTDIR;
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // rmdir below fails if anything is left inside, so it alone reports whether the tree is gone.
  EmptyFolderAt(fd);
  return rmdir(path.c_str()) == 0;
}

// A link named as the top folder is followed; links inside the tree are not.
int64_t TreeSize(const char* folder, bool recursive, uint32_t pauseMs, const std::atomic<bool>* stop,
                 std::vector<FolderTime>* folders) {
  // The trimmed path keeps recorded subfolder paths free of "//".
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return SizeAt(fd, recursive, pauseMs, stop, path, folders);
}

}  // namespace qvplat
