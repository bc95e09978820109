/*
 * Reads settings.ini from the install folder once, on first use, into a map shared under one
 * mutex; sections and keys are folded to lower case, values are kept as written, and
 * ReloadSettings only marks the map stale so the next lookup reads the file again.
 */
#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/install_path.h"

namespace qvplat {
namespace {

std::mutex g_lock;
bool g_loaded = false;
std::map<std::string, std::string> g_values;  // "section\nkey" -> value

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void LoadLocked() {
  if (g_loaded) return;
  // Set before reading, so a missing or unreadable file leaves an empty map and every lookup
  // returns its fallback instead of retrying.
  g_loaded = true;
  g_values.clear();
  std::ifstream in(InstallFolder() + "config/settings.ini");
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Keys before any section header fall under the empty section; a repeated key keeps its last
    // value.
    g_values[section + "\n" + Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
}

}  // namespace

std::string SettingText(const char* section, const char* key, const std::string& fallback) {
  std::lock_guard<std::mutex> hold(g_lock);
  LoadLocked();
  auto it = g_values.find(Lower(section) + "\n" + Lower(key));
  return it == g_values.end() ? fallback : it->second;
}

int64_t SettingInt(const char* section, const char* key, int64_t fallback) {
  std::string text = SettingText(section, key, "");
  if (text.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  // Base 0 reads "0x10" as 16 and "010" as 8; trailing text such as "12ms", or a number out of
  // range, gives the fallback.
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return fallback;
  return v;
}

void ReloadSettings() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_loaded = false;
}

}  // namespace qvplat
