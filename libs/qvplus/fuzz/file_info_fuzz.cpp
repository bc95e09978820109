// Path statistics day files are read back at every start: any line is read or
// refused, a kept name is terminated and its depth below 16, and the fields of
// a kept line write back as a line that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qvplus/file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qvplus::FileInfoLine line;
  if (!qvplus::ParseFileInfoLine(text, &line)) return 0;
  if (line.name[sizeof line.name - 1] != '\0' || line.depth >= 16 || line.name[0] == '\0') std::abort();
  char again[400];
  std::snprintf(again, sizeof again, "%d|%d|%d|%d|%s", static_cast<int>(line.key), static_cast<int>(line.depth),
                static_cast<int>(line.count), static_cast<int>(line.time), line.name);
  qvplus::FileInfoLine reread;
  // A longer line is cut on reading, a shorter one than 12 characters skipped.
  if (std::strlen(again) > 258 || std::strlen(again) < 12) return 0;
  if (!qvplus::ParseFileInfoLine(again, &reread)) std::abort();
  if (reread.key != line.key || reread.depth != line.depth || reread.count != line.count ||
      reread.time != line.time || std::strcmp(reread.name, line.name) != 0)
    std::abort();
  return 0;
}
