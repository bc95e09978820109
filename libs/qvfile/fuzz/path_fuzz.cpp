// Paths and masks from outside (virtual paths of the FTP server, masks of
// listings): normalising, splitting and matching stay within their buffers,
// and normalising twice changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../wildcard.h"
#include "qvfile/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string path = input.substr(0, input.find('\0'));
  for (int trailing = 0; trailing < 2; ++trailing)
    for (int collapse = 0; collapse < 2; ++collapse) {
      std::string once = QVFAlterPath(path, trailing, '/', collapse);
      if (QVFAlterPath(once, trailing, '/', collapse) != once) __builtin_trap();
      char buf[64];
      std::memset(buf, 0, sizeof(buf));
      std::memcpy(buf, path.data(), path.size() < sizeof(buf) - 1 ? path.size() : sizeof(buf) - 1);
      QVFAlterPath(buf, sizeof(buf), trailing, '/', collapse);
      if (buf[sizeof(buf) - 1] != '\0') __builtin_trap();
    }
  char first[16], second[16];
  QVFGetPathInfo(path.c_str(), first, sizeof(first), second, sizeof(second));
  if (first[15] || second[15]) __builtin_trap();
  size_t bar = path.find('|');
  std::string mask = path.substr(0, bar), name = bar == std::string::npos ? "" : path.substr(bar + 1);
  qvfile::MatchMask(mask.c_str(), name.c_str());
  QVFIsSelfDir(path.c_str());
  return 0;
}
