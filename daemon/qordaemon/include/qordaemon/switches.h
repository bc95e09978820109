// The daemon's command line. A switch is a word after '-' or '/', matched
// without regard to case; the first action of the table below that appears
// anywhere on the line decides, and "noupdate" may stand beside any of them.
#pragma once

namespace qordaemon {

enum class DaemonAction {
  kRun,        // no action switch: run in the foreground
  kUninstall,  // "UnregServer" or "uninstall": launchers and the systemd unit go
  kRegServer,  // "RegServer": an installed unit goes, nothing is installed
  kInstall,    // "Service" or "install": the systemd unit is written anew
};

struct DaemonSwitches {
  DaemonAction action = DaemonAction::kRun;
  bool noUpdate = false;  // skip the pending-server-package check
};

DaemonSwitches ParseSwitches(int argc, const char* const* argv);

}  // namespace qordaemon
