// Copying bytes between two open files inside the kernel, so that small files
// cost no trip through user buffers and a file system that can share blocks may.
#pragma once
#include <cstddef>

namespace qvplat {

// Copies up to n bytes from inFd's position to outFd's position; both move.
// The count copied (0 at the end of inFd), or -1. errno EXDEV, ENOSYS, EINVAL
// or EOPNOTSUPP means the pair cannot be copied this way: read and write instead.
long CopyFileRange(int inFd, int outFd, size_t n);

}  // namespace qvplat
