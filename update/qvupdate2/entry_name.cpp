#include "qvupdate2/entry_name.h"

#include <vector>

namespace qvupd {
namespace {

constexpr size_t kMaxPath = 1024;  // well below PATH_MAX once the base folder is added
constexpr size_t kMaxPart = 255;

}  // namespace

bool CutEntryName(std::string_view stored, std::string* relative, bool* folder) {
  std::string name(stored);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  *folder = !name.empty() && name.back() == '/';

  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= name.size()) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    // A parent step cuts everything before it, so the entry stays below the base.
    if (part == "..") {
      parts.clear();
      continue;
    }
    if (part.size() > kMaxPart) return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f || c == ':') return false;
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return false;
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  if (out.size() > kMaxPath) return false;
  *relative = std::move(out);
  return true;
}

}  // namespace qvupd
