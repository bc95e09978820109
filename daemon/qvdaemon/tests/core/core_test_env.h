// Shared set-up of the daemon core's tests: a fresh install folder per test
// (QORSYS_HOME), the clock set to a known day, and helpers to read back files.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"
#include "test_clock.h"
#include "test_io.h"

// Makes the folder the install folder of this process.
inline void UseInstallFolder(const std::string& folder) {
  setenv("QORSYS_HOME", folder.c_str(), 1);
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  QVPlusInitialize();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that is replaced whole gets a new inode; one left alone keeps its own.
inline ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }
