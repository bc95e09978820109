/*
 * Converts between tagSysSetting and the daemon settings form and checks the form. FromRecord
 * reads the record, replacing stored values outside the lists with fallbacks. ToRecord writes a
 * fresh zeroed block from the form, and Validate decides whether the form may be sent.
 */
#include "pageforms/qorcfg_form.h"

#include <cstring>

#include "qvmemory/fields.h"

namespace {
constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
}

CPGQorCfgForm CPGQorCfgForm::FromRecord(const tagSysSetting& r) {
  CPGQorCfgForm f;
  f.port = r.port;
  f.pipeName = qvm::GetField(r.pipe);
  f.tcpEnabled = r.access & QVD_ACCESS_TCP;
  f.pipeEnabled = r.access & QVD_ACCESS_PIPE;
  f.flsEnabled = r.access & QVD_ACCESS_FLSERVICE;
  f.dbsEnabled = r.access & QVD_ACCESS_DBSERVICE;
  f.logDays = r.logKeep;
  f.rebootMode = r.rebootMode != 0;
  f.updateTime = TimeToPicker(r.updateTime, false);
  f.rebootTime = TimeToPicker(r.rebootTime, false);
  // A weekday of 9 or more shows entry 1, and a log level of 2 or more shows entry 0; any nonzero
  // old-log mode shows "delete".
  f.updateWeekday = r.updateWeekday >= 9 ? 1 : r.updateWeekday;
  f.rebootWeekday = r.rebootWeekday >= 9 ? 1 : r.rebootWeekday;
  f.logLevel = r.logLevel >= 2 ? 0 : r.logLevel;
  f.oldLogMode = r.oldLogMode != 0 ? 1 : 0;
  return f;
}

tagSysSetting CPGQorCfgForm::ToRecord() const {
  tagSysSetting r;
  // Zero-filling leaves unused bytes and every other access bit at 0.
  std::memset(&r, 0, sizeof r);
  r.access = (tcpEnabled ? uint32_t{QVD_ACCESS_TCP} : 0u) | (pipeEnabled ? uint32_t{QVD_ACCESS_PIPE} : 0u) |
             (flsEnabled ? uint32_t{QVD_ACCESS_FLSERVICE} : 0u) | (dbsEnabled ? uint32_t{QVD_ACCESS_DBSERVICE} : 0u);
  r.port = port;
  qvm::SetField(r.pipe, pipeName);
  r.updateWeekday = static_cast<uint8_t>(updateWeekday);
  r.updateTime = PickerToTime(updateTime, false);
  r.rebootWeekday = static_cast<uint8_t>(rebootWeekday);
  r.rebootTime = PickerToTime(rebootTime, false);
  r.logKeep = logDays;
  r.logLevel = static_cast<uint8_t>(logLevel);
  r.rebootMode = rebootMode ? 1 : 0;
  r.oldLogMode = static_cast<uint8_t>(oldLogMode);
  return r;
}

int CPGQorCfgForm::Validate() const {
  // Checks run in order: no listener at all, then the port, then the pipe name. The first failure
  // picks the control to focus.
  if (!tcpEnabled && !pipeEnabled) return kQorCfgTcpEnabled;
  if (tcpEnabled && (port < 1 || port > 65535)) return kQorCfgPort;
  if (pipeEnabled && !IsLocalPipeName(pipeName)) return kQorCfgPipe;
  return kQorCfgOk;
}

bool IsLocalPipeName(const std::string& name) {
  // The name must be longer than the prefix, so the prefix alone is refused.
  const size_t n = sizeof kPipePrefix - 1;
  return name.size() > n && name.compare(0, n, kPipePrefix) == 0;
}

uint32_t LogDaysStep(uint32_t value, bool up) {
  if (up) return value + 1;
  // Stepping down from 0 stays at 0.
  return value == 0 ? 0 : value - 1;
}
