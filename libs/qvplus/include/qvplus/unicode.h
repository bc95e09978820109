// GBK text to UTF-16 for database drivers that take wide text, optionally mapped
// from simplified to traditional Chinese first. Invalid GBK bytes become U+FFFD
// one byte at a time; the byte 0x80 is the euro sign, as in code page 936.
// GB18030 four-byte sequences (names beyond GBK) decode to their characters.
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

// GBK to UTF-16 and to UTF-8 (output for people), and UTF-16 back to GBK (a
// character without a GBK form becomes '?').
std::u16string QVPGbkToUtf16(std::string_view gbk);
std::string QVPGbkToUtf8(std::string_view gbk);
std::string QVPUtf16ToGbk(std::u16string_view text);
// Simplified to traditional Chinese inside GBK text, character by character.
std::string QVPGbkToTraditional(std::string_view gbk);
