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
// program: the open file to run, or -1 to run path.
[[noreturn]] void RunChild(const char* path, int program, char* const* argv, const ProgramIdentity& as,
                           const sigset_t& none, int report) {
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
  // Standard input and output take their places below: a program held there moves up first.
  if (program >= 0 && program < 3 && (program = ::fcntl(program, F_DUPFD_CLOEXEC, 3)) < 0) fail();
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) fail();
  for (int fd = 0; fd < 3; ++fd)
    if (::dup2(null, fd) < 0) fail();
  // Sockets of other sessions must not live on in the child; the report
  // pipe and the program close themselves at exec.
  const unsigned low = static_cast<unsigned>(program >= 0 && program < report ? program : report);
  const unsigned high = static_cast<unsigned>(program > report ? program : report);
  if (low > 3) ::syscall(SYS_close_range, 3u, low - 1, 0u);
  if (high > low + 1) ::syscall(SYS_close_range, low + 1, high - 1, 0u);
  ::syscall(SYS_close_range, high + 1, ~0u, 0u);
  if (as.change) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) fail();
    if (::syscall(SYS_setresgid, as.gid, as.gid, as.gid) != 0) fail();
    if (::syscall(SYS_setresuid, as.uid, as.uid, as.uid) != 0) fail();
  }
  if (program < 0) {
    ::execve(path, argv, environ);
    fail();
  }
  ::syscall(SYS_execveat, program, "", argv, environ, AT_EMPTY_PATH);
  // A script's interpreter reads it through /dev/fd, which needs the
  // descriptor to outlive the exec: it then stays open in the program.
  if (errno == ENOENT && ::fcntl(program, F_SETFD, 0) == 0)
    ::syscall(SYS_execveat, program, "", argv, environ, AT_EMPTY_PATH);
  fail();
  __builtin_unreachable();  // fail ends the child
}

int Spawn(const char* path, int program, const std::vector<std::string>& argv, const ProgramIdentity& as) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(path));
  args.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) RunChild(path, program, args.data(), as, none, report[1]);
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

}  // namespace

int SpawnProgram(const std::string& path, const std::vector<std::string>& argv, const ProgramIdentity& as) {
  return Spawn(path.c_str(), -1, argv, as);
}

int SpawnProgramAt(int program, const std::vector<std::string>& argv, const ProgramIdentity& as) {
  if (program < 0) {
    errno = EBADF;
    return -1;
  }
  return Spawn("", program, argv, as);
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
