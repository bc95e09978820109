// Cutting GBK text without splitting a double-byte character (a lead byte
// 0x81 to 0xFE and the byte after it). Thread-safe.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qvm {

// The length of text cut to at most max bytes, ending between characters.
inline size_t CutGbk(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = 0;
  while (n < max) {
    const unsigned char lead = static_cast<unsigned char>(text[n]);
    const size_t step = lead >= 0x81 && lead <= 0xFE && n + 1 < text.size() ? 2 : 1;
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
