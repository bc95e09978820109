// qordaemon: the daemon program. Runs in the foreground (systemd runs it as a
// simple service); "-install" / "-uninstall" write and remove its unit.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/install_path.h"
#include "platform/instance_lock.h"
#include "platform/stop_signal.h"
#include "qordaemon/daemon_run.h"
#include "qordaemon/service_setup.h"
#include "qordaemon/switches.h"
#include "qvupdate2/update.h"

int main(int argc, char** argv) {
  // Before any thread: stop signals wait for the main loop.
  qvplat::BlockStopSignals();
  const std::string& base = qvplat::InstallFolder();

  // One daemon per install folder, whatever the switches: a second start ends at once.
  qvplat::InstanceLock lock;
  int locked = lock.TryAcquire((base + "qordaemon.lock").c_str());
  if (locked == 0) return 0;
  if (locked < 0) {
    std::fprintf(stderr, "qordaemon: cannot open %sqordaemon.lock\n", base.c_str());
    return 1;
  }

  QVUUpdate("hlp;upd;clt;");
  qordaemon::DaemonSwitches switches = qordaemon::ParseSwitches(argc, argv);
  std::string why;
  switch (switches.action) {
    case qordaemon::DaemonAction::kInstall:
      if (!qordaemon::InstallService(&why)) {
        std::fprintf(stderr, "qordaemon: %s\n", why.c_str());
        return 1;
      }
      return 0;
    case qordaemon::DaemonAction::kRegServer:
    case qordaemon::DaemonAction::kUninstall:
      if (!qordaemon::UninstallService(switches.action == qordaemon::DaemonAction::kUninstall, &why)) {
        std::fprintf(stderr, "qordaemon: %s\n", why.c_str());
        return 1;
      }
      return 0;
    case qordaemon::DaemonAction::kRun:
      break;
  }

  qordaemon::RunRequest request;
  request.pendingServerPackage = !switches.noUpdate && QVUPendingPackage(base.c_str(), "srv") > 0;
  qordaemon::RunResult result;
  try {
    result = qordaemon::RunDaemon(request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qordaemon: %s\n", e.what());
    result.handOver = true;
  }
  if (result.handOver) {
    if (!qordaemon::HandOver(result, &why)) {
      std::fprintf(stderr, "qordaemon: %s\n", why.c_str());
      return 1;
    }
  }
  return 0;
}
