#include "qordaemon/service_setup.h"

#include "platform/files.h"
#include "platform/install_path.h"
#include "platform/service_control.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "qordaemon/systemd_unit.h"
#include "qvoem/launchers.h"

namespace qordaemon {

namespace {

// The same settings the updater reads, so both agree on where systemd is.
qvplat::ServiceManager Manager() {
  qvplat::ServiceManager m;
  m.systemctl = qvplat::SettingText("service", "systemctl", m.systemctl);
  m.runtimeFolder = qvplat::SettingText("service", "systemd_runtime", m.runtimeFolder);
  return m;
}

// systemctl only matters for the system's own unit folder while systemd runs;
// a unit written elsewhere (tests, staging) is the operator's to link.
bool SystemdOwnsUnitFolder() {
  qvplat::PathInfo info;
  return UnitFolder() == "/etc/systemd/system/" && qvplat::StatPath(Manager().runtimeFolder.c_str(), true, &info) &&
         info.kind == qvplat::PathKind::kFolder;
}

bool Systemctl(std::vector<std::string> args, std::string* why) {
  args.insert(args.begin(), Manager().systemctl);
  if (qvplat::RunAndWait(args) == 0) return true;
  *why = "systemctl";
  for (size_t i = 1; i < args.size(); ++i) *why += " " + args[i];
  *why += " failed";
  return false;
}

}  // namespace

bool InstallService(std::string* why) {
  std::string exe = qvplat::ExecutablePath();
  if (exe.empty()) {
    *why = "cannot read the program's own path";
    return false;
  }
  if (!WriteDaemonUnit(exe, qvplat::InstallFolder(), why)) return false;
  if (!SystemdOwnsUnitFolder()) return true;
  return Systemctl({"daemon-reload"}, why) && Systemctl({"enable", "--", kUnitName}, why);
}

bool UninstallService(bool removeLaunchers, std::string* why) {
  if (removeLaunchers) QVORemoveConsoleLaunchers();
  bool systemd = SystemdOwnsUnitFolder();
  // A unit that was never enabled makes disable fail; removal goes on regardless.
  std::string ignored;
  if (systemd) Systemctl({"disable", "--", kUnitName}, &ignored);
  if (!RemoveDaemonUnit(why)) return false;
  return !systemd || Systemctl({"daemon-reload"}, why);
}

}  // namespace qordaemon
