// Other processes: finding them by their executable, ending them, starting
// programs. A process is held by a pidfd once opened, so a signal or a wait can
// never reach another process that reused its id. Programs are started from an
// argument vector, never through a shell. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvplat {

// One process, held from Open until the handle goes.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // False when there is no such process (or it cannot be held).
  bool Open(int pid);
  bool IsOpen() const { return fd_ >= 0; }
  int Pid() const { return pid_; }

  // The full path of the process's executable; "" when it cannot be read (a
  // process of another user, a zombie). *deleted tells that the file was
  // removed or replaced since the process started.
  std::string Executable(bool* deleted = nullptr) const;
  // Whether the process runs under this process's effective user.
  bool SameUser() const;

  bool Signal(int sig) const;
  // Waits up to ms for the process to end; true when it has ended.
  bool WaitEnd(uint32_t ms) const;

 private:
  int fd_ = -1;
  int pid_ = 0;
};

// The running processes of this user whose executable is exePath (compared
// after resolving links of exePath; a replaced executable still counts), this
// process excluded, each already held.
std::vector<ProcessHandle> FindProcessesByExecutable(const std::string& exePath);

enum class StopOutcome { kEnded, kTerminated, kKilled, kFailed };

// Ends a held process: SIGTERM, up to termWaitMs for it to end, then SIGKILL
// and up to killWaitMs more. kEnded when it had ended already, kFailed when it
// still runs after all.
StopOutcome StopProcess(const ProcessHandle& process, uint32_t termWaitMs, uint32_t killWaitMs);

// Starts the program at path (no PATH search) with argv (argv[0] included) in
// a session of its own, with default signal handling and an empty signal
// mask, and does not wait; the child is reaped in the background so it never
// lingers as a zombie. Its process id, or -1 when it could not be started.
int SpawnDetached(const std::string& path, const std::vector<std::string>& argv);

}  // namespace qvplat
