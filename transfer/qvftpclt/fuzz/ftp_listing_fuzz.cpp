// Listing lines from a server: LIST (Unix and DOS forms) and MLSD.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftp_list_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  FtpListClock now{2026, 3, 10};
  while (!all.empty()) {
    size_t end = all.find('\n');
    std::string_view line = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    FtpListEntry e;
    FtpParseListLine(line, now, &e);
    FtpParseMlsdLine(line, &e);
  }
  return 0;
}
