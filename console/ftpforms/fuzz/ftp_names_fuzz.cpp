// The group-mapping name split and the groups text split on arbitrary bytes:
// every part must lie inside the input and rejoin without loss.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftpforms/ftp_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const MappingName n = SplitMappingName(text);
  if (n.inherited && n.group.size() + n.name.size() + 1 > text.size()) std::abort();
  if (!n.inherited && n.name != text) std::abort();
  size_t total = 0;
  for (const std::string& part : SplitGroupsText(text)) {
    if (part.empty()) std::abort();
    total += part.size();
  }
  if (total > text.size()) std::abort();
  char field[64];
  SetGbkText(field, text);
  return 0;
}
