// Unpacking one package below a base folder.
#pragma once
#include <string>
#include <vector>

namespace qvupd {

struct ExtractRules {
  // An entry whose target already has the entry's write time to the minute
  // and the same bytes is left alone.
  bool skipUnchanged = false;
  // Entries whose names end in one of these are left alone.
  std::vector<std::string> skipSuffixes;
  // Every entry goes to its temporary name first; they are renamed into place
  // only when all were written, else every temporary file is removed and the
  // old files stay as they were.
  bool allOrNothing = false;
};

// Writes every entry (except SIGNATURE) below base (ends in '/'): names cut as
// CutEntryName says, folders created as needed, never through a symbolic link,
// each file written to a temporary name, given the entry's time and renamed
// into place. The number of entries that failed, or -1 when the archive cannot
// be opened or its directory read.
int ExtractPackage(const std::string& package, const std::string& base);
int ExtractPackage(const std::string& package, const std::string& base, const ExtractRules& rules);

}  // namespace qvupd
