// GBK text to UTF-16 for database drivers that take wide text, optionally mapped
// from simplified to traditional Chinese first. Invalid GBK bytes become U+FFFD
// one byte at a time; the byte 0x80 is the euro sign, as in code page 936.
// GB18030 sequences (names beyond GBK) decode to their characters.
// IQVPUnicode is not thread-safe; the free functions are.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

class IQVPUnicode {
 public:
  IQVPUnicode() = default;
  ~IQVPUnicode();
  IQVPUnicode(const IQVPUnicode&) = delete;
  IQVPUnicode& operator=(const IQVPUnicode&) = delete;

  // Converts text (GBK) into the wide buffer, first mapping it to traditional
  // Chinese when traditional is non-zero. 1, or 0 when no memory could be had.
  int SetStringA(const char* text, int traditional);
  // Wide text is taken as it is given: nothing to convert.
  int SetStringW(const char16_t*) { return 1; }

  // The converted text, zero-terminated; null before the first SetStringA.
  const char16_t* GetStringW() const { return reinterpret_cast<const char16_t*>(wide_); }
  // Its length in UTF-16 units.
  size_t Length() const { return length_; }

 private:
  char* wide_ = nullptr;
  unsigned long wideCapacity_ = 0;
  char* narrow_ = nullptr;
  unsigned long narrowCapacity_ = 0;
  size_t length_ = 0;
};

// In place: 恒, 云 and 余, which the simplified-to-traditional mapping leaves as
// they are, become 恆, 雲 and 餘. Only whole double-byte characters are compared.
char* GetGBKException(char* text);

// GBK to UTF-16 and to UTF-8 (output for people). What GBK does not hold is
// read as GB18030 (its superset): four-byte sequences and the pairs GB18030 added.
std::u16string QVPGbkToUtf16(std::string_view gbk);
std::string QVPGbkToUtf8(std::string_view gbk);
// UTF-16 to the system's text: the GBK code of every character GBK holds (the
// euro sign as 0x80, as in code page 936), the GB18030 form of every other.
// False, out empty, when the text is not UTF-16 (a lone surrogate) or has a
// character without a GB18030 form (a few private-use ones).
bool QVPUtf16ToGb18030(std::u16string_view text, std::string* out);
// The same for callers that cannot refuse: each unit or character without a
// form becomes the GB18030 form of U+FFFD (84 31 A4 37), never '?', which
// would read as a wildcard in a mask or path.
std::string QVPUtf16ToGbk(std::u16string_view text);
// Simplified to traditional Chinese inside GBK text, character by character.
std::string QVPGbkToTraditional(std::string_view gbk);
