/*
 * Converts bytes to standard Base64 with '=' padding and back, three bytes per four characters.
 */
#include "qvinfoctrl/base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
  if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
  if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

std::string QVIBase64Encode(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string text;
  // Each started group of three bytes yields four characters, so 4 bytes reserve 8.
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    size_t n = size - i < 3 ? size - i : 3;
    uint32_t group = uint32_t(p[i]) << 16;
    if (n > 1) group |= uint32_t(p[i + 1]) << 8;
    if (n > 2) group |= p[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    // A final single byte 0x4D makes group 0x4D0000, giving 'T' (19) and 'Q' (16) and then two
    // '=', which is "TQ==".
    text += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += n > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

size_t QVIBase64Decode(std::string_view text, void* out, size_t outSize) {
  auto* dst = static_cast<unsigned char*>(out);
  size_t written = 0;
  size_t pos = 0;
  while (written < outSize && pos < text.size()) {
    uint32_t group = 0;
    size_t chars = 0;
    while (chars < 4 && pos < text.size() && text[pos] != '=') {
      // The first character fills bits 23-18 and the fourth fills bits 5-0.
      group |= SextetOf(text[pos++]) << (18 - 6 * chars);
      ++chars;
    }
    // Four characters give three bytes, three give two, two give one.
    size_t bytes = chars > 1 ? chars - 1 : 0;
    for (size_t b = 0; b < bytes && written < outSize; ++b) dst[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
    // A short group means a '=' or the end of the text was reached, so decoding ends there.
    if (chars < 4) break;
  }
  return written;
}
