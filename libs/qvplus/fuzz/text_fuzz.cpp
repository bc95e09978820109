// Language files and GBK text from outside: applying a language file's
// [error_msg] texts keeps every text terminated and within its row; GBK text
// decodes and maps to traditional Chinese without reading or writing past it,
// and what it decodes to encodes back to text that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../result_texts.h"
#include "qvplus/result_codes.h"
#include "qvplus/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qvplus::ResetErrorTexts();
  qvplus::ApplyErrorTexts(input);
  for (int code : {0, 9999, 101, 203, 305, 406, 107, 12345})
    if (std::strlen(GetErrorMsg(code)) > 107) __builtin_trap();

  std::u16string wide = QVPGbkToUtf16(input);
  if (wide.size() > input.size()) __builtin_trap();
  std::string traditional = QVPGbkToTraditional(input);
  if (traditional.size() != input.size()) __builtin_trap();
  std::string text(input);
  IQVPUnicode unicode;
  unicode.SetStringA(text.c_str(), size % 2);
  // Whatever decoding makes of the bytes, encoding keeps: every character it
  // gives has a form, and the form reads back as that character.
  const std::string again = QVPUtf16ToGbk(wide);
  if (QVPGbkToUtf16(again) != wide) __builtin_trap();
  std::string strict;
  if (!QVPUtf16ToGb18030(wide, &strict) || strict != again) __builtin_trap();
  QVPGbkToUtf8(input);
  return 0;
}
