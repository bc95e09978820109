#include "platform/charset.h"

#include <cerrno>
#include <iconv.h>

namespace qvplat {

CharsetConverter::CharsetConverter(const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd != reinterpret_cast<iconv_t>(-1)) handle_ = cd;
}

CharsetConverter::~CharsetConverter() {
  if (handle_) iconv_close(static_cast<iconv_t>(handle_));
}

bool CharsetConverter::Convert(std::string_view in, std::string* out) {
  out->clear();
  if (!handle_) return false;
  iconv_t cd = static_cast<iconv_t>(handle_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string result;
  result.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = result.data() + used;
    size_t dstLeft = result.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = result.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) {
      // A non-reversible conversion counts as failure: the text would change.
      if (r > 0) ok = false;
      break;
    }
    if (errno == E2BIG) {
      result.resize(result.size() * 2);
      continue;
    }
    ok = false;
    break;
  }
  if (ok) {
    char* dst = result.data() + used;
    size_t dstLeft = result.size() - used;
    ok = iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    used = result.size() - dstLeft;
  }
  if (!ok) return false;
  result.resize(used);
  *out = std::move(result);
  return true;
}

bool ConvertCharset(const char* from, const char* to, std::string_view in, std::string* out) {
  CharsetConverter converter(from, to);
  if (!converter.Valid()) {
    out->clear();
    return false;
  }
  return converter.Convert(in, out);
}

}  // namespace qvplat
