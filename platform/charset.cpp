#include "platform/charset.h"

#include <cerrno>
#include <iconv.h>

namespace qvplat {

bool ConvertCharset(const char* from, const char* to, std::string_view in, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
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
  iconv_close(cd);
  if (!ok) return false;
  result.resize(used);
  *out = std::move(result);
  return true;
}

}  // namespace qvplat
