// Programs started on behalf of a remote client: the file itself is run with an
// argument vector (never through a shell, never looked up in PATH), with
// standard input and output on /dev/null and no other inherited descriptor, so
// that the caller can wait for it while watching its own stop condition and
// end it when it must.
#pragma once
#include <string>
#include <vector>

namespace qvplat {

// Starts path with argv (argv[0] as given). The child's process id, or -1
// (errno tells why).
int SpawnProgram(const std::string& path, const std::vector<std::string>& argv);

enum class ChildState { kRunning, kExited, kFailed };
// Waits up to timeoutMs for the child; on kExited *exitCode holds its code
// (-1 when it did not exit normally).
ChildState WaitChild(int pid, int timeoutMs, int* exitCode);
// Ends the child: SIGTERM, up to graceMs for it to go, then SIGKILL; reaps it.
void EndChild(int pid, int graceMs);

}  // namespace qvplat
