#include "qvfile/folder_overlap.h"

#include <string>

#include "native_name.h"
#include "platform/path_links.h"
#include "qvfile/safe_name.h"

namespace {

// Where the GBK folder leads on this file system; false when that cannot be told.
bool Leads(std::string_view folder, std::string* where) {
  std::string native;
  return qvfile::ToNative(QVFSlashPath(folder), &native) && qvplat::ResolveLinks(native.c_str(), where);
}

// Both are resolved, absolute and without a trailing '/' (except "/" itself).
bool Inside(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

int QVFFolderOverlaps(std::string_view folder, std::string_view install) {
  if (folder.empty()) return 0;
  std::string a, b;
  if (!Leads(folder, &a) || !Leads(install, &b)) return 1;
  return a == b || Inside(a, b) || Inside(b, a) ? 1 : 0;
}
