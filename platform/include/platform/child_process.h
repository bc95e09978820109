// Programs started on behalf of a remote client: the file itself is run with an
// argument vector (never through a shell, never looked up in PATH), with
// standard input and output on /dev/null and no other inherited descriptor, so
// that the caller can wait for it while watching its own stop condition and
// end it when it must.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvplat {

// Who a started program runs as: the caller's own identity, or the given user
// and group with no supplementary groups (the caller must be root for that).
struct ProgramIdentity {
  bool change = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// Starts path with argv (argv[0] as given), as the given identity. The
// child's process id, or -1 (errno tells why, also when the identity could
// not be taken or the file could not be run).
int SpawnProgram(const std::string& path, const std::vector<std::string>& argv, const ProgramIdentity& as = {});
// The same for the file open as program (O_PATH is enough): the file that was
// checked is the one that runs, whatever its name leads to meanwhile. argv
// must not be empty. The descriptor stays the caller's.
int SpawnProgramAt(int program, const std::vector<std::string>& argv, const ProgramIdentity& as = {});

// The user id and primary group of a user name; false when there is none.
bool LookUpUser(const std::string& name, uint32_t* uid, uint32_t* gid);
// True when this process runs with the root user's rights.
bool RunningAsRoot();

enum class ChildState { kRunning, kExited, kFailed };
// Waits up to timeoutMs for the child; on kExited *exitCode holds its code
// (-1 when it did not exit normally).
ChildState WaitChild(int pid, int timeoutMs, int* exitCode);
// Ends the child: SIGTERM, up to graceMs for it to go, then SIGKILL; reaps it.
void EndChild(int pid, int graceMs);

}  // namespace qvplat
