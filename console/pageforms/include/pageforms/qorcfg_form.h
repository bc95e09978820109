// The daemon settings page's form: how a tagSysSetting shows in the page's
// controls and what Submit sends. The page is the only writer of the whole
// block, so Validate refuses any change that would leave the daemon without a
// listener after the restart such a change causes.
#pragma once
#include <cstdint>
#include <string>

#include "concore/console_helpers.h"
#include "qvrecords/daemon_records.h"

// Controls a refusal focuses.
enum QorCfgControl : int {
  kQorCfgOk = 0,
  kQorCfgPort = 1056,
  kQorCfgTcpEnabled = 1173,
  kQorCfgPipe = 1019,
};

struct CPGQorCfgForm {
  int updateWeekday = 0;  // list index 0..8
  PickerTime updateTime{3, 0, 0};
  int rebootWeekday = 0;
  PickerTime rebootTime{1, 0, 0};
  bool rebootMode = false;
  uint32_t logDays = 0;
  int logLevel = 0;    // 0 simple, 1 full
  int oldLogMode = 0;  // 0 back up, 1 delete
  uint32_t port = 0;
  bool tcpEnabled = true;
  std::string pipeName;  // GBK
  bool pipeEnabled = true;
  bool flsEnabled = true;
  bool dbsEnabled = true;

  // Stored values outside the lists show their fallback entries; times are cut
  // to 23:59:59.
  static CPGQorCfgForm FromRecord(const tagSysSetting& record);
  // A zero-filled block; only the four known access bits; the pipe name cut to 127 bytes.
  tagSysSetting ToRecord() const;
  // The control to focus when the settings would leave the daemon unreachable, else 0.
  int Validate() const;
};

// A name the daemon can listen on locally: "\\.\pipe\" and a path.
bool IsLocalPipeName(const std::string& name);
// The log-days spin: the value after one step (never below 0, no upper limit).
uint32_t LogDaysStep(uint32_t value, bool up);
