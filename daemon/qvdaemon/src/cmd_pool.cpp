// The daemon's pool: listeners, the session factory and the values that every
// logon reply carries.
#include "qvdaemon/cmd_pool.h"

#include <mutex>

#include "qvdaemon/cmd_session.h"
#include "qvdaemon/package_versions.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/system.h"

namespace {
char g_osVersion[128] = {};
std::once_flag g_osOnce;
}  // namespace

const char* QVDOSVersion() {
  std::call_once(g_osOnce, [] { QVPGetOSVersion(g_osVersion, sizeof g_osVersion); });
  return g_osVersion;
}

CCmdPool::CCmdPool() {
  factory = [] { return static_cast<ISRVCtrl*>(new CCmdSession); };
  QVDOSVersion();
  QVDScanLocalPackages();
}

// The pool's stop ends every session's waits itself.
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
