// The updater's work: stop a program of the install folder, install the newest
// pending package of a kind, start the program again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvupdater {

// Bounds of the work, from settings.ini [update] and [service].
struct UpdaterBounds {
  uint32_t stopRounds = 32;
  uint32_t exitWaitMs = 3000;      // the program's time to end by itself in the first round
  uint32_t exitWaitStepMs = 1000;  // added in each later round
  uint32_t termWaitMs = 5000;      // after SIGTERM, before SIGKILL
  uint32_t killWaitMs = 5000;      // after SIGKILL
  uint32_t installDelayMs = 3000;  // before the files are replaced
  uint32_t serviceAttempts = 49;
  uint32_t servicePauseMs = 1500;  // the pause before attempt n is n times this
  std::string systemctl = "systemctl";
  std::string systemdRuntime = "/run/systemd/system";
};

UpdaterBounds BoundsFromSettings();

// The command line after the updater's own name: kind, program, [service], [arguments...].
struct UpdaterRequest {
  std::string kind;
  std::string program;                 // a file name in the base folder
  std::vector<std::string> passedOn;   // the service name and what follows it
  bool serviceMode = false;            // kind "srv", without regard to case
};

// False (and *why set) when the words do not make a request the updater may carry out.
bool ParseRequest(const std::vector<std::string>& words, UpdaterRequest* request, std::string* why);

// Does the whole work below base (the install folder, ending in '/'). Every
// step is logged; nothing is returned because nobody waits for the updater.
void RunUpdater(const std::string& base, const UpdaterRequest& request, const UpdaterBounds& bounds);

// Ends every process of this user whose executable is base + program. True
// when none is left.
bool StopProgram(const std::string& exe, const UpdaterBounds& bounds);

}  // namespace qvupdater
