#include "webinit/webinit.h"

#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace {

std::string g_folder;

void StartDaemon(const char* switchWord);

// Set up at load time, after g_folder (same file, so in this order): the
// registration tool loads the library from the install folder, and the daemon
// is found beside it whatever the tool's current folder was.
struct FolderRecorder {
  FolderRecorder() {
    g_folder = qvplat::FolderOfCode(reinterpret_cast<const void*>(&StartDaemon));
    if (!g_folder.empty()) qvplat::ChangeFolder(g_folder.c_str());
  }
} g_recorder;

void StartDaemon(const char* switchWord) {
  if (g_folder.empty()) return;
  qvplat::SpawnDetached(g_folder + "qordaemon", {"qordaemon", switchWord});
}

}  // namespace

extern "C" {

int32_t DllRegisterServer() {
  StartDaemon("-install");
  return 0;
}

int32_t DllUnregisterServer() {
  StartDaemon("-uninstall");
  return 0;
}

int32_t DllCanUnloadNow() { return 0; }

int32_t DllGetClassObject(const void*, const void*, void** object) {
  if (object) *object = nullptr;
  return kWebinitClassNotAvailable;
}

}
