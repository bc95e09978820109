// A new file with a name no other process can take first.
#pragma once
#include <string>

namespace qvplat {

// Creates and opens (read and write, close-on-exec) a file named by *path with
// its last six characters "XXXXXX" replaced; *path becomes the name. The
// descriptor, or -1.
int CreateUniqueFile(std::string* path, unsigned mode = 0600);

}  // namespace qvplat
