// How account lists name and number their entries: names compare by their key
// (GBK-aware, ASCII letters upper-cased), a name must fit a file name and a
// "name|id" list value, and list keys are "<prefix><n>" taken in number order.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "qvfile/safe_name.h"
#include "qvinfoctrl/ini_ctrl.h"

namespace qvacc {

// The form by which account names are compared (at most 63 bytes count).
inline std::string NameKey(const char* name) { return QVFNameKey(name, 63); }

inline bool SameName(const char* a, const char* b) { return NameKey(a) == NameKey(b); }

// A name ends up in a file name and in "name|id" list values: it must be safe
// as a path component and hold no 0x7C byte at all, since the list reader
// splits its values at every such byte, a trail byte included.
inline bool ListableName(const char* name, size_t size) {
  return QVFIsSafeName(name, size) && !std::memchr(name, '|', ::strnlen(name, size));
}

template <size_t N>
bool ListableName(const char (&name)[N]) {
  return ListableName(name, N);
}

// The keys "<prefix><n>" (n a non-negative number) of a section in number
// order; any other key is left out, so a bad key never ends the list.
inline std::vector<std::string> NumberedKeys(const IQVIniCtrl& ini, const char* section, const char* prefix) {
  const size_t len = std::strlen(prefix);
  std::vector<std::pair<long, std::string>> keys;
  for (const auto& k : ini.Keys(section)) {
    if (k.size() <= len || strncasecmp(k.c_str(), prefix, len) != 0) continue;
    char* end = nullptr;
    long n = std::strtol(k.c_str() + len, &end, 10);
    if (*end == 0 && n >= 0) keys.emplace_back(n, k);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (auto& k : keys) out.push_back(std::move(k.second));
  return out;
}

}  // namespace qvacc
