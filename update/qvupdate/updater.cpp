/*
 * Turns the command words into a request, ends every running copy of the named program in the
 * install folder, installs a pending package of the request's kind, then starts the program again.
 * main calls ParseRequest first and RunUpdater only when it succeeds, with the bounds read once by
 * BoundsFromSettings. Every wait, round and attempt count comes from those bounds. The stop comes
 * before the install so that the program's files are not in use. In service mode the first
 * passed-on word names a systemd unit that is restarted instead, and starting the program itself
 * is the fallback.
 */
#include "updater.h"

#include <strings.h>

#include "platform/clock.h"
#include "platform/processes.h"
#include "platform/service_control.h"
#include "platform/settings.h"
#include "qvupdate2/pending_install.h"
#include "updater_log.h"

namespace qvupdater {
namespace {

// Clamps an integer setting: a negative value gives the fallback, and one above most gives most.
// For example, stop_rounds=5000 gives 1000, and term_wait_ms=-5 keeps the fallback.
uint32_t Bound(const char* section, const char* key, uint32_t fallback, uint32_t most) {
  int64_t v = qvplat::SettingInt(section, key, fallback);
  if (v < 0) return fallback;
  return v > most ? most : static_cast<uint32_t>(v);
}

// A program is named by its file name alone: anything else could point the
// stop and the restart at a file outside the install folder.
bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both separators and every byte below a blank are refused. For example, "../inst/qordaemon"
  // fails on its '/', while "." and ".." were caught above.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < ' ') return false;
  return true;
}

// Returns true only when systemd restarted the unit; false tells the caller to start the program
// itself. The pause before each attempt grows linearly: with a pause of 10 and 2 attempts it
// sleeps 10 ms, tries, then sleeps 20 ms and tries again. With 0 attempts it logs the failure
// without trying.
bool StartService(const std::string& unit, const UpdaterBounds& bounds) {
  qvplat::ServiceManager manager;
  manager.systemctl = bounds.systemctl;
  manager.runtimeFolder = bounds.systemdRuntime;
  if (!qvplat::ServiceManaged(manager, unit)) {
    Log("service " + unit + " is not managed by systemd here; starting the program itself");
    return false;
  }
  for (uint32_t attempt = 1; attempt <= bounds.serviceAttempts; ++attempt) {
    qvplat::SleepMs(bounds.servicePauseMs * attempt);
    if (qvplat::RestartService(manager, unit)) {
      Log("service " + unit + " started (attempt " + std::to_string(attempt) + ")");
      return true;
    }
  }
  Log("service " + unit + " did not start after " + std::to_string(bounds.serviceAttempts) + " attempts");
  return false;
}

}  // namespace

// Starts from UpdaterBounds' defaults, which also serve as each setting's fallback. Time bounds
// are capped at one hour, counts at 1000, and the service pause at one minute.
UpdaterBounds BoundsFromSettings() {
  UpdaterBounds b;
  const uint32_t kHour = 3600 * 1000;
  b.stopRounds = Bound("update", "stop_rounds", b.stopRounds, 1000);
  b.exitWaitMs = Bound("update", "exit_wait_ms", b.exitWaitMs, kHour);
  b.exitWaitStepMs = Bound("update", "exit_wait_step_ms", b.exitWaitStepMs, kHour);
  b.termWaitMs = Bound("update", "term_wait_ms", b.termWaitMs, kHour);
  b.killWaitMs = Bound("update", "kill_wait_ms", b.killWaitMs, kHour);
  b.installDelayMs = Bound("update", "install_delay_ms", b.installDelayMs, kHour);
  b.serviceAttempts = Bound("update", "service_attempts", b.serviceAttempts, 1000);
  b.servicePauseMs = Bound("update", "service_pause_ms", b.servicePauseMs, 60 * 1000);
  b.systemctl = qvplat::SettingText("service", "systemctl", b.systemctl);
  b.systemdRuntime = qvplat::SettingText("service", "systemd_runtime", b.systemdRuntime);
  return b;
}

