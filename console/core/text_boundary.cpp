#include "concore/text_boundary.h"

#include <utility>

#include "platform/charset.h"
#include "qvplus/unicode.h"

std::string GbkToUtf8(std::string_view gbk) { return QVPGbkToUtf8(gbk); }

bool Utf8ToGbk(std::string_view utf8, std::string* gbk) {
  // The strict decoder refuses overlong forms, encoded surrogates and bytes past
  // U+10FFFF, so no text reaches the encoder changed.
  std::string utf16;
  if (!qvplat::ConvertCharset("UTF-8", "UTF-16LE", utf8, &utf16)) return false;
  return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size() / 2), gbk);
}

bool Utf16ToGbk(std::u16string_view utf16, std::string* gbk) {
  std::string out;
  if (!QVPUtf16ToGb18030(utf16, &out)) return false;
  *gbk = std::move(out);
  return true;
}
