#include "qvplus/unicode.h"

#include <cstring>

#include "gbk_codec.h"
#include "platform/charset.h"
#include "qvmemory/alloc.h"
#include "qvmemory/gbk_text.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The character of a GB18030 four-byte sequence (names beyond GBK); 0 when
// the sequence names none.
char32_t FourByteChar(std::string_view four) {
  thread_local qvplat::CharsetConverter gb18030("GB18030", "UTF-32LE");
  std::string out;
  if (!gb18030.Valid() || !gb18030.Convert(four, &out) || out.size() != 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(out.data());
  return static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Walks GBK text (GB18030 four-byte sequences included) and hands each
// character's UTF-16 units to emit, a surrogate pair beyond the BMP. An
// invalid byte becomes U+FFFD and only that byte is consumed.
template <class Emit>
void DecodeGbk(std::string_view gbk, Emit emit) {
  for (size_t i = 0; i < gbk.size();) {
    unsigned char b = static_cast<unsigned char>(gbk[i]);
    char32_t wide = 0;
    if (qvm::GbCharLength(gbk, i) == 4 && (wide = FourByteChar(gbk.substr(i, 4))) != 0) {
      if (wide < 0x10000) {
        emit(static_cast<char16_t>(wide));
      } else {
        emit(static_cast<char16_t>(0xD800 + ((wide - 0x10000) >> 10)));
        emit(static_cast<char16_t>(0xDC00 + ((wide - 0x10000) & 0x3FF)));
      }
      i += 4;
    } else if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++i;
    } else if (b == 0x80) {
      emit(static_cast<char16_t>(0x20AC));
      ++i;
    } else {
      char16_t u = 0;
      if (b != 0xFF && i + 1 < gbk.size())
        u = qvplus::GbkPairToUnicode(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(gbk[i + 1])));
      emit(u ? u : kReplacement);
      i += u ? 2 : 1;
    }
  }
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

std::string QVPUtf16ToGbk(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t u : text) {
    uint16_t code = u == 0 ? 0 : qvplus::UnicodeToGbk(u);
    if (u != 0 && code == 0) code = '?';
    if (code >= 0x100) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
  }
  return out;
}

std::string QVPGbkToTraditional(std::string_view gbk) {
  std::string out(gbk);
  for (size_t i = 0; i + 1 < out.size();) {
    unsigned char lead = static_cast<unsigned char>(out[i]);
    if (lead < 0x81 || lead == 0xFF) {
      ++i;
      continue;
    }
    uint16_t code = static_cast<uint16_t>(lead << 8 | static_cast<unsigned char>(out[i + 1]));
    if (!qvplus::GbkPairToUnicode(code)) {  // not a character: step one byte, as decoding does
      ++i;
      continue;
    }
    uint16_t mapped = qvplus::GbkTraditional(code);
    out[i] = static_cast<char>(mapped >> 8);
    out[i + 1] = static_cast<char>(mapped & 0xFF);
    i += 2;
  }
  return out;
}
