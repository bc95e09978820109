// The one crossing between the consoles' display text (UTF-8) and the
// system's text (GBK, in records and files; GB18030 for what GBK lacks, so
// every name a file can have has a form).
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "qvmemory/gbk_text.h"

std::string GbkToUtf8(std::string_view gbk);
// GBK for what GBK holds, GB18030 for the rest. False when the text is not
// valid UTF-8 or has one of the few characters without a GB18030 form (never
// stored as '?').
bool Utf8ToGbk(std::string_view utf8, std::string* gbk);
// The same from UTF-16 (Qt's own text): a lone surrogate is refused, where
// going through UTF-8 would have made it a replacement character.
bool Utf16ToGbk(std::u16string_view utf16, std::string* gbk);

// Fills a record field with the system's form of a UTF-8 text, cut on a whole
// character (a four-byte GB18030 one included); false, leaving the field as it
// was, when Utf8ToGbk refuses the text.
template <size_t N>
bool SetGbkField(char (&field)[N], std::string_view utf8) {
  std::string gbk;
  if (!Utf8ToGbk(utf8, &gbk)) return false;
  const size_t n = qvm::CutGbk(gbk, N - 1);
  std::memcpy(field, gbk.data(), n);
  std::memset(field + n, 0, N - n);
  return true;
}
