#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/clock.h"

extern char** environ;

namespace qvplat {
namespace {

// Runs in the forked child: only async-signal-safe calls, raw system calls
// for the identity (the child has one thread, so they cover the process).
[[noreturn]] void RunChild(const char* path, char* const* argv, const ProgramIdentity& as, const sigset_t& none,
                           int report) {
  auto fail = [report]() {
    int e = errno;
    while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {
    }
    _exit(127);
  };
  // Its own process group, so that ending it reaches what it started too.
  if (::setpgid(0, 0) != 0) fail();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail();
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) fail();
  for (int fd = 0; fd < 3; ++fd)
    if (::dup2(null, fd) < 0) fail();
  // Sockets of other sessions must not live on in the child; the report
  // pipe closes itself at exec.
  if (report > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
  if (as.change) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) fail();
    if (::syscall(SYS_setresgid, as.gid, as.gid, as.gid) != 0) fail();
    if (::syscall(SYS_setresuid, as.uid, as.uid, as.uid) != 0) fail();
  }
  ::execve(path, argv, environ);
  fail();
}

}  // namespace

int SpawnProgram(const std::string& path, const std::vector<std::string>& argv, const ProgramIdentity& as) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(path.c_str()));
  args.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) RunChild(path.c_str(), args.data(), as, none, report[1]);
  int forkError = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    errno = forkError;
    return -1;
  }
  // The child reports why it could not start; a clean exec closes the pipe.
  int childError = 0;
  ssize_t n;
  while ((n = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childError)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = childError;
    return -1;
  }
  return pid;
}

bool LookUpUser(const std::string& name, uint32_t* uid, uint32_t* gid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  *uid = found->pw_uid;
  *gid = found->pw_gid;
  return true;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

ChildState WaitChild(int pid, int timeoutMs, int* exitCode) {
  const uint64_t until = MonotonicMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return ChildState::kExited;
    }
    if (r < 0 && errno != EINTR) return ChildState::kFailed;
    if (MonotonicMs() >= until) return ChildState::kRunning;
    SleepMs(10);
  }
}

void EndChild(int pid, int graceMs) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  if (WaitChild(pid, graceMs, nullptr) != ChildState::kRunning) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qvplat
