// Turning a stored zip entry name into a path below the base folder.
#pragma once
#include <string>
#include <string_view>

namespace qvupd {

// '\' becomes '/'; then a drive prefix ("C:"), the leading separators and every
// part up to and including the last ".." are cut, and "." and empty parts are
// dropped. The result is refused (false) when nothing is left or a part holds a
// ':' or a control character, or it is longer than the file system allows.
// *folder tells whether the entry names a folder (a trailing separator).
bool CutEntryName(std::string_view stored, std::string* relative, bool* folder);

}  // namespace qvupd
