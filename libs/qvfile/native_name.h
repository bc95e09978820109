// Conversion of names between the system's text (GBK, GB18030 beyond it) and
// the file system's encoding. Internal to qvfile.
#pragma once
#include <string>
#include <string_view>

namespace qvfile {

// False when the name cannot be converted (bytes invalid in its encoding); the
// caller reports it where the operator looks.
bool ToNative(std::string_view gbk, std::string* native);
bool FromNative(std::string_view native, std::string* gbk);

// A name of the file system as a log line may show it whatever its bytes:
// ASCII as it is, every other byte as \xNN, cut after 48 bytes.
std::string PrintableNative(std::string_view native);

}  // namespace qvfile
