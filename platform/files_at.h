// Lookups relative to an open folder, shared by files.cpp and beneath.cpp.
#pragma once
#include "platform/files.h"

namespace qvplat {

// statx of path relative to dirFd with the given AT_ flags.
bool StatAt(int dirFd, const char* path, int flags, PathInfo* info);
// Removes everything inside the open folder dirFd (which it closes), never
// following a link.
bool EmptyFolderAt(int dirFd);

}  // namespace qvplat
