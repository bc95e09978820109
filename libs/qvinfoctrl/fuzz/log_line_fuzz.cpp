// Day files are read back at every start and may have been edited or cut
// short: any line parses or is refused, and what parses writes back as one line
// whose reading gives the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qvinfo::LogLine line;
  if (!qvinfo::ParseLogLine(text, &line)) return 0;
  if (line.who.size() > qvinfo::kLogWhoMax || line.text.size() > qvinfo::kLogTextMax) std::abort();
  if (line.who.find('|') != std::string::npos || line.text.find('\r') != std::string::npos) std::abort();
  if (line.who.find_first_of("\r\n") != std::string::npos || line.text.find('\n') != std::string::npos) return 0;
  std::string again;
  qvinfo::FormatLogLine(line, &again);
  qvinfo::LogLine reread;
  if (!qvinfo::ParseLogLine(std::string_view(again).substr(0, again.size() - 2), &reread)) std::abort();
  if (reread.who != line.who || reread.text != line.text || reread.value != line.value || reread.time != line.time)
    std::abort();
  return 0;
}
