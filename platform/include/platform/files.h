// Files and folders by their native (file-system encoded) paths. Callers that
// hold names in another encoding convert them before they get here. Every file
// descriptor is opened close-on-exec. All functions are thread-safe; errno
// tells why a call failed.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvplat {

enum class OpenMode {
  kReadExisting,     // read only; the file must exist
  kReadWriteCreate,  // read and write; created when missing, kept otherwise
  kReadWriteTrunc,   // read and write; created when missing, emptied otherwise
  kAppendExisting,   // append only; the file must exist
  kAppendCreate,     // append only; created when missing
};

// An open file descriptor, or -1.
int OpenFile(const char* path, OpenMode mode, unsigned createMode = 0644);
void CloseFile(int fd);
// Reads up to n bytes; the count read (0 at the end), or -1. EINTR is retried.
long ReadFile(int fd, void* buf, size_t n);
// Writes all n bytes; false on any failure.
bool WriteFile(int fd, const void* buf, size_t n);
// whence: 0 start, 1 current, 2 end. The new offset, or -1.
int64_t SeekFile(int fd, int64_t offset, int whence);
int64_t FileSizeOf(int fd);
bool TruncateFile(int fd, int64_t size);
// Empties an open file and returns a new read-write descriptor of the same
// file (same inode), positioned at 0; fd is closed in every case. -1 on
// failure. ext4 writes out at close everything written after a file was cut
// to 0 through the same open (its guard for replace-by-truncate); cutting on a
// descriptor that is closed before any write leaves the new content to the
// system's normal write-back.
int EmptyForRewrite(int fd);
// Takes the execute, set-user-id and set-group-id bits off an open file.
bool ClearExecuteBits(int fd);
bool SyncFile(int fd);
// Sets the last-modification (and access) time of an open file, in seconds since 1970.
bool SetFileTimeFd(int fd, int64_t seconds);

enum class PathKind { kMissing, kFile, kFolder, kLink, kOther };

struct PathInfo {
  PathKind kind = PathKind::kMissing;
  uint64_t size = 0;
  uint32_t mode = 0;        // permission bits
  int64_t created = 0;      // birth time where the file system keeps one, else the modification time
  int64_t accessed = 0;
  int64_t modified = 0;
  int64_t changed = 0;      // last status change: no time-setting call can move it back
  uint64_t device = 0;      // with inode, which file this is, whatever its name
  uint64_t inode = 0;
};

// Looks a path up. followLinks false reports a symbolic link itself (kLink).
bool StatPath(const char* path, bool followLinks, PathInfo* info);

// True when the folder lies on a mounted file system other than the one that
// holds '/': where a network share must be mounted before it is used. The
// empty mount point of a share that is not mounted answers false.
bool IsOnOwnMount(const char* path);

// True when the file system can hold the path whole: shorter than PATH_MAX,
// and no component longer than NAME_MAX.
bool FitsFileSystem(const std::string& path);

bool MakeFolder(const char* path, unsigned mode = 0755);
bool RemoveFolder(const char* path);   // an empty folder
bool RemoveFile(const char* path);     // a file or a symbolic link, never a folder
bool RenamePath(const char* from, const char* to);
bool SetPermissions(const char* path, unsigned mode);
bool SetFileTime(const char* path, int64_t seconds);
bool ChangeFolder(const char* path);

// Replaces path with the given bytes so that a reader or a crash sees either the
// old or the new content: writes path + ".tmp~", syncs it, renames it over path
// and syncs the folder. A failed write removes the temporary file and keeps the
// old file. The new file gets createMode.
bool ReplaceFileContent(const char* path, const void* data, size_t n, unsigned createMode);
// The same swap without syncing, for scratch files that no crash needs to keep:
// a reader still sees either the old or the new content, never a mix.
bool ReplaceFileContentUnsynced(const char* path, const void* data, size_t n, unsigned createMode);
// Makes the entries of a folder (names created, renamed or removed in it)
// durable, as SyncFile does for a file's content.
bool SyncFolder(const char* folder);

// Lists one folder's entries (including "." and ".."). Not thread-safe per object.
class FolderReader {
 public:
  FolderReader() = default;
  ~FolderReader() { Close(); }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  bool Open(const char* folder);
  // The next entry's name, or false at the end.
  bool Next(std::string* name);
  // Looks an entry of the open folder up by its name alone: a walk over a
  // large folder then resolves one name per entry rather than a whole path.
  bool StatEntry(const char* name, bool followLinks, PathInfo* info) const;
  void Close();
  bool IsOpen() const { return dir_ != nullptr; }

 private:
  void* dir_ = nullptr;
};

// Deletes a folder and everything below it without following any symbolic link:
// a link is removed as a link, its target is never touched. When the path itself
// is a link, only the link goes. Files without write bits are removed too.
// True when the folder is gone; on failure, what could not be deleted stays.
bool RemoveTree(const char* folder);

// A folder walked and its modification time as the walk found it.
struct FolderTime {
  std::string path;
  int64_t modified = 0;
};

// The sum of the sizes of the regular files in a folder (and its subfolders when
// recursive), never following symbolic links below the folder; pauseMs is slept
// after each folder. -1 when the folder cannot be read, or when *stop (if
// given) turns true during the walk: long walks on background threads give up
// as soon as their owner stops. folders, when given, gets every folder walked
// (the folder itself first), so that a later look can tell whether any changed.
int64_t TreeSize(const char* folder, bool recursive, uint32_t pauseMs, const std::atomic<bool>* stop = nullptr,
                 std::vector<FolderTime>* folders = nullptr);

}  // namespace qvplat
