// Which file a descriptor or a name holds (device and inode), and the
// removal of a name only while it still holds that file: a file known by
// record, never by its name, since anyone may give another file that name.
#pragma once
#include <cstdint>

namespace qvplat {

// An inode number freed may be given to the next file made; its birth time
// (where the file system keeps one, else 0) tells the two apart.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t born = 0;  // nanoseconds since 1970
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file; false when fd cannot be looked at.
bool IdentityOf(int fd, FileIdentity* out);

enum class IdentityRemoval {
  kRemoved,      // the name held the file and is gone now
  kNotThere,     // the name is missing or holds another file: nothing to do, ever
  kUnreachable,  // its folder cannot be opened now (a share not mounted, say)
};

// Removes the regular file at path if it is the file id names.
// The folder is opened once and the name looked at and removed inside it, so
// a link swapped in on the way leads at most to another folder, where only
// the same file is removed.
IdentityRemoval RemoveIfIdentity(const char* path, const FileIdentity& id);

// Opens name in the folder folderFd for reading and writing, never through a
// link, if it is the file id names; -1 otherwise.
int OpenIfIdentity(int folderFd, const char* name, const FileIdentity& id);

}  // namespace qvplat
