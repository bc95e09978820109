// Stored zip entry names through the cut and its checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvupdate2/entry_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string rel;
  bool folder = false;
  std::string_view stored(reinterpret_cast<const char*>(data), size);
  if (!qvupd::CutEntryName(stored, &rel, &folder)) return 0;
  // What comes out must stay below the base: relative, no parent step, no empty part.
  if (rel.empty() || rel[0] == '/' || rel.back() == '/') std::abort();
  size_t at = 0;
  while (at <= rel.size()) {
    size_t slash = rel.find('/', at);
    if (slash == std::string::npos) slash = rel.size();
    std::string part = rel.substr(at, slash - at);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find(':') != std::string::npos)
      std::abort();
    at = slash + 1;
  }
  return 0;
}
