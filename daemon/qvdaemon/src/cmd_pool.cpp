// The daemon's pool: listeners, the session factory and the values that every
// logon reply carries.
#include "qvdaemon/cmd_pool.h"

#include <mutex>

#include "qvdaemon/cmd_session.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/system.h"
#include "qvupdate2/update.h"

namespace {
char g_osVersion[128] = {};
uint32_t g_versions[4] = {};
std::once_flag g_osOnce;

void ScanVersions() {
  const char* kinds[4] = {"srv", "clt", "upd", "hlp"};
  for (int i = 0; i < 4; ++i) g_versions[i] = static_cast<uint32_t>(QVUInstalledPackage(MAIN_PATH, kinds[i]));
}
}  // namespace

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
