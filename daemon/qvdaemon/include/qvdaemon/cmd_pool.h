// CCmdPool: the daemon's listeners (TCP port and pipe) over IPoolService, whose
// factory makes CCmdSession objects. Building it also fixes the two values that
// every logon reply carries: the OS version text and the local package versions
// (package_versions.h).
// Thread-safe as IPoolService.
#pragma once
#include <cstdint>
#include <string>

#include "qvnetctrl/pool_service.h"

class CCmdPool : public IPoolService {
 public:
  CCmdPool();
  ~CCmdPool() override;

  // Listens on the port (0 = no TCP) and the pipe name (empty = no pipe), with
  // the pre-logon frame cap. False with the pool's reason in error.
  bool Listen(uint32_t port, const std::string& pipeName, std::string* error);
};

// "LINUX<version>" of this machine, as logon replies carry it (char[128]).
const char* QVDOSVersion();
