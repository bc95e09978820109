// Opening a file for reading only when it is a regular file: a FIFO would
// block the reader and a device would be read without end.
#pragma once

namespace qvplat {

// A read-only descriptor of the regular file at path (links followed), or -1
// (errno EINVAL when it is something else). Never blocks on a FIFO.
int OpenRegularForRead(const char* path);

}  // namespace qvplat
