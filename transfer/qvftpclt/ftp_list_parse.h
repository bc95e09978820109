// Lines of LIST (Unix "ls -l" form and DOS form) and of MLSD, as servers send
// them, turned into entries with local date and time. A line that is not
// understood is reported as bad: the caller fails the whole listing, since a
// missing entry would make a mirror delete its copy. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct FtpListEntry {
  bool folder = false;
  uint64_t size = 0;
  uint32_t date = 0;  // yyyymmdd
  uint32_t time = 0;  // hhmmss
  std::string name;   // as the server sent it
};

// What "now" is for lines that leave out the year: the local date today.
struct FtpListClock {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;
};

// kSkip: an entry that is not transferred (a link, device, pipe or socket);
// only its name is given, so that a mirror leaves a local entry of that name
// alone.
enum class FtpLineKind { kEntry, kSkip, kIgnore, kBad };

// kIgnore for blank lines, "total N", "." and "..". A link's name is what
// stands before " -> ".
FtpLineKind FtpParseListLine(std::string_view line, const FtpListClock& now, FtpListEntry* out);
// MLSD facts; "modify" is UTC and comes back in local time. kIgnore for
// "cdir"/"pdir" entries, "." and ".."; kSkip for the "OS." types.
FtpLineKind FtpParseMlsdLine(std::string_view line, FtpListEntry* out);
