// The daemon as a systemd service: "-install" writes the unit, "-uninstall"
// removes it. KillMode=process lets the updater that the daemon starts at a
// hand-over outlive the daemon's own stop. The unit folder is the setting
// [service] unit_folder (default /etc/systemd/system), so tests can write
// elsewhere; systemctl is asked to reload and enable only for the default.
#pragma once
#include <string>

namespace qordaemon {

inline constexpr const char* kUnitName = "qordaemon.service";

// The unit for the program at exePath serving the install folder base
// (ending in '/'). Empty when a path cannot be written into a unit (a line
// break in it).
std::string DaemonUnitText(const std::string& exePath, const std::string& base);

// The folder the unit goes to, ending in '/'.
std::string UnitFolder();

// Writes the unit (atomically) into UnitFolder(). False with why on failure.
bool WriteDaemonUnit(const std::string& exePath, const std::string& base, std::string* why);

// Removes the unit; a missing unit is not an error.
bool RemoveDaemonUnit(std::string* why);

}  // namespace qordaemon
