/*
 * In-place helpers for C strings: trimming blanks, cutting separated fields one at a time, and
 * writing unsigned numbers in decimal with thousands commas and, for byte counts, a B, K or M
 * unit. QVPFormatSizeInfo builds on QVPFormatLargeData, which builds on QVPFormatDataSize.
 */
#include "qvplus/text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int QVPTrimString(char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  while (n > 0 && IsBlank(text[n - 1])) --n;
  size_t start = 0;
  while (start < n && IsBlank(text[start])) ++start;
  // Trailing blanks go first, so start never passes n; an all-blank string leaves n at 0 and
  // returns 0.
  std::memmove(text, text + start, n - start);
  text[n - start] = '\0';
  return static_cast<int>(n - start);
}

char* QVPGetApart(char* text, int* position, char separator) {
  char* token = text + *position;
  // The separator becomes a NUL and position moves past it; without one, position stops on the
  // terminator, so later calls return empty tokens.
  char* end = std::strchr(token, separator);
  if (end) {
    *end = '\0';
    *position = static_cast<int>(end + 1 - text);
  } else {
    *position += static_cast<int>(std::strlen(token));
  }
  return token;
}

char* QVPFormatDataSize(char* digits, size_t size) {
  if (!digits) return digits;
  size_t n = strnlen(digits, size);
  if (n >= size || n <= 3) return digits;
  // A comma goes between each group of three digits: seven digits need (7 - 1) / 3 = 2, making
  // "1,234,567".
  size_t commas = (n - 1) / 3;
  if (n + commas >= size) return digits;
  // Fill from the right so that every digit moves once.
  digits[n + commas] = '\0';
  size_t from = n, to = n + commas, run = 0;
  while (from > 0) {
    digits[--to] = digits[--from];
    // The from > 0 check keeps a comma from leading the number when the digit count is a multiple
    // of three.
    if (++run == 3 && from > 0) {
      digits[--to] = ',';
      run = 0;
    }
  }
  return digits;
}

char* QVPStringLargeData(char* out, size_t size, uint64_t value) {
  if (out && size) std::snprintf(out, size, "%" PRIu64, value);
  return out;
}

char* QVPFormatLargeData(char* out, size_t size, uint64_t value) {
  if (!out || !size) return out;
  char digits[32];
  std::snprintf(digits, sizeof(digits), "%" PRIu64, value);
  QVPFormatDataSize(digits, sizeof(digits));
  std::snprintf(out, size, "%s", digits);
  return out;
}

char* QVPFormatSizeInfo(char* out, size_t size, uint64_t bytes) {
  if (!out || !size) return out;
  const char* unit = "B";
  uint64_t number = bytes;
  // Units truncate: 10240 bytes give "10 K", and 104857599 gives "102,399 K".
  if (bytes >= 104857600) {
    number = bytes >> 20;
    unit = "M";
  } else if (bytes >= 10240) {
    number = bytes >> 10;
    unit = "K";
  }
  char digits[32];
  QVPFormatLargeData(digits, sizeof(digits), number);
  std::snprintf(out, size, "%s %s", digits, unit);
  return out;
}
