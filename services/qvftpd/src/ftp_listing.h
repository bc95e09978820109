// The lines of LIST and NLST: folder entries as "ls -l"-like lines (or bare
// names) and the mapped folders shown at "/". Thread-safe (no shared state).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "qvrecords/file_rules.h"

class FtpBeneath;
class QVMData;

struct FtpListingOptions {
  bool namesOnly = false;
  int32_t today = 0;  // TMDays of today: decides between a time and a year
  // Machine-readable lines of MLSD instead of LIST's ("." and ".." never).
  bool facts = false;
};

// The entries of a folder that a listing could not show: their names are not
// valid in the file system's encoding, or too long for a name field. A local
// user may make any number of them, so only the count grows; the first few
// names are kept as a log line may show them (bytes escaped).
struct FtpNamesLeftOut {
  static constexpr size_t kShown = 3;
  size_t count = 0;
  std::vector<std::string> shown;
  void Add(const std::string& printable);
};

// The domain log's one line for a listing that left names out, e.g.
// "LIST /dir: 2 names could not be listed: bad\xFF.txt, ..."; at most
// kFtpLeftOutLineMax bytes whatever the folder and the names.
inline constexpr size_t kFtpLeftOutLineMax = 240;
std::string FtpLeftOutLine(const char* command, const std::string& virtualDir, const FtpNamesLeftOut& names);

// An MLSD line: the facts MLST gives, with the write time in UTC as the
// standard reads MLSD's Modify, then the name.
std::string FtpFactsLine(const char* name, bool folder, uint64_t size, int64_t writeTime);

// " %b %d %H:%M " for a write time within about eleven months of today, else
// " %b %d %Y " (with two blanks before the year for mapped folders).
std::string FtpListDate(const std::tm& local, int32_t today, bool mappedFolder);

// One entry's line.
std::string FtpListEntryLine(const char* name, bool folder, uint64_t size, const std::tm& local,
                             const FtpListingOptions& options);

// Appends the entries of a real folder: "." and ".." only when withSelf; files
// that the download check of masks refuses are left out, folders never.
// Whether the file masks in force let a client see a file of this name, local
// write time and size: the download check that LIST, MLST, SITE INDEX and RETR
// all apply, so no command shows a file another one hides.
bool FtpFileShown(const char* name, const std::tm& local, uint64_t size, const tagFileMask* masks);

// The folder is read beneath its mapped folder; a link in it that leads out
// is left out, so nothing outside shows its size or time. Names that cannot
// be carried go to *leftOut.
void FtpListFolder(FtpBeneath& folder, const tagFileMask* masks, bool withSelf, const FtpListingOptions& options,
                   QVMData* out, FtpNamesLeftOut* leftOut);

// Appends the line of a mapped folder at "/", creating the folder when it is
// missing; nothing when its time cannot be read.
void FtpListMapping(const tagMapedPath& mapping, const FtpListingOptions& options, QVMData* out);
