// The daemon's pool: listeners, the session factory and the values that every
// logon reply carries.
#include "qvdaemon/cmd_pool.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qvdaemon/cmd_session.h"
#include "qvfile/file_find.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/system.h"

namespace {
char g_osVersion[128] = {};
uint32_t g_versions[4] = {};
std::once_flag g_osOnce;

void ScanVersions() {
  const std::string folder = std::string(MAIN_PATH) + "update/";
  const char* kinds[4] = {"srv", "clt", "upd", "hlp"};
  for (int i = 0; i < 4; ++i) g_versions[i] = QVDInstalledPackage(folder.c_str(), kinds[i]);
}
}  // namespace

uint32_t QVDInstalledPackage(const char* folder, const char* kind) {
  uint32_t best = 0;
  QVFFileFind find;
  const std::string mask = std::string(kind) + "*.zip";
  for (int more = find.FindFirst(folder, mask.c_str()); more; more = find.FindNext()) {
    if (find.IsFolder()) continue;
    // "<kind><8 digits>.zip": installed; "<kind><8 digits>new.zip" still waits.
    const char* name = find.name;
    const size_t kindLength = std::strlen(kind);
    if (std::strlen(name) != kindLength + 12 || strncasecmp(name, kind, kindLength) != 0) continue;
    const char* digits = name + kindLength;
    bool ok = strcasecmp(digits + 8, ".zip") == 0;
    for (int i = 0; i < 8 && ok; ++i) ok = std::isdigit(static_cast<unsigned char>(digits[i])) != 0;
    if (!ok) continue;
    uint32_t number = static_cast<uint32_t>(std::strtoul(std::string(digits, 8).c_str(), nullptr, 10));
    if (number > best) best = number;
  }
  return best;
}

const char* QVDOSVersion() {
  std::call_once(g_osOnce, [] { QVPGetOSVersion(g_osVersion, sizeof g_osVersion); });
  return g_osVersion;
}

const uint32_t* QVDPackageVersions() { return g_versions; }

CCmdPool::CCmdPool() {
  factory = [] { return static_cast<ISRVCtrl*>(new CCmdSession); };
  QVDOSVersion();
  ScanVersions();
}

CCmdPool::~CCmdPool() { Destory(); }

bool CCmdPool::Listen(uint32_t port, const std::string& pipeName, std::string* error) {
  IOPolicy(kTcpPort, &port, 0);
  char pipe[128] = {};
  qvm::SetField(pipe, pipeName);
  IOPolicy(kPipeName, pipe, 0);
  // Anonymous connections may only announce small frames until they log on.
  uint32_t cap = QVDPreLogonFrameCap();
  IOPolicy(kFrameCap, &cap, 0);
  char why[256] = {};
  if (!Create(why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}
