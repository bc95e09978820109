#include "concore/text_boundary.h"

#include "platform/charset.h"
#include "qvplus/unicode.h"

std::string GbkToUtf8(std::string_view gbk) { return QVPGbkToUtf8(gbk); }

bool Utf8ToGbk(std::string_view utf8, std::string* gbk) {
  // The project's own conversion maps a character without a GBK form to '?':
  // a strict conversion decides first, so such a text is refused rather than changed.
  std::string utf16;
  if (!qvplat::ConvertCharset("UTF-8", "UTF-16LE", utf8, &utf16)) return false;
  std::string strict;
  if (!qvplat::ConvertCharset("UTF-8", "GBK", utf8, &strict)) return false;
  *gbk = QVPUtf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size() / 2));
  return true;
}
