// What happens to fetched text before it is stored: the connection's
// replacement pairs, then the query's code map. Not thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvdb {

class TextReplacer {
 public:
  // Reads "from|to|from|to..." (at most 4095 characters, 256 pairs; an empty
  // "from" ends the list). Each pair goes to the head, so the last pair of the
  // text applies first. Null only empties the list.
  void Set(const char* text);
  bool Empty() const { return pairs_.empty(); }
  size_t Size() const { return pairs_.size(); }

  // Replaces every occurrence of each pair's "from", left to right, never
  // searching the text that the same pair put in.
  void Apply(std::string& text) const;
  void Apply(std::u16string& text) const;

 private:
  struct Pair {
    std::string from, to;
    std::u16string wideFrom, wideTo;
  };
  std::vector<Pair> pairs_;
};

// A fetched value after the code map: its record type and bytes (with the
// terminating NUL of its text form).
struct MappedText {
  int16_t type;
  std::string bytes;
};

// Narrow (GBK) text: map 0 keeps it, 1 gives UTF-16, 2 traditional Chinese in
// UTF-16, 3 traditional Chinese in Big5 ('?' for what Big5 lacks).
MappedText MapNarrowText(std::string_view text, unsigned long codemap);
// UTF-16 text: maps 0 and 1 keep it, 2 traditional Chinese in UTF-16, 3 in Big5.
MappedText MapWideText(std::u16string_view text, unsigned long codemap);

// The record type a narrow or wide text column gets under a code map.
int16_t NarrowTextType(unsigned long codemap);
int16_t WideTextType(unsigned long codemap);

// UTF-8 to GBK through UTF-16; characters without a GBK form (and invalid
// UTF-8 bytes) become '?'.
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace qvdb
