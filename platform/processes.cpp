/*
 * Finds, signals and stops processes through pidfds, so that a process id reused by another
 * process cannot turn a check or signal toward it. ProcessHandle owns a pidfd; its queries read
 * /proc by pid and then confirm that the held process still runs. FindProcessesByExecutable scans
 * /proc for this user's processes running one executable, StopProcess escalates from SIGTERM to
 * SIGKILL, and SpawnDetached starts a program in its own session and reaps it on a detached
 * thread.
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"

extern char** environ;

namespace qvplat {
namespace {

constexpr char kDeletedMark[] = " (deleted)";

// pidfd_open through syscall: -1 when the process is gone or the call fails.
int PidfdOpen(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::string ResolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  // Compared against the canonical path, as the exe link gives it; a path that cannot be resolved
  // is compared as given.
  if (realpath(path.c_str(), buf)) return buf;
  return path;
}

}  // namespace

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_), pid_(other.pid_) {
  other.fd_ = -1;
  other.pid_ = 0;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    pid_ = other.pid_;
    other.fd_ = -1;
    other.pid_ = 0;
  }
  return *this;
}

bool ProcessHandle::Open(int pid) {
  if (fd_ >= 0) close(fd_);
  fd_ = pid > 0 ? PidfdOpen(pid) : -1;
  // pid_ is kept only alongside a valid descriptor, 0 otherwise.
  pid_ = fd_ >= 0 ? pid : 0;
  return fd_ >= 0;
}

std::string ProcessHandle::Executable(bool* deleted) const {
  if (deleted) *deleted = false;
  if (fd_ < 0) return "";
  char buf[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // Empty on failure, or when the target fills buf and could be cut short.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return "";
  std::string exe(buf, static_cast<size_t>(n));
  // Read after the pidfd was taken: if the id was reused in between, the
  // answer is about the process the handle holds, which is then still running.
  if (!WaitEnd(0)) {
    // The kernel appends this mark when the executable was removed; it is stripped so the name
    // compares, and reported through deleted.
    size_t mark = sizeof(kDeletedMark) - 1;
    if (exe.size() > mark && exe.compare(exe.size() - mark, mark, kDeletedMark) == 0) {
      exe.resize(exe.size() - mark);
      if (deleted) *deleted = true;
    }
    return exe;
  }
  return "";
}

bool ProcessHandle::SameUser() const {
  if (fd_ < 0) return false;
  struct stat st;
  std::string dir = "/proc/" + std::to_string(pid_);
  // The final WaitEnd confirms that the stat was about the process the pidfd holds, still running.
  return stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid() && !WaitEnd(0);
}

bool ProcessHandle::Signal(int sig) const {
  // pidfd_send_signal reaches the held process even when its pid has since been reused.
  return fd_ >= 0 && syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
}

bool ProcessHandle::WaitEnd(uint32_t ms) const {
  // An empty handle counts as ended.
  if (fd_ < 0) return true;
  // The deadline is fixed once, so a retry after EINTR waits only what is left: 500 ms asked,
  // interrupted at 200, the next poll waits 300.
  uint64_t until = MonotonicMs() + ms;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    uint64_t now = MonotonicMs();
    int left = now >= until ? 0 : static_cast<int>(until - now);
    int rc = poll(&p, 1, left);
    // A pidfd becomes readable when its process ends.
    if (rc > 0) return true;
    if (rc == 0) return false;
    // Any other poll error is reported as not ended.
    if (errno != EINTR) return false;
  }
}

std::vector<ProcessHandle> FindProcessesByExecutable(const std::string& exePath) {
  std::vector<ProcessHandle> found;
  std::string want = ResolvedPath(exePath);
  FolderReader proc;
  if (!proc.Open("/proc")) return found;
  int self = static_cast<int>(getpid());
  std::string name;
  while (proc.Next(&name)) {
    char* end = nullptr;
    long pid = std::strtol(name.c_str(), &end, 10);
    // Only wholly numeric entries are processes; the caller itself is skipped so it never finds
    // itself.
    if (pid <= 0 || pid > INT_MAX || *end != 0 || pid == self) continue;
    ProcessHandle h;
    if (!h.Open(static_cast<int>(pid)) || !h.SameUser()) continue;
    if (h.Executable() == want) found.push_back(std::move(h));
  }
  return found;
}

StopOutcome StopProcess(const ProcessHandle& process, uint32_t termWaitMs, uint32_t killWaitMs) {
  if (process.WaitEnd(0)) return StopOutcome::kEnded;
  if (process.Signal(SIGTERM) && process.WaitEnd(termWaitMs)) return StopOutcome::kTerminated;
  // The signal failed or the wait ran out; an end just then still counts as terminated.
  if (process.WaitEnd(0)) return StopOutcome::kTerminated;
  if (process.Signal(SIGKILL) && process.WaitEnd(killWaitMs)) return StopOutcome::kKilled;
  // A last look catches an end between the kill wait and now.
  return process.WaitEnd(0) ? StopOutcome::kKilled : StopOutcome::kFailed;
}

int SpawnDetached(const std::string& path, const std::vector<std::string>& argv) {
  if (path.empty() || argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // The child gets every signal at default and nothing blocked, so signals blocked or ignored here
  // are not passed on; SETSID puts it in a new session.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // path is used as given, not searched in PATH; the environment is inherited.
  int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  // Reaps the child so it does not stay a zombie; the thread ends with it.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

}  // namespace qvplat
