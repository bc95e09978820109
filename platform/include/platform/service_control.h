// Services of the system's service manager (systemd), reached through the
// systemctl program with an argument vector, never a shell. Thread-safe.
#pragma once
#include <string>

namespace qvplat {

struct ServiceManager {
  std::string systemctl = "systemctl";
  // Present only while systemd runs as the machine's manager (sd_booted's test).
  std::string runtimeFolder = "/run/systemd/system";
};

// A unit name that systemctl cannot take as an option or a path: not empty,
// not starting with '-', no '/', blanks or control characters.
bool ValidUnitName(const std::string& unit);

// True when systemd runs and the unit is installed and enabled.
bool ServiceManaged(const ServiceManager& manager, const std::string& unit);

// Restarts the unit (starts it when it is stopped); true when systemctl reports success.
bool RestartService(const ServiceManager& manager, const std::string& unit);

}  // namespace qvplat
