// Settings that the Linux build adds, read from <install folder>config/settings.ini
// ([section] key=value). The file is read once, on first use, and never written.
// Every caller passes the built-in value that holds when a key is absent. Thread-safe.
#pragma once
#include <cstdint>
#include <string>

namespace qvplat {

std::string SettingText(const char* section, const char* key, const std::string& fallback);
int64_t SettingInt(const char* section, const char* key, int64_t fallback);

// Read the file again on next use (tests that write a settings file).
void ReloadSettings();

}  // namespace qvplat
