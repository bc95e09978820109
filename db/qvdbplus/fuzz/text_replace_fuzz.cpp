// Replacement pairs come from operator configuration and fetched text from any
// database: the pair reader, both replacement forms and the UTF-8 reader must
// hold for any bytes. Input: pairs, a zero byte, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string pairs = input.substr(0, split);
  std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
  qvdb::TextReplacer replacer;
  replacer.Set(pairs.c_str());
  std::string narrow = text;
  replacer.Apply(narrow);
  std::u16string wide(text.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[2 * i]) | static_cast<unsigned char>(text[2 * i + 1]) << 8);
  replacer.Apply(wide);
  qvdb::Utf8ToGbk(text);
  for (unsigned long map = 0; map < 4; ++map) {
    qvdb::MapNarrowText(narrow, map);
    qvdb::MapWideText(wide, map);
  }
  return 0;
}
