// The registration reader over an arbitrary config/qoradmin.ini.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "concore/console_config.h"

// Writes each input as config/qoradmin.ini in a temporary install folder, made once per process
// with its config subfolder, and then loads it through CConsoleConfig. An input whose file cannot
// be opened is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/qvcfgfz.XXXXXX";
    std::string f = mkdtemp(tmpl);
    std::string config = f + "/config";
    mkdir(config.c_str(), 0700);
    return f + "/";
  }();
  FILE* f = std::fopen((folder + "config/qoradmin.ini").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CConsoleConfig cfg(folder);
  cfg.Load();
  return 0;
}
