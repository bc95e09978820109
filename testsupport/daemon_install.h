// A private qordaemon for C++ tests: a temporary install folder holding a link
// to the built program, config/settings.ini and a free TCP port; the daemon
// runs with QORSYS_HOME naming that folder, which this process takes as its own
// install folder too (the local socket's path is derived from it).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "free_port.h"
#include "platform/install_path.h"
#include "temp_folder.h"

class DaemonInstall {
 public:
  // binDir: the build's program folder, with a trailing '/'.
  explicit DaemonInstall(const std::string& binDir, const std::string& systemIni = "") : port_(FreePort()) {
    std::filesystem::create_directory_symlink(binDir + "language", folder_ / "language");
    // A copy, not a link: an updater ends every process of its program's
    // executable, so installs sharing the built file would end each other's daemons.
    std::filesystem::copy_file(binDir + "qordaemon", folder_ / "qordaemon");
    std::filesystem::create_directories(folder_ / "config");
    std::ofstream(folder_ / "config/settings.ini")
        << "[service]\nsystemd_runtime=" << folder_.Path() << "no-systemd\nunit_folder=" << folder_.Path()
        << "units\n";
    std::ofstream(folder_ / "config/system.ini")
        << "[system]\r\nlisten=" << port_ << "|\\\\.\\pipe\\qorsys\\query\r\n" << systemIni;
    ::setenv("QORSYS_HOME", folder_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
  }
  ~DaemonInstall() { Kill(); }

  // Starts the daemon and waits until its port answers (or, with localOnly,
  // until its local socket exists); false after 20 s.
  bool Start(bool localOnly = false) {
    // The daemon dies with the test process, and writes to its own file, so a
    // test that crashes leaves neither a daemon nor a held output pipe behind.
    const std::string program = folder_ / "qordaemon", out = folder_ / "daemon.out";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      if (localOnly ? std::filesystem::exists(folder_ / "run/qorsys/query") : PortAnswers()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  const std::string& Folder() const { return folder_.Path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }
  int Port() const { return port_; }
  int Pid() const { return pid_; }

  // A loopback TCP port that was free a moment ago.
  static int FreePort() { return FreeLoopbackPort(); }

 private:
  bool PortAnswers() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  TempFolder folder_;
  int port_;
  int pid_ = -1;
};
