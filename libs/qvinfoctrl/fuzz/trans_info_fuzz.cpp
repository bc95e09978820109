// Account files may have been edited by hand: the day figures load from any
// text without reading past a record, and whatever loads saves and reloads to
// the same 30 records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"

namespace {

// A plain array: it must outlive the exit handler that removes the folder.
char g_folder[32];

void RemoveFolder() { QVFRemoveDirectory(g_folder); }

std::string Folder() {
  if (!g_folder[0]) {
    char tmpl[] = "/tmp/qvtif.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    std::snprintf(g_folder, sizeof g_folder, "%s/", tmpl);
    std::atexit(RemoveFolder);
  }
  return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in = Folder() + "in.ini", out = Folder() + "out.ini";
  if (!QVFReplaceFile(in.c_str(), data, size, 0600)) return 0;
  QVPTransDays loaded{};
  int n;
  {
    IQVIniCtrl ini("%s", in.c_str());
    n = ini.LoadTransInfo("account", loaded);
  }
  if (n < 0 || n > QVP_TRANS_DAYS) std::abort();
  QVFDeleteFile(out.c_str());
  {
    IQVIniCtrl ini("%s", out.c_str());
    if (!ini.SaveTransInfo("account", loaded)) std::abort();
    if (!ini.Save()) return 0;
  }
  IQVIniCtrl back("%s", out.c_str());
  QVPTransDays reloaded{};
  if (back.LoadTransInfo("account", reloaded) != n) std::abort();
  if (std::memcmp(loaded, reloaded, sizeof loaded) != 0) std::abort();
  return 0;
}
