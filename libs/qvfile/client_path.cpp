#include "qvfile/client_path.h"

#include <cstring>
#include <string_view>

#include "qvfile/paths.h"
#include "qvfile/safe_name.h"

bool QVFJoinClientPath(const std::string& home, const char* path, size_t size, bool subFolders, std::string* full) {
  if (!path || !full) return false;
  const std::string base = QVFAlterPath(home, 0);
  if (base.empty()) return false;
  const std::string slashed = QVFSlashPath(std::string_view(path, ::strnlen(path, size)));
  std::string_view rest = slashed;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const bool trailing = !rest.empty() && rest.back() == '/';
  if (trailing) rest.remove_suffix(1);
  if (rest.empty()) {
    *full = base;
    return true;
  }
  std::string joined = base;
  size_t parts = 0;
  while (true) {
    const size_t cut = rest.find('/');
    const std::string part(rest.substr(0, cut));
    if (!QVFIsSafeName(part.c_str(), part.size() + 1)) return false;
    if (joined.back() != '/') joined += '/';
    joined += part;
    ++parts;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (!subFolders && (parts > 1 || trailing)) return false;
  *full = std::move(joined);
  return true;
}
