// The rule that keeps the folders accounts name away from the install folder.
//
// The daemon reads and writes as root wherever an account's folder leads: a
// file-service home, a transfer account's local folder, an FTP home or
// mapping. The install folder holds the programs, their settings and the
// public key that decides which update packages are installed, so file
// ownership cannot keep such a folder out of it; this rule does: no account
// folder is the install folder, lies inside it or contains it.
// Thread-safe.
#pragma once
#include <string_view>

// 1 when folder and install are the same folder or one lies inside the other,
// compared where they really lead: symbolic links in both are followed (also
// links whose target does not exist yet), "." and ".." applied after the links
// they follow, '\' taken as a separator, a relative folder taken from the
// current folder. Names are compared byte for byte, as the file system does.
// Both are GBK text. A folder that cannot be converted to the file system's
// names or whose links loop counts as overlapping; an empty folder names none
// (0).
int QVFFolderOverlaps(std::string_view folder, std::string_view install);
