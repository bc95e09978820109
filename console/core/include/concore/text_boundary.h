// The one crossing between the consoles' display text (UTF-8) and the
// system's text (GBK, in records and files).
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "qvmemory/gbk_text.h"

std::string GbkToUtf8(std::string_view gbk);
// False when the text has a character without a GBK form (never stored as '?')
// or is not valid UTF-8.
bool Utf8ToGbk(std::string_view utf8, std::string* gbk);

// Fills a record field with the GBK form of a UTF-8 text, cut on a whole GBK
// character; false, leaving the field as it was, when the text has no GBK form.
template <size_t N>
bool SetGbkField(char (&field)[N], std::string_view utf8) {
  std::string gbk;
  if (!Utf8ToGbk(utf8, &gbk)) return false;
  const size_t n = qvm::CutGbk(gbk, N - 1);
  std::memcpy(field, gbk.data(), n);
  std::memset(field + n, 0, N - n);
  return true;
}
