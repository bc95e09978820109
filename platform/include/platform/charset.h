// Text conversion between character sets by their iconv names ("GBK", "UTF-8",
// "UTF-16LE").
#pragma once
#include <string>
#include <string_view>

namespace qvplat {

// Converts the whole text; false (out left empty) when any byte sequence is
// invalid in `from` or has no form in `to`, or a set is unknown. Thread-safe.
bool ConvertCharset(const char* from, const char* to, std::string_view in, std::string* out);

// The system's text is GBK as code page 936 writes it, and GB18030 beyond
// GBK: the two differ in the euro sign alone, the single byte 0x80 in code
// page 936 and A2 E3 in GB18030. These convert between the system's text and
// another set with ConvertCharset's rules; the euro sign is 0x80 on the
// system's side, and A2 E3 there is read as the euro sign too.
bool SystemTextTo(const char* to, std::string_view system, std::string* out);
bool SystemTextFrom(const char* from, std::string_view in, std::string* system);
// The euro sign of GB18030 text as code page 936 writes it (A2 E3 -> 0x80),
// and back; every other character stays as it is.
std::string EuroAsCodePage936(std::string_view gb18030);
std::string EuroAsGb18030(std::string_view system);

// One conversion kept open for many texts: opening a conversion is far dearer
// than running one. Each Convert starts from the initial state. One thread uses
// an object at a time.
class CharsetConverter {
 public:
  CharsetConverter(const char* from, const char* to);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  bool Valid() const { return handle_ != nullptr; }
  // The same rules as ConvertCharset.
  bool Convert(std::string_view in, std::string* out);

 private:
  void* handle_ = nullptr;  // iconv_t
};

}  // namespace qvplat
