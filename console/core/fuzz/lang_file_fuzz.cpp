// The language file parser over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "concore/lang_table.h"

// Loads the bytes as a language table, looks up every key of every section, and asks for two error
// numbers, so each lookup runs on parsed input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CLangTable t;
  t.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& s : t.Sections())
    for (const std::string& k : t.Keys(s)) t.Lookup(s, k);
  t.GetErrorText(203);
  t.GetErrorText(9999);
  return 0;
}
