#include "qvplus/unicode.h"

#include <cstring>

#include "gbk_codec.h"
#include "platform/charset.h"
#include "qvmemory/alloc.h"
#include "qvmemory/gbk_text.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The character of a GB18030 sequence GBK does not hold (a four-byte one, or
// one of the pairs GB18030 added); 0 when the bytes name none.
char32_t Gb18030Char(std::string_view bytes) {
  thread_local qvplat::CharsetConverter gb18030("GB18030", "UTF-32LE");
  std::string out;
  if (!gb18030.Valid() || !gb18030.Convert(bytes, &out) || out.size() != 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(out.data());
  return static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// The character at gbk[at] and its bytes; 0 and one byte when none starts there.
// GBK pairs come from the GBK table (0x80 is the euro sign, as in code page
// 936); what GBK does not hold is read as GB18030, its superset.
char32_t CharAt(std::string_view gbk, size_t at, size_t* bytes) {
  const unsigned char b = static_cast<unsigned char>(gbk[at]);
  *bytes = 1;
  if (b < 0x80) return b;
  if (b == 0x80) return 0x20AC;
  const size_t n = qvm::GbCharLength(gbk, at);
  char32_t c = 0;
  if (n == 2)
    c = qvplus::GbkPairToUnicode(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(gbk[at + 1])));
  if (!c && n > 1) c = Gb18030Char(gbk.substr(at, n));
  if (c) *bytes = n;
  return c;
}

// Walks GBK text (GB18030 sequences included) and hands each character's
// UTF-16 units to emit, a surrogate pair beyond the BMP. An invalid byte
// becomes U+FFFD and only that byte is consumed.
template <class Emit>
void DecodeGbk(std::string_view gbk, Emit emit) {
  for (size_t i = 0; i < gbk.size();) {
    size_t n = 1;
    const char32_t c = CharAt(gbk, i, &n);
    if (c >= 0x10000) {
      emit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      emit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      emit(c || gbk[i] == 0 ? static_cast<char16_t>(c) : kReplacement);
    }
    i += n;
  }
}

// Appends the system's form of one character: its GBK code when GBK holds it,
// else its GB18030 sequence. False when it has neither.
bool AppendChar(char32_t c, std::string* out) {
  if (c < 0x10000) {
    const uint16_t code = c == 0 ? 0 : qvplus::UnicodeToGbk(static_cast<char16_t>(c));
    if (code || c == 0) {
      if (code >= 0x100) *out += static_cast<char>(code >> 8);
      *out += static_cast<char>(code & 0xFF);
      return true;
    }
  }
  thread_local qvplat::CharsetConverter gb18030("UTF-32LE", "GB18030");
  const char wide[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                        static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 24 & 0xFF)};
  std::string bytes;
  if (!gb18030.Valid() || !gb18030.Convert(std::string_view(wide, 4), &bytes) || bytes.empty()) return false;
  *out += bytes;
  return true;
}

// Encodes UTF-16 text; a unit that is no character (a lone surrogate) or a
// character without a form goes to refuse, which says whether to go on.
template <class Refuse>
bool EncodeUtf16(std::u16string_view text, std::string* out, Refuse refuse) {
  out->reserve(out->size() + text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xE000) {
      const bool paired = c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
      if (!paired) {
        if (!refuse(out)) return false;
        continue;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (!AppendChar(c, out) && !refuse(out)) return false;
  }
  return true;
}

// Replaces a QVMAlloc block with a larger one when it is too small.
bool Reserve(char*& block, unsigned long& capacity, unsigned long need) {
  if (block && capacity >= need) return true;
  char* bigger = QVMAlloc(need, &capacity);
  if (!bigger) return false;
  if (block) QVMFree(block);
  block = bigger;
  return true;
}

}  // namespace

IQVPUnicode::~IQVPUnicode() {
  if (wide_) QVMFree(wide_);
  if (narrow_) QVMFree(narrow_);
}

