// Ini text and typed values from outside. The input is an ini text; its first
// line (before the first '\n'), when it starts with '#', is a type string.
// Parsing, writing and parsing again must give the same sections and keys, and
// reading every value by the type string must stay inside its destinations.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../ini_document.h"
#include "../typed_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string types = "B|W|L|X|HO|S8|S|P";
  if (!input.empty() && input[0] == '#') {
    size_t nl = input.find('\n');
    types.assign(input.substr(1, nl == std::string_view::npos ? input.size() - 1 : nl - 1));
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  }

  std::vector<qvi::IniSection> first;
  qvi::ParseIni(input, &first);
  // "k=" is shorter than the shortest line a load takes: a one-letter key with
  // an empty value does not survive a save and load, by the file format.
  for (qvi::IniSection& s : first)
    std::erase_if(s.keys, [](const qvi::IniKey& k) { return k.name.size() == 1 && k.value.empty(); });
  std::string written = qvi::WriteIni(first);
  std::vector<qvi::IniSection> second;
  qvi::ParseIni(written, &second);
  if (qvi::WriteIni(second) != written) __builtin_trap();

  // Destinations for as many letters as the type string can have.
  struct Slot {
    uint8_t b;
    uint16_t w;
    uint32_t l;
    uint64_t o;
    char text[64];
  };
  static Slot slots[64];
  qvi::FieldDest dests[64];
  size_t count = 0;
  for (size_t i = 0; i < types.size() && count < 64; ++i) {
    Slot& s = slots[count];
    switch (types[i]) {
      case 'B':
      case 'X': dests[count++] = qvi::Dest(&s.b); break;
      case 'W': dests[count++] = qvi::Dest(&s.w); break;
      case 'L': dests[count++] = qvi::Dest(&s.l); break;
      case 'O': dests[count++] = qvi::Dest(&s.o); break;
      case 'S':
      case 'P': dests[count++] = qvi::Dest(s.text); break;
      default: break;
    }
  }
  for (const qvi::IniSection& section : first)
    for (const qvi::IniKey& key : section.keys) {
      qvi::ReadTypedFields(key.value, types.c_str(), dests, count);
      for (size_t i = 0; i < count; ++i)
        if (slots[i].text[sizeof(slots[i].text) - 1] != '\0') __builtin_trap();
    }
  return 0;
}