// why is set only on failure. The kind is not checked: any value passes. Only "srv" turns on
// service mode, in any letter case, so "SRV" does too.
bool ParseRequest(const std::vector<std::string>& words, UpdaterRequest* request, std::string* why) {
  if (words.size() < 2) {
    *why = "usage: qvupdate kind program [service] [arguments...]";
    return false;
  }
  if (!PlainFileName(words[1])) {
    *why = "program refused (a file name in the install folder is expected): " + words[1];
    return false;
  }
  request->kind = words[0];
  request->program = words[1];
  request->passedOn.assign(words.begin() + 2, words.end());
  request->serviceMode = strcasecmp(words[0].c_str(), "srv") == 0;
  return true;
}

// Each round lists the processes of exe anew and first waits for the earliest one to end by
// itself, with that wait growing by exitWaitStepMs each round (50 ms every round with a step of
// 0). It then stops every process listed. Returns true as soon as a round finds none; otherwise it
// checks once more after the last round, and that check is the only one when stopRounds is 0.
bool StopProgram(const std::string& exe, const UpdaterBounds& bounds) {
  for (uint32_t round = 0; round < bounds.stopRounds; ++round) {
    std::vector<qvplat::ProcessHandle> running = qvplat::FindProcessesByExecutable(exe);
    if (running.empty()) return true;
    // The program was told to close before the updater started: give it its time first.
    running.front().WaitEnd(bounds.exitWaitMs + round * bounds.exitWaitStepMs);
    // Each process listed at the start of the round goes to StopProcess, even one that ended
    // during the wait.
    for (const qvplat::ProcessHandle& p : running) {
      std::string pid = std::to_string(p.Pid());
      switch (qvplat::StopProcess(p, bounds.termWaitMs, bounds.killWaitMs)) {
        case qvplat::StopOutcome::kEnded: Log("process " + pid + " ended by itself"); break;
        case qvplat::StopOutcome::kTerminated: Log("process " + pid + " ended after SIGTERM"); break;
        case qvplat::StopOutcome::kKilled: Log("process " + pid + " ignored SIGTERM and was killed"); break;
        case qvplat::StopOutcome::kFailed: Log("process " + pid + " could not be ended"); break;
      }
    }
  }
  bool none = qvplat::FindProcessesByExecutable(exe).empty();
  if (!none) Log("processes of " + exe + " still run after " + std::to_string(bounds.stopRounds) + " rounds");
  return none;
}

void RunUpdater(const std::string& base, const UpdaterRequest& request, const UpdaterBounds& bounds) {
  std::string exe = base + request.program;
  Log("updater: kind " + request.kind + ", program " + exe + (request.serviceMode ? ", service mode" : ""));
  StopProgram(exe, bounds);

  qvupd::PendingRules rules;
  // Every library of the server is a ".so" in the install folder, so a server
  // package installs those too; it is the updater's job because the daemon is stopped now.
  if (request.serviceMode) rules.skipSuffixes = {".out"};
  qvplat::SleepMs(bounds.installDelayMs);
  std::string why;
  switch (qvupd::InstallPending(base, request.kind, rules, &why)) {
    case qvupd::PendingOutcome::kNothing: Log("no pending " + request.kind + " package" + (why.empty() ? "" : ": " + why)); break;
    case qvupd::PendingOutcome::kInstalled: Log("pending " + request.kind + " package installed"); break;
    case qvupd::PendingOutcome::kRejected:
      Log("pending " + request.kind + " package not installed (" + why + "); moved to update/rejected/, the old version starts again");
      break;
  }

  // The unit is restarted only in service mode with at least one passed-on word, and only if the
  // restart succeeded. Any other case, including a rejected or missing package, falls through to
  // starting the program directly.
  if (request.serviceMode && !request.passedOn.empty() && StartService(request.passedOn.front(), bounds)) return;

  // "-noupdate" follows the program name and precedes the passed-on words, which are added one by
  // one, so a word with blanks stays a single argument. For example, "srv qordaemon qordaemon"
  // starts "qordaemon -noupdate qordaemon".
  std::vector<std::string> argv = {request.program, "-noupdate"};
  argv.insert(argv.end(), request.passedOn.begin(), request.passedOn.end());
  int pid = qvplat::SpawnDetached(exe, argv);
  // A negative pid means the start failed; only the log records it, since main exits with 0 either
  // way.
  if (pid < 0) Log("cannot start " + exe);
  else Log("started " + exe + " -noupdate as process " + std::to_string(pid));
}

}  // namespace qvupdater