int IQVPUnicode::SetStringA(const char* text, int traditional) {
  std::string_view source(text ? text : "");
  if (traditional) {
    if (!Reserve(narrow_, narrowCapacity_, static_cast<unsigned long>(source.size() + 10))) return 0;
    std::string mapped = QVPGbkToTraditional(source);
    std::memcpy(narrow_, mapped.data(), mapped.size());
    narrow_[mapped.size()] = '\0';
    GetGBKException(narrow_);
    source = std::string_view(narrow_, mapped.size());
  }
  // Every byte gives at most one UTF-16 unit.
  if (!Reserve(wide_, wideCapacity_, static_cast<unsigned long>(source.size() * 2 + 10))) return 0;
  char16_t* out = reinterpret_cast<char16_t*>(wide_);
  size_t n = 0;
  DecodeGbk(source, [&](char16_t u) { out[n++] = u; });
  out[n] = 0;
  length_ = n;
  return 1;
}

char* GetGBKException(char* text) {
  if (!text) return text;
  // 恒 -> 恆, 云 -> 雲, 余 -> 餘
  static const unsigned char kPairs[3][4] = {
      {0xBA, 0xE3, 0x90, 0x61}, {0xD4, 0xC6, 0xEB, 0x85}, {0xD3, 0xE0, 0xF0, 0x4E}};
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p;) {
    if (!(*p & 0x80) || !p[1]) {
      ++p;
      continue;
    }
    for (const auto& pair : kPairs) {
      if (p[0] == pair[0] && p[1] == pair[1]) {
        p[0] = pair[2];
        p[1] = pair[3];
        break;
      }
    }
    p += 2;
  }
  return text;
}

std::u16string QVPGbkToUtf16(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  DecodeGbk(gbk, [&](char16_t u) { out += u; });
  return out;
}

std::string QVPGbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  char16_t high = 0;  // the first half of a surrogate pair
  DecodeGbk(gbk, [&](char16_t u) {
    if (u >= 0xD800 && u < 0xDC00) {
      high = u;
      return;
    }
    if (high && u >= 0xDC00 && u < 0xE000) {
      const char32_t c = 0x10000 + (static_cast<char32_t>(high - 0xD800) << 10) + (u - 0xDC00);
      high = 0;
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
      return;
    }
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {  // surrogates come only in pairs, from four-byte sequences
      out += static_cast<char>(0xE0 | u >> 12);
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  });
  return out;
}

bool QVPUtf16ToGb18030(std::u16string_view text, std::string* out) {
  out->clear();
  if (EncodeUtf16(text, out, [](std::string*) { return false; })) return true;
  out->clear();
  return false;
}

std::string QVPUtf16ToGbk(std::u16string_view text) {
  std::string out;
  EncodeUtf16(text, &out, [](std::string* o) {
    // Not '?': that is a wildcard wherever the text becomes a mask or a path.
    *o += "\x84\x31\xA4\x37";  // U+FFFD
    return true;
  });
  return out;
}

std::string QVPGbkToTraditional(std::string_view gbk) {
  std::string out(gbk);
  for (size_t i = 0; i + 1 < out.size();) {
    // Whole characters only, stepped as decoding steps: a GB18030 sequence
    // stays as it is, and an invalid byte is passed one byte at a time.
    size_t n = 1;
    CharAt(out, i, &n);
    const uint16_t code = static_cast<uint16_t>(static_cast<unsigned char>(out[i]) << 8 | static_cast<unsigned char>(out[i + 1]));
    if (n != 2 || !qvplus::GbkPairToUnicode(code)) {
      i += n;
      continue;
    }
    uint16_t mapped = qvplus::GbkTraditional(code);
    out[i] = static_cast<char>(mapped >> 8);
    out[i + 1] = static_cast<char>(mapped & 0xFF);
    i += 2;
  }
  return out;
}
