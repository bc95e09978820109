// The lines of LIST and NLST: folder entries as "ls -l"-like lines (or bare
// names) and the mapped folders shown at "/". Thread-safe (no shared state).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "qvrecords/file_rules.h"

class FtpBeneath;
class QVMData;

struct FtpListingOptions {
  bool namesOnly = false;
  int32_t today = 0;  // TMDays of today: decides between a time and a year
  // Machine-readable lines of MLSD instead of LIST's ("." and ".." never).
  bool facts = false;
};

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
// is left out, so nothing outside shows its size or time.
void FtpListFolder(FtpBeneath& folder, const tagFileMask* masks, bool withSelf, const FtpListingOptions& options,
                   QVMData* out);

// Appends the line of a mapped folder at "/", creating the folder when it is
// missing; nothing when its time cannot be read.
void FtpListMapping(const tagMapedPath& mapping, const FtpListingOptions& options, QVMData* out);
