/*
 * Resolves the folder picker's paths: a start path loses one trailing '/' and has a leading "../"
 * replaced by the base folder's parent, and a chosen folder becomes relative to the base by
 * comparing their non-empty '/' components.
 */
#include "shellcore/folder_paths.h"

#include <vector>

namespace {

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

std::string Join(const std::vector<std::string>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) out += parts[i] + "/";
  return out;
}

}  // namespace

std::string FolderStartPath(const std::string& base, const std::string& start) {
  std::string path = start;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // Example: base "/home/u/proj" and start "../docs/" give the parent "/home/u/", cut after its
  // last '/', and then "/home/u/docs".
  if (path.rfind("../", 0) == 0) {
    std::string parent = base;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? std::string() : parent.substr(0, slash + 1);
    return parent + path.substr(3);
  }
  return path;
}

std::string FolderRelativePath(const std::string& chosen, const std::string& base) {
  std::string r = chosen;
  if (r.empty() || r.back() != '/') r.push_back('/');
  std::string b = base;
  if (b.empty() || b.back() != '/') b.push_back('/');
  if (r == b) return "";
  if (r == "/") return "/";
  std::vector<std::string> rc = Components(r);
  std::vector<std::string> bc = Components(b);
  size_t n = 0;
  while (n < rc.size() && n < bc.size() && rc[n] == bc[n]) ++n;
  size_t shorter = rc.size() < bc.size() ? rc.size() : bc.size();
  // When the paths part before either ends, only a difference in the base's last component gives a
  // relative path: chosen "/a/x/y" against base "/a/b" has n=1 and gives "../x/y/". Any deeper
  // difference keeps the absolute path.
  if (n < shorter) return n + 1 == bc.size() ? "../" + Join(rc, n) : r;
  if (rc.size() > bc.size()) return Join(rc, n);
  if (rc.size() + 1 == bc.size()) return "../";
  return r;
}
