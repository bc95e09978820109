// Command strings and wildcard patterns come from configuration that operators
// and peers write. Input: "name\npattern"; the whole input is also read as a
// command string. QVMLike must agree with glibc's fnmatch on plain ASCII.
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvmemory/command_string.h"

namespace {
bool PlainAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e || c == '[' || c == '\\') return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string whole = text.substr(0, text.find('\0'));
  size_t nl = whole.find('\n');
  std::string name = whole.substr(0, nl);
  std::string pattern = nl == std::string::npos ? std::string() : whole.substr(nl + 1);

  QVMCommandInt(whole.c_str(), name.c_str(), 0);
  const char* value = QVMCommand(whole.c_str(), pattern.c_str());
  if (value && std::string(value).size() > 255) std::abort();

  int like = QVMLike(name.c_str(), pattern.c_str());
  if (PlainAscii(name) && PlainAscii(pattern)) {
    int reference = ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ? 1 : 0;
    if (like != reference) std::abort();
  }

  std::string upper = whole;
  QMVMakeUpper(upper.data());
  return 0;
}
