/*
 * Converts text between character sets through iconv, and treats system text as GB18030 except
 * that the single byte 0x80 stands where GB18030 writes the pair A2 E3. CharsetConverter owns one
 * iconv handle; each Convert resets its state, converts into a growing buffer and then flushes.
 * SystemTextTo rewrites standalone 0x80 bytes to the pair before converting from GB18030.
 * SystemTextFrom converts into GB18030 and then rewrites whole A2 E3 characters back to 0x80.
 * GbCharLength steps character by character, so a byte inside a multibyte character is never taken
 * for one of these.
 */
#include "platform/charset.h"

#include <cerrno>
#include <iconv.h>

#include <utility>

namespace qvplat {

// iconv_open reports failure as (iconv_t)-1, so handle_ is set only on success; after a failed
// open, Convert returns false.
CharsetConverter::CharsetConverter(const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd != reinterpret_cast<iconv_t>(-1)) handle_ = cd;
}

CharsetConverter::~CharsetConverter() {
  if (handle_) iconv_close(static_cast<iconv_t>(handle_));
}

// Empty input skips the loop, flushes, and yields an empty string with true; on any failure *out
// is left empty.
bool CharsetConverter::Convert(std::string_view in, std::string* out) {
  out->clear();
  if (!handle_) return false;
  iconv_t cd = static_cast<iconv_t>(handle_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string result;
  // Four output bytes per input byte plus 16 is the first guess; 10 input bytes start with 56, and
  // E2BIG below doubles that as often as needed.
  result.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  bool ok = true;
  while (srcLeft > 0) {
    // The destination pointer is recomputed on each pass because resizing may move the buffer;
    // used keeps the bytes already written.
    char* dst = result.data() + used;
    size_t dstLeft = result.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = result.size() - dstLeft;
    // On success iconv returns the count of irreversible conversions.
    if (r != static_cast<size_t>(-1)) {
      // A non-reversible conversion counts as failure: the text would change.
      if (r > 0) ok = false;
      break;
    }
    // Output full: the input is partly consumed, so the loop resumes where it stopped in a doubled
    // buffer. Other errors, such as an invalid or cut-short input sequence, end in failure.
    if (errno == E2BIG) {
      result.resize(result.size() * 2);
      continue;
    }
    ok = false;
    break;
  }
  // A call with no input writes whatever the target needs to return to its initial shift state.
  if (ok) {
    char* dst = result.data() + used;
    size_t dstLeft = result.size() - used;
    ok = iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    used = result.size() - dstLeft;
  }
  if (!ok) return false;
  // Trims the buffer to the bytes actually written.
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

namespace {

// The bytes of the character at `at`: a four-byte GB18030 sequence, a pair,
// or one byte (ASCII, 0x80, 0xFF, or a lead byte cut short).
size_t GbCharLength(std::string_view s, size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // One byte for ASCII, 0x80, 0xFF, or a lead byte in the last position.
  if (b < 0x81 || b == 0xFF || at + 1 >= s.size()) return 1;
  const auto c = static_cast<unsigned char>(s[at + 1]);
  // A digit as the second byte marks a four-byte sequence; with fewer than four bytes left, for
  // example "81 30" at the end, only the lead byte is taken.
  if (c >= 0x30 && c <= 0x39) return at + 3 < s.size() ? 4 : 1;
  return 2;
}

}  // namespace

std::string EuroAsCodePage936(std::string_view gb18030) {
  std::string out;
  out.reserve(gb18030.size());
  for (size_t at = 0; at < gb18030.size();) {
    const size_t step = GbCharLength(gb18030, at);
    // Only a whole two-byte character matches, so A2 and E3 bytes that belong to different
    // characters are copied unchanged.
    if (step == 2 && gb18030.compare(at, 2, "\xA2\xE3") == 0)
      out += '\x80';
    else
      out.append(gb18030.substr(at, step));
    at += step;
  }
  return out;
}

std::string EuroAsGb18030(std::string_view system) {
  std::string out;
  out.reserve(system.size() + 4);
  for (size_t at = 0; at < system.size();) {
    // 0x80 is never a lead byte, though a trail byte inside other characters.
    const size_t step = GbCharLength(system, at);
    // step 1 limits this to a standalone byte; the 0x80 in a pair such as 81 80 is copied with its
    // pair.
    if (step == 1 && static_cast<unsigned char>(system[at]) == 0x80)
      out += "\xA2\xE3";
    else
      out.append(system.substr(at, step));
    at += step;
  }
  return out;
}

bool SystemTextTo(const char* to, std::string_view system, std::string* out) {
  // A raw byte search is enough to skip the copy: a 0x80 found only as a trail byte is left
  // unchanged by EuroAsGb18030 anyway.
  if (system.find('\x80') == std::string_view::npos) return ConvertCharset("GB18030", to, system, out);
  return ConvertCharset("GB18030", to, EuroAsGb18030(system), out);
}

bool SystemTextFrom(const char* from, std::string_view in, std::string* system) {
  std::string gb18030;
  if (!ConvertCharset(from, "GB18030", in, &gb18030)) {
    system->clear();
    return false;
  }
  *system = gb18030.find("\xA2\xE3") == std::string::npos ? std::move(gb18030) : EuroAsCodePage936(gb18030);
  return true;
}

}  // namespace qvplat
