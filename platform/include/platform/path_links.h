// Where a path really leads once its symbolic links are followed.
#pragma once
#include <string>

namespace qvplat {

// The absolute path with every symbolic link in it replaced by what the link
// points to, "." and ".." applied after each link is followed, and empty or
// doubled separators dropped; a relative path starts at the current folder.
// Unlike realpath, parts that do not exist are kept as written and a link
// whose target is missing is still followed, so the result names where the
// path would lead once its folders are made. False (errno ELOOP) after 40
// links, or when the current folder cannot be read. Thread-safe.
bool ResolveLinks(const char* path, std::string* resolved);

}  // namespace qvplat
