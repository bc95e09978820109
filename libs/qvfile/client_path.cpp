/*
 * Checks a path sent by a client and joins it to a home folder. QVFClientRelativePath strips one
 * leading and one trailing '/', checks each part with QVFIsSafeName and rejoins them;
 * QVFJoinClientPath appends that result to the altered home path.
 */
#include "qvfile/client_path.h"

#include <cstring>
#include <string_view>

#include "qvfile/paths.h"
#include "qvfile/safe_name.h"

bool QVFClientRelativePath(const char* path, size_t size, bool subFolders, std::string* relative) {
  if (!path || !relative) return false;
  // Reads at most size bytes, so the buffer need not hold a terminator.
  const std::string slashed = QVFSlashPath(std::string_view(path, ::strnlen(path, size)));
  std::string_view rest = slashed;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const bool trailing = !rest.empty() && rest.back() == '/';
  if (trailing) rest.remove_suffix(1);
  if (rest.empty()) {
    relative->clear();
    return true;
  }
  std::string joined;
  size_t parts = 0;
  while (true) {
    const size_t cut = rest.find('/');
    const std::string part(rest.substr(0, cut));
    if (!QVFIsSafeName(part.c_str(), part.size() + 1)) return false;
    if (!joined.empty()) joined += '/';
    joined += part;
    ++parts;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // Without subFolders only a single name passes: "a/b" and "a/" are refused.
  if (!subFolders && (parts > 1 || trailing)) return false;
  *relative = std::move(joined);
  return true;
}

bool QVFJoinClientPath(const std::string& home, const char* path, size_t size, bool subFolders, std::string* full) {
  if (!full) return false;
  const std::string base = QVFAlterPath(home, 0);
  std::string relative;
  if (base.empty() || !QVFClientRelativePath(path, size, subFolders, &relative)) return false;
  // An empty path names the home folder itself.
  if (relative.empty()) {
    *full = base;
  } else {
    *full = base.back() == '/' ? base + relative : base + '/' + relative;
  }
  return true;
}
