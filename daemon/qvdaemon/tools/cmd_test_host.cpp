// cmd_test_host: a system module and its command pool in a process of their
// own, for tests that speak the frame protocol from outside.
//
// usage: cmd_test_host <install folder> [--port N] [--save-loop]
//   --port N     listen on port N instead of the settings' port; 0 any free port
//   --save-loop  change and save the settings without pause (crash tests kill
//                the process in the middle of a save)
//
// Prints "ready <tcp port> <pipe socket path>" once listening ('-' for a
// listener that is off). Runs the minute work on every change of minute or
// raised configuration flag, and on SIGUSR1 (then prints "minute <n>"). On
// SIGUSR2 prints "checks <n>": the logons the guard against password guessing
// let be checked. Stops
// in order on SIGTERM or SIGINT and prints "stopped".
//
// At SIGUSR1 it also hands the peer updater, as a transfer client would after
// its logon, every line of "<install folder>found-peer.txt" (then deleted):
//   fl|db PUSH SRV CLT UPD HLP HOST PORT USER PASSWORD
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvdaemon/peer_updater.h"
#include "qvdaemon/system_module.h"
#include "qvmemory/fields.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvplus/install.h"
#include "qvplus/logon_guard.h"
#include "qvtimer/clock.h"

namespace {
void HandOverFoundPeers(CSystemModule& module) {
  const std::string path = std::string(MAIN_PATH) + "found-peer.txt";
  std::string text(4096, '\0');
  const int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return;
  const long got = qvplat::ReadFile(fd, text.data(), text.size() - 1);
  qvplat::CloseFile(fd);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  std::istringstream lines(text);
  std::string by, host, user, password;
  unsigned push, port, v[4];
  while (lines >> by >> push >> v[0] >> v[1] >> v[2] >> v[3] >> host >> port >> user >> password) {
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    qvm::SetField(info.host, host);
    info.port = port;
    info.connectTimeout = info.sendTimeout = info.recvTimeout = 30;
    qvm::SetField(info.user, user);
    qvm::SetField(info.password, password);
    const uint32_t versions[4] = {v[0], v[1], v[2], v[3]};
    module.PeerUpdater()->OnPeerFound(
        by == "db" ? CPeerUpdater::ClientKind::Database : CPeerUpdater::ClientKind::File,
        static_cast<uint8_t>(push), versions, info);
  }
  qvplat::RemoveFile(path.c_str());
}

int SaveLoop() {
  CSystemModule module;
  module.LoadConfig();
  std::printf("ready 0 -\n");
  std::fflush(stdout);
  for (uint32_t i = 1;; ++i) {
    tagSysSetting s = module.GetSettings();
    s.updateTime = i % 235959;
    s.logKeep = i;
    module.SetSettings(s);
    module.SaveConfig();
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cmd_test_host <install folder> [--port N] [--save-loop]\n");
    return 2;
  }
  int port = -1;
  bool saveLoop = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--save-loop") == 0) {
      saveLoop = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  setenv("QORSYS_HOME", argv[1], 1);
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  if (!QVPlusInitialize()) {
    std::fprintf(stderr, "install folder %s cannot be used\n", argv[1]);
    return 1;
  }
  if (saveLoop) return SaveLoop();

  // Every thread inherits the blocked set, so the signals come only to sigtimedwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  CSystemModule module;
  CSystemModule::StartOptions options;
  options.tcpPort = port;
  std::string error;
  if (!module.Start(options, &error)) {
    std::fprintf(stderr, "start failed: %s\n", error.c_str());
    return 1;
  }
  const std::string pipe = module.PipeSocketPath();
  std::printf("ready %u %s\n", module.TcpPort(), pipe.empty() ? "-" : pipe.c_str());
  std::fflush(stdout);

  uint32_t minutes = 0;
  for (;;) {
    timespec wait{0, 900 * 1000 * 1000};
    int sig = sigtimedwait(&signals, nullptr, &wait);
    if (sig == SIGTERM || sig == SIGINT) break;
    const int minute = QVTKeepwatch();
    const unsigned long changed = QVIIsUpdate(static_cast<unsigned long>(WEEK.load()),
                                              static_cast<unsigned long>(YYYYMMDD.load()),
                                              static_cast<unsigned long>(HHMMSS.load()));
    if (sig == SIGUSR1 || minute || changed) module.OnMinute();
    if (sig == SIGUSR1) {
      HandOverFoundPeers(module);
      std::printf("minute %u\n", ++minutes);
      std::fflush(stdout);
    }
    if (sig == SIGUSR2) {
      std::printf("checks %llu\n", static_cast<unsigned long long>(QVPLogonGuard().Checks()));
      std::fflush(stdout);
    }
  }
  module.Stop();
  std::printf("stopped\n");
  std::fflush(stdout);
  return 0;
}
