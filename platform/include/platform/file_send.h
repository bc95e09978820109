// Sends part of an open file to a socket without passing it through the
// caller's buffers (downloads that need no transformation).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvplat {

// Sends up to n bytes of fileFd, starting at *offset, to socketFd; *offset
// moves by what was sent (the file's own position is left alone). Returns the
// count (0 at the end of the file), or -1 on error or send time-out.
long SendFileRange(int socketFd, int fileFd, int64_t* offset, size_t n);

}  // namespace qvplat
