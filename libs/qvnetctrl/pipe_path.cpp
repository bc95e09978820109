/*
 * Maps a pipe name in the form \\.\pipe\name onto a local socket path under the install folder's
 * run directory, checking each part of the name.
 */
#include "qvnetctrl/pipe_path.h"

#include <strings.h>

#include "platform/install_path.h"
#include "platform/socket.h"

// Names longer than kNETPipeNameMax characters are cut to that length.
std::string NETKeptPipeName(std::string_view name) { return std::string(name.substr(0, kNETPipeNameMax)); }

bool NETPipePath(const std::string& pipeName, std::string* path, std::string* error) {
  static const char kPrefix[] = "\\\\.\\pipe\\";
  constexpr size_t kPrefixLen = sizeof(kPrefix) - 1;
  if (pipeName.size() <= kPrefixLen || strncasecmp(pipeName.c_str(), kPrefix, kPrefixLen) != 0) {
    *error = "not a local pipe name: " + pipeName;
    return false;
  }
  std::string mapped = qvplat::InstallFolder() + "run";
  size_t start = kPrefixLen;
  // Each backslash-separated part becomes one level, so \\.\pipe\qv\main maps to run/qv/main; a
  // part that is empty (as after a trailing backslash), ".", ".." or contains "/" is refused.
  while (start <= pipeName.size()) {
    size_t end = pipeName.find('\\', start);
    if (end == std::string::npos) end = pipeName.size();
    std::string part = pipeName.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
      *error = "bad pipe name: " + pipeName;
      return false;
    }
    mapped += "/" + part;
    start = end + 1;
  }
  if (mapped.size() > qvplat::LocalPathLimit()) {
    *error = "pipe path too long: " + mapped;
    return false;
  }
  *path = mapped;
  return true;
}
