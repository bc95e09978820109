// Text conversion between character sets by their iconv names ("GBK", "UTF-8",
// "UTF-16LE").
#pragma once
#include <string>
#include <string_view>

namespace qvplat {

// Converts the whole text; false (out left empty) when any byte sequence is
// invalid in `from` or has no form in `to`, or a set is unknown. Thread-safe.
bool ConvertCharset(const char* from, const char* to, std::string_view in, std::string* out);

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
