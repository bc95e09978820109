// Text conversion between character sets by their iconv names ("GBK", "UTF-8",
// "UTF-16LE"). Thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace qvplat {

// Converts the whole text; false (out left empty) when any byte sequence is
// invalid in `from` or has no form in `to`, or a set is unknown.
bool ConvertCharset(const char* from, const char* to, std::string_view in, std::string* out);

}  // namespace qvplat
