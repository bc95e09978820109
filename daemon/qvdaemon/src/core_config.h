// Helpers of the system module shared by its source files.
#pragma once
#include <cstdint>
#include <string>

#include "qvdaemon/system_module.h"
#include "qvmemory/fields.h"

// A TCP port that was free a moment ago, 0 when none could be had.
uint32_t QVDFreeTcpPort();
// The local pipe a daemon listens on: the name given, the default one when
// none is (a listen setting of only a port keeps the local socket on).
std::string QVDListenPipe(const std::string& pipeName);
// The socket file of a local pipe name; false when the name cannot be one.
bool QVDPipeSocketPath(const std::string& pipeName, std::string* path);
// The built-in password of the default account (setting [system] admin_password).
std::string QVDInitialAdminPassword();
