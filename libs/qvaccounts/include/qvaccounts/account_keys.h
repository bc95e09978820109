// How the services' account lists name and number their entries: names compare
// by their upper-cased form, a name must fit a file name and a list value, and
// list keys are "<prefix><n>" taken in number order.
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
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"

namespace qvacc {

// The upper-cased form by which account names are compared (GBK-aware).
inline std::string NameKey(const char* name) {
  char key[64];
  qvm::SetField(key, name);
  QMVMakeUpper(key);
  return key;
}

// A name ends up in a file name and in "name|id" list values.
template <size_t N>
bool ListableName(const char (&name)[N]) {
  return QVFIsSafeName(name, N) && !std::strchr(name, '|');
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
