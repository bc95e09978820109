#include "ftp_path.h"

#include <vector>

// Works on whole components rather than on "../" and "./" substrings: a name
// such as "a./b" or "x.." is an ordinary name here and must not be cut up,
// while every ".." that would climb above "/" refuses the path.
FtpPathResult FtpNormalizePath(std::string_view path, std::string* out) {
  std::vector<std::string_view> parts;
  std::string unified(path);
  for (char& c : unified)
    if (c == '\\') c = '/';
  std::string_view rest(unified);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return FtpPathResult::kInvalid;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result.append(part);
  }
  if (result.empty()) result = "/";
  if (result.size() > kFtpMaxVirtualPath) return FtpPathResult::kTooLong;
  *out = std::move(result);
  return FtpPathResult::kOk;
}

std::string FtpJoinPath(std::string_view currentDir, std::string_view argument) {
  if (!argument.empty() && argument.front() == '/') return std::string(argument);
  std::string joined(currentDir);
  joined += '/';
  joined.append(argument);
  return joined;
}
