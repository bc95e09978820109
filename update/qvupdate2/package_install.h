// Unpacking one package below a base folder.
#pragma once
#include <string>

namespace qvupd {

// Writes every entry (except SIGNATURE) below base (ends in '/'): names cut as
// CutEntryName says, folders created as needed, never through a symbolic link,
// each file written to a temporary name, given the entry's time and renamed
// into place. The number of entries that failed, or -1 when the archive cannot
// be opened or its directory read.
int ExtractPackage(const std::string& package, const std::string& base);

}  // namespace qvupd
