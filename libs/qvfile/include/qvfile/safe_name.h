// Names that become one component of a path: account, group and FTP domain
// names, table and file names from peers. Such a name must never climb out of
// its folder or name a different file than it says, so it is refused when it is
// empty, "." or "..", or holds '/', '\\', ':' or a control character.
// Thread-safe.
#pragma once
#include <cstddef>

// 1 when the text (up to its first zero byte, at most size bytes) may become a
// path component, else 0.
int QVFIsSafeName(const char* name, size_t size = 4096);
