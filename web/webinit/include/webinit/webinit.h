// The service installer library: registering it installs the daemon's
// service, unregistering it removes the service. It must lie in the daemon's
// install folder: it runs "<its folder>qordaemon -install" / "-uninstall"
// (argument vector, no shell) and does not wait for them. A registration tool
// (webinitreg) loads it and calls the entry points by name.
#pragma once
#include <cstdint>

extern "C" {

// 0 (success) whether or not the daemon program could be started: there is
// no type library to register here, and the daemon reports its own result.
int32_t DllRegisterServer();
int32_t DllUnregisterServer();
// 0: nothing holds the library.
int32_t DllCanUnloadNow();
// No class is served: sets *object to null and returns "class not available".
int32_t DllGetClassObject(const void* classId, const void* interfaceId, void** object);

}

inline constexpr int32_t kWebinitClassNotAvailable = static_cast<int32_t>(0x80040111u);
