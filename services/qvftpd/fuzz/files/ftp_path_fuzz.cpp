// Virtual paths come straight from FTP clients: whatever they hold, the
// normalised form must stay below "/" and be stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftp_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string current = "/";
  // The text before the first newline becomes the current folder, with "/" put in front, and the
  // rest is the path joined to it. Without a newline, the whole input is joined to "/".
  size_t split = input.find('\n');
  if (split != std::string::npos) {
    current = "/" + input.substr(0, split);
    input = input.substr(split + 1);
  }
  std::string out;
  if (FtpNormalizePath(FtpJoinPath(current, input), &out) != FtpPathResult::kOk) return 0;
  if (out.empty() || out[0] != '/' || out.size() > kFtpMaxVirtualPath) std::abort();
  if (out.find("//") != std::string::npos || out.find('\\') != std::string::npos) std::abort();
  if (out.size() > 1 && out.back() == '/') std::abort();
  // Only a whole ".." component fails, so "/..a" passes. Moving p on by one also finds matches
  // that overlap.
  for (size_t p = 0; (p = out.find("/..", p)) != std::string::npos; ++p)
    if (p + 3 == out.size() || out[p + 3] == '/') std::abort();
  std::string again;
  if (FtpNormalizePath(out, &again) != FtpPathResult::kOk || again != out) std::abort();
  return 0;
}
