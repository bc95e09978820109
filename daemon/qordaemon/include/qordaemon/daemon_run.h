// The daemon's life in the foreground: start the system module, drive the
// main loop every 900 ms until a stop, then shut down in order and, when asked
// for, hand over to the updater (or reboot the machine for a scheduled restart).
#pragma once
#include <string>

namespace qordaemon {

struct RunRequest {
  bool pendingServerPackage = false;  // hand over at once, start nothing
};

struct RunResult {
  bool started = false;    // the system module started
  bool handOver = false;   // start the updater (or reboot) now
  bool reboot = false;     // the scheduled restart asked for a machine reboot
  bool restartMark = false;
};

// Runs until SIGTERM/SIGINT or a request of the system module (command 1002,
// a moved listener, a pending package, the scheduled restart). Stop signals
// must be blocked (qvplat::BlockStopSignals) before any thread starts. A stop
// that overruns [service] stop_bound_ms does not return: the hand-over that
// was asked for is started and the process ends with 1.
RunResult RunDaemon(const RunRequest& request);

// Reboots the machine for a latched scheduled restart, else starts the updater
// "<install folder>qvupdate srv qordaemon qordaemon" without waiting. False
// with why when neither could be done.
bool HandOver(const RunResult& result, std::string* why);

}  // namespace qordaemon
