// Opening a file for reading only when it is a regular file: a FIFO would
// block the reader and a device would be read without end.
#pragma once

namespace qvplat {

struct PathInfo;

// A read-only descriptor of the regular file at path (links followed), or -1
// (errno EINVAL when it is something else). Never blocks on a FIFO. info, when
// given, gets the opened file's kind, size and times.
int OpenRegularForRead(const char* path, PathInfo* info = nullptr);

// True when the open descriptor is a regular file; info, when given, gets its
// kind, size and times. A descriptor opened with O_NONBLOCK (so that a FIFO
// could not block the open) is set back to blocking.
bool CheckRegularFile(int fd, PathInfo* info = nullptr);

// A read-write descriptor of a file made at path, or -1: only when nothing
// stands there (errno EEXIST otherwise, a dangling link included), so the
// descriptor is a new, empty regular file without a check before it.
int CreateNewFile(const char* path, unsigned createMode = 0644);

}  // namespace qvplat
