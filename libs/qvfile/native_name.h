// Conversion of names between GBK (inside the system) and the file system's
// encoding. Internal to qvfile.
#pragma once
#include <string>
#include <string_view>

namespace qvfile {

// False (and a log line naming the bytes) when the name cannot be converted.
bool ToNative(std::string_view gbk, std::string* native);
bool FromNative(std::string_view native, std::string* gbk);

}  // namespace qvfile
