#include "text_rules.h"

#include <cstring>

#include "platform/charset.h"
#include "qvdbplus/db_records.h"
#include "qvplus/unicode.h"

namespace qvdb {

namespace {

constexpr size_t kMaxText = 4095;
constexpr size_t kMaxPairs = 256;
constexpr size_t kMaxPairText = 63;

// Cuts GBK text to at most n bytes without splitting a double-byte character.
std::string CutGbk(std::string_view text, size_t n) {
  size_t i = 0;
  while (i < text.size()) {
    size_t step = (static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size()) ? 2 : 1;
    if (i + step > n) break;
    i += step;
  }
  return std::string(text.substr(0, i));
}

// The length of the character at text[i]: a GBK lead byte takes its trail byte along.
inline size_t CharLength(const std::string& text, size_t i) {
  return static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
}
inline size_t CharLength(const std::u16string&, size_t) { return 1; }

template <class String>
void ReplaceAll(String& text, const String& from, const String& to) {
  if (from.empty() || text.size() < from.size()) return;
  String out;
  bool changed = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, from.size(), from) == 0) {
      if (!changed) {
        out.assign(text, 0, i);
        changed = true;
      }
      out += to;
      i += from.size();
      continue;
    }
    size_t step = CharLength(text, i);
    if (changed) out.append(text, i, step);
    i += step;
  }
  if (changed) text.swap(out);
}

std::string WideBytes(std::u16string_view wide) {
  std::string bytes(wide.size() * 2 + 2, '\0');
  if (!wide.empty()) std::memcpy(bytes.data(), wide.data(), wide.size() * 2);
  return bytes;
}

std::string Traditional(std::string_view gbk) {
  std::string t = QVPGbkToTraditional(gbk);
  // The exceptions work on terminated text; a NUL inside the value ends them early, harmlessly.
  GetGBKException(t.data());
  return t;
}

// UTF-16 to Big5, character by character where the whole text does not convert.
std::string WideToBig5(std::u16string_view wide) {
  // Runs once per fetched value: the conversion is opened once per thread, not per call.
  thread_local qvplat::CharsetConverter big5("UTF-16LE", "BIG5");
  std::string in(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  std::string out;
  if (big5.Convert(in, &out)) return out;
  out.clear();
  for (size_t i = 0; i < wide.size(); ++i) {
    size_t units = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
    std::string one;
    if (big5.Convert(in.substr(i * 2, units * 2), &one))
      out += one;
    else
      out += '?';
    i += units - 1;
  }
  return out;
}

}  // namespace

void TextReplacer::Set(const char* text) {
  pairs_.clear();
  if (!text) return;
  std::string copy(text, strnlen(text, kMaxText));
  size_t pos = 0;
  auto next = [&](std::string* piece) {
    size_t bar = copy.find('|', pos);
    if (bar == std::string::npos) bar = copy.size();
    *piece = copy.substr(pos, bar - pos);
    pos = bar < copy.size() ? bar + 1 : copy.size();
  };
  while (pairs_.size() < kMaxPairs && pos < copy.size()) {
    std::string from, to;
    next(&from);
    if (from.empty()) break;
    next(&to);
    Pair p;
    p.from = CutGbk(from, kMaxPairText);
    p.to = CutGbk(to, kMaxPairText);
    p.wideFrom = QVPGbkToUtf16(p.from).substr(0, kMaxPairText);
    p.wideTo = QVPGbkToUtf16(p.to).substr(0, kMaxPairText);
    pairs_.insert(pairs_.begin(), std::move(p));
  }
}

void TextReplacer::Apply(std::string& text) const {
  for (const Pair& p : pairs_) ReplaceAll(text, p.from, p.to);
}

void TextReplacer::Apply(std::u16string& text) const {
  for (const Pair& p : pairs_) ReplaceAll(text, p.wideFrom, p.wideTo);
}

int16_t NarrowTextType(unsigned long codemap) { return codemap == 1 || codemap == 2 ? QVDB_WTEXT : QVDB_TEXT; }

int16_t WideTextType(unsigned long codemap) { return codemap == 3 ? QVDB_TEXT : QVDB_WTEXT; }

MappedText MapNarrowText(std::string_view text, unsigned long codemap) {
  switch (codemap) {
    case 1:
      return {QVDB_WTEXT, WideBytes(QVPGbkToUtf16(text))};
    case 2:
      return {QVDB_WTEXT, WideBytes(QVPGbkToUtf16(Traditional(text)))};
    case 3:
      return {QVDB_TEXT, WideToBig5(QVPGbkToUtf16(Traditional(text))) + '\0'};
    default:
      return {QVDB_TEXT, std::string(text) + '\0'};
  }
}

MappedText MapWideText(std::u16string_view text, unsigned long codemap) {
  switch (codemap) {
    case 2:
      return {QVDB_WTEXT, WideBytes(QVPGbkToUtf16(Traditional(QVPUtf16ToGbk(text))))};
    case 3:
      return {QVDB_TEXT, WideToBig5(QVPGbkToUtf16(Traditional(QVPUtf16ToGbk(text)))) + '\0'};
    default:
      return {QVDB_WTEXT, WideBytes(text)};
  }
}

std::string Utf8ToGbk(std::string_view utf8) {
  // Runs once per fetched text value: the conversion is opened once per thread, not per call.
  thread_local qvplat::CharsetConverter toWide("UTF-8", "UTF-16LE");
  std::string wide;
  if (toWide.Convert(utf8, &wide)) {
    std::u16string units(wide.size() / 2, u'\0');
    std::memcpy(units.data(), wide.data(), units.size() * 2);
    return QVPUtf16ToGbk(units);
  }
  // Invalid UTF-8 somewhere: decode by hand, '?' for every byte that is not a character.
  std::u16string units;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    std::string one;
    if (n && i + n <= utf8.size() && toWide.Convert(utf8.substr(i, n), &one) &&
        one.size() == 2) {
      char16_t u;
      std::memcpy(&u, one.data(), 2);
      units += u;
      i += n;
    } else {
      units += u'?';
      i += n ? n : 1;
      if (n && i > utf8.size()) i = utf8.size();
    }
  }
  return QVPUtf16ToGbk(units);
}

}  // namespace qvdb
