/*
 * Tests how CPGQorCfgForm converts between the stored daemon setting record and the form's fields,
 * and the fallbacks for stored values outside the pickers' lists. It also covers what ToRecord
 * writes back, the reachability checks of Validate, and the log-days step.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageforms/qorcfg_form.h"

namespace {

// Builds a record whose values all lie inside the pickers' ranges, so it survives a round trip
// byte for byte.
tagSysSetting Record() {
  tagSysSetting r{};
  r.access = 0x1B;
  r.port = 9981;
  std::strcpy(r.pipe, "\\\\.\\pipe\\qorsys\\query");
  r.updateWeekday = 3;
  // Times are packed as HHMMSS, so 30405 is 03:04:05.
  r.updateTime = 30405;
  r.rebootWeekday = 8;
  r.rebootTime = 235959;
  r.logKeep = 30;
  r.logLevel = 1;
  r.rebootMode = 1;
  r.oldLogMode = 1;
  return r;
}

TEST(QorCfgForm, RecordRoundTripsThroughTheForm) {
  const tagSysSetting r = Record();
  const tagSysSetting back = CPGQorCfgForm::FromRecord(r).ToRecord();
  EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
}

TEST(QorCfgForm, StoredValuesOutsideTheListsShowTheirFallbacks) {
  // Weekdays 8 and 0 are kept, while 9 and 12 fall back to 1. Log levels 0 and 1 are kept while 2
  // and 255 fall back to 0, and old log mode 7 shows as 1. A time whose hour is past 23 falls back
  // to 23:59:59, while 10000 reads as 1:00:00.
  struct Case {
    uint8_t weekday, level, oldMode;
    uint32_t time;
    int wantWeekday, wantLevel, wantOldMode;
    PickerTime wantTime;
  } cases[] = {
      {12, 2, 7, 995999, 1, 0, 1, {23, 59, 59}},
      {9, 255, 0, 256070, 1, 0, 0, {23, 59, 59}},
      {8, 1, 1, 10000, 8, 1, 1, {1, 0, 0}},
      {0, 0, 0, 0, 0, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    tagSysSetting r = Record();
    r.rebootWeekday = r.updateWeekday = c.weekday;
    r.logLevel = c.level;
    r.oldLogMode = c.oldMode;
    r.rebootTime = c.time;
    const CPGQorCfgForm f = CPGQorCfgForm::FromRecord(r);
    EXPECT_EQ(f.rebootWeekday, c.wantWeekday) << int(c.weekday);
    EXPECT_EQ(f.updateWeekday, c.wantWeekday);
    EXPECT_EQ(f.logLevel, c.wantLevel);
    EXPECT_EQ(f.oldLogMode, c.wantOldMode);
    EXPECT_EQ(f.rebootTime.hour, c.wantTime.hour);
    EXPECT_EQ(f.rebootTime.minute, c.wantTime.minute);
    EXPECT_EQ(f.rebootTime.second, c.wantTime.second);
  }
}

TEST(QorCfgForm, WriteSendsOnlyTheKnownAccessBitsAndCutsThePipeName) {
  tagSysSetting r = Record();
  r.access = 0xFFFFFFFF;
  CPGQorCfgForm f = CPGQorCfgForm::FromRecord(r);
  f.tcpEnabled = false;
  // The nine prefix characters plus 191 make 200, more than the record holds, so ToRecord keeps
  // the first 127.
  f.pipeName = "\\\\.\\pipe\\" + std::string(191, 'p');
  const tagSysSetting w = f.ToRecord();
  // An all-ones access word comes back as 0x1A once TCP is switched off.
  EXPECT_EQ(w.access, 0x1Au);
  EXPECT_EQ(std::strlen(w.pipe), 127u);
  EXPECT_EQ(std::string(w.pipe), f.pipeName.substr(0, 127));
}

TEST(QorCfgForm, RefusesSettingsThatLeaveTheDaemonUnreachable) {
  // With both transports off, the TCP error is reported. The port must lie between 1 and 65535,
  // and is checked only while TCP is on. An enabled pipe needs a name after the local "\\.\pipe\"
  // prefix, and a named host is refused; a disabled pipe's name is not checked.
  struct Case {
    bool tcp, pipe;
    uint32_t port;
    const char* name;
    int want;
  } cases[] = {
      {true, true, 9981, "\\\\.\\pipe\\a\\b", kQorCfgOk},
      {false, false, 9981, "\\\\.\\pipe\\a", kQorCfgTcpEnabled},
      {true, false, 0, "", kQorCfgPort},
      {true, false, 65536, "", kQorCfgPort},
      {true, false, 65535, "", kQorCfgOk},
      {false, true, 0, "", kQorCfgPipe},
      {false, true, 0, "\\\\.\\pipe\\", kQorCfgPipe},
      {false, true, 0, "\\\\host\\pipe\\a", kQorCfgPipe},
      {false, true, 0, "\\\\.\\pipe\\a", kQorCfgOk},
  };
  for (const Case& c : cases) {
    CPGQorCfgForm f;
    f.tcpEnabled = c.tcp;
    f.pipeEnabled = c.pipe;
    f.port = c.port;
    f.pipeName = c.name;
    EXPECT_EQ(f.Validate(), c.want) << c.tcp << c.pipe << " " << c.port << " " << c.name;
  }
}

TEST(QorCfgForm, LogDaysNeverGoBelowZero) {
  // Stepping down from 0 stays at 0 instead of wrapping, and stepping up adds one.
  EXPECT_EQ(LogDaysStep(0, false), 0u);
  EXPECT_EQ(LogDaysStep(1, false), 0u);
  EXPECT_EQ(LogDaysStep(0, true), 1u);
  EXPECT_EQ(LogDaysStep(4000000, true), 4000001u);
}

}  // namespace
