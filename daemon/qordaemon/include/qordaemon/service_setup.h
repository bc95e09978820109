// "-install" and "-uninstall" of the daemon: its systemd unit, and on
// uninstall the consoles' launchers. systemctl is asked to reload, enable or
// disable only while systemd runs and the unit goes to its system folder.
#pragma once
#include <string>

namespace qordaemon {

// Writes the unit for this program and install folder (anew when it exists).
bool InstallService(std::string* why);

// Removes the unit (and, with removeLaunchers, the consoles' launchers unless
// the install folder's path contains "release", as in a build tree).
bool UninstallService(bool removeLaunchers, std::string* why);

}  // namespace qordaemon
