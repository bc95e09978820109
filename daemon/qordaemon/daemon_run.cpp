#include "qordaemon/daemon_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/install_path.h"
#include "platform/processes.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "platform/thread.h"
#include "qordaemon/main_schedule.h"
#include "qvdaemon/system_module.h"
#include "qvftpd/ftp_server.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/alloc.h"
#include "qvnetctrl/traffic.h"
#include "qvplus/install.h"
#include "qvplus/system.h"
#include "qvtimer/clock.h"
#include "qvupdate2/update.h"

namespace qordaemon {

namespace {

constexpr int kPassMs = 900;
constexpr int64_t kStopBoundMs = 60000;

bool ServerPackagePending() { return QVUPendingPackage(qvplat::InstallFolder().c_str(), "srv") > 0; }

RestartRule RuleOf(const tagSysSetting& s) {
  RestartRule rule;
  rule.weekday = s.rebootWeekday;
  rule.time = static_cast<long>(s.rebootTime);
  rule.reboot = s.rebootMode != 0;
  return rule;
}

// The stop runs on a thread of its own so that a part that hangs cannot keep
// the process from ending; after the bound ([service] stop_bound_ms) the
// thread is left behind. True when the stop finished within the bound.
bool StopInOrder(CSystemModule& module, int boundMs) {
  qvplat::Worker stopper;
  if (!stopper.Start([&module] { module.Stop(); })) {
    module.Stop();
    return true;
  }
  return stopper.Stop(boundMs);
}

}  // namespace

RunResult RunDaemon(const RunRequest& request) {
  RunResult result;
  if (request.pendingServerPackage) {
    result.handOver = true;
    return result;
  }
  QVPlusInitialize();
  // The FTP domains that the module starts are served by this server.
  FTPInstallServer();
  CSystemModule module;
  std::string error;
  if (!module.Start(&error)) {
    std::fprintf(stderr, "qordaemon: start failed: %s\n", error.c_str());
    module.SystemLog().Flush();
    result.handOver = module.handOver.load();
    return result;
  }
  result.started = true;
  // The foreground program's own lines (journald keeps them under systemd).
  std::printf("qordaemon: running in %s\n", qvplat::InstallFolder().c_str());
  std::fflush(stdout);

  QVTKeepwatch();
  DaemonSchedule schedule(YYYYMMDD.load(), HHMMSS.load());
  module.OnNewDay();
  bool stopSignal = false;
  while (module.runFlag.load() && !stopSignal) {
    if (qvplat::WaitStopSignal(0)) break;
    bool minute = QVTKeepwatch() != 0;
    bool changed = QVIIsUpdate(WEEK.load(), YYYYMMDD.load(), HHMMSS.load()) != 0;
    PassPlan plan =
        schedule.Pass({YYYYMMDD.load(), HHMMSS.load(), WEEK.load(), minute, changed}, RuleOf(module.GetSettings()));
    if (plan.minuteWork) module.OnMinute();
    if (plan.dayChange) {
      std::printf("qordaemon: new day %ld\n", static_cast<long>(YYYYMMDD.load()));
      std::fflush(stdout);
      module.restartMark = false;
      if (ServerPackagePending()) {
        module.handOver = true;
        module.runFlag = false;
      }
      module.OnNewDay();
    }
    if (plan.minuteTick) {
      NETSetMinuteTick();
      if (plan.hourlyWork) QVMKeepwatch();
      QVUUpdate("hlp;upd;");
      if (ServerPackagePending()) {
        module.handOver = true;
        module.runFlag = false;
      }
    }
    if (plan.scheduledRestart) {
      std::printf("qordaemon: scheduled restart\n");
      std::fflush(stdout);
      result.reboot = RuleOf(module.GetSettings()).reboot;
      module.handOver = true;
      module.runFlag = false;
    }
    if (module.runFlag.load()) stopSignal = qvplat::WaitStopSignal(kPassMs) != 0;
  }

  module.OnMinute();
  const int64_t bound = qvplat::SettingInt("service", "stop_bound_ms", kStopBoundMs);
  const int boundMs = static_cast<int>(std::clamp<int64_t>(bound, 0, 3600000));
  const bool stopped = StopInOrder(module, boundMs);
  result.handOver = module.handOver.load();
  result.restartMark = module.restartMark.load();
  if (!stopped) {
    module.SystemLog().Error(QV_LOG_SERVICE, 0, nullptr, "stop did not finish within %d ms", boundMs);
    module.SystemLog().Flush();
    std::printf("qordaemon: stop did not finish within %d ms\n", boundMs);
    // A hand-over that was asked for still happens, or a port change, a
    // scheduled restart or a pending server package would become a lasting
    // stop (the unit does not restart the daemon).
    std::string why;
    if (result.handOver && !HandOver(result, &why)) std::fprintf(stderr, "qordaemon: %s\n", why.c_str());
    std::fflush(nullptr);
    // The stop thread still uses the module; ending the process is the only
    // way out that does not free memory under it.
    std::_Exit(1);
  }
  std::printf("qordaemon: stopped\n");
  std::fflush(stdout);
  return result;
}

bool HandOver(const RunResult& result, std::string* why) {
  if (result.reboot && !result.restartMark) {
    if (QVPSystemReboot("qordaemon: scheduled restart")) return true;
    // A reboot that was refused still restarts the daemon through the updater.
  }
  std::string updater = qvplat::InstallFolder() + "qvupdate";
  std::vector<std::string> argv{"qvupdate", "srv", "qordaemon", "qordaemon"};
  if (qvplat::SpawnDetached(updater, argv) < 0) {
    *why = "cannot start " + updater;
    return false;
  }
  std::printf("qordaemon: handed over to qvupdate\n");
  std::fflush(stdout);
  return true;
}

}  // namespace qordaemon
