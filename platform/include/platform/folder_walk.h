// A tree walked by descriptor from its open root, never through a symbolic
// link: for a tree that others may change while it is worked on, where a
// folder that was looked at must be the folder that is then written, listed
// or emptied (a link planted on the way afterwards changes nothing). Names
// are native, '/' separated; every descriptor is close-on-exec. Thread-safe.
#pragma once
#include <string>

namespace qvplat {

// The folder rel names below the open folder root ("" or "/" the root
// itself), opened for listing one component at a time: a link anywhere on
// the way fails with errno ELOOP, a ".." with EXDEV, a part that is no folder
// with ENOTDIR. The descriptor, or -1.
int OpenFolderNoLinks(int root, const std::string& rel);

// The entry name of the open folder folder, opened with open(2) flags; a
// link there is never followed (ELOOP). The descriptor, or -1.
int OpenEntryNoFollow(int folder, const std::string& name, int flags);

// Makes an open file or folder writable (the owner's write bit, where it
// has no write bit at all), or takes every write bit off it.
bool SetWritableFd(int fd, bool writable);

}  // namespace qvplat
