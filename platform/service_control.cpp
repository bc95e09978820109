/*
 * Checks a unit name, then runs the manager's systemctl as a child to ask whether the unit is
 * enabled or to restart it; names that could pass for options or paths are refused first.
 */
#include "platform/service_control.h"

#include <vector>

#include "platform/files.h"
#include "platform/system_info.h"

namespace qvplat {

bool ValidUnitName(const std::string& unit) {
  if (unit.empty() || unit.front() == '-') return false;
  for (unsigned char c : unit)
    if (c <= ' ' || c == '/' || c == '\\' || c == 0x7f) return false;
  return true;
}

bool ServiceManaged(const ServiceManager& manager, const std::string& unit) {
  if (!ValidUnitName(unit)) return false;
  PathInfo info;
  if (!StatPath(manager.runtimeFolder.c_str(), true, &info) || info.kind != PathKind::kFolder) return false;
  // A quiet is-enabled exits 0 only for an enabled unit, and "--" keeps the name from being read
  // as an option.
  return RunAndWait({manager.systemctl, "--quiet", "is-enabled", "--", unit}) == 0;
}

bool RestartService(const ServiceManager& manager, const std::string& unit) {
  if (!ValidUnitName(unit)) return false;
  return RunAndWait({manager.systemctl, "restart", "--", unit}) == 0;
}

}  // namespace qvplat
