// Cutting GBK text without splitting a character: a lead byte 0x81 to 0xFE
// and the byte after it, or a GB18030 four-byte sequence (lead, digit, lead,
// digit), which names beyond GBK use. Thread-safe.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qvm {

// Bytes of the character at text[at]: 4 for a GB18030 four-byte sequence, 2
// for a lead byte with a byte after it, else 1.
inline size_t GbCharLength(std::string_view text, size_t at) {
  auto lead = [&](size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    return c >= 0x81 && c <= 0xFE;
  };
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (!lead(at) || at + 1 >= text.size()) return 1;
  if (digit(at + 1) && at + 3 < text.size() && lead(at + 2) && digit(at + 3)) return 4;
  return 2;
}

// The length of text cut to at most max bytes, ending between characters.
inline size_t CutGbk(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = 0;
  while (n < max) {
    const size_t step = GbCharLength(text, n);
    if (n + step > max) break;
    n += step;
  }
  return n;
}

// Terminates a text field that arrived from outside. A field that fills its
// whole width loses its last character whole: a zero in the last byte alone
// could leave the lead byte of a double-byte character behind.
template <size_t N>
void TerminateText(char (&field)[N]) {
  if (::strnlen(field, N) < N) return;
  const size_t n = CutGbk(std::string_view(field, N), N - 1);
  std::memset(field + n, 0, N - n);
}

}  // namespace qvm
