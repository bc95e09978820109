/*
 * Unit tests for the daemon's host-side logic: command-line switch parsing, the main loop's
 * per-pass schedule, and writing and removing the systemd unit. The schedule tests feed
 * DaemonSchedule a sequence of ticks and compare the flags of each returned plan as short strings
 * built by Plans. The unit tests point QORSYS_HOME at a temporary install folder whose settings
 * name the unit folder, so no real systemd folder is touched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qordaemon/main_schedule.h"
#include "qordaemon/switches.h"
#include "qordaemon/systemd_unit.h"
#include "temp_folder.h"
#include "test_io.h"

namespace {

using qordaemon::DaemonAction;

// Switches start with '-', '--' or '/' and match whole and case-insensitively, so "-installx" and
// bare words count for nothing; when several actions appear, the expected action is not simply the
// last one given, e.g. "-install -uninstall" gives kUninstall.
TEST(Switches, FirstActionOfTheTableDecides) {
  struct Case {
    std::vector<const char*> args;
    DaemonAction action;
    bool noUpdate;
  } cases[] = {
      {{}, DaemonAction::kRun, false},
      {{"-noupdate"}, DaemonAction::kRun, true},
      {{"/NoUpdate", "-install"}, DaemonAction::kInstall, true},
      {{"-Service"}, DaemonAction::kInstall, false},
      {{"--install"}, DaemonAction::kInstall, false},
      {{"-install", "-uninstall"}, DaemonAction::kUninstall, false},
      {{"-RegServer", "/service"}, DaemonAction::kRegServer, false},
      {{"/UNREGSERVER"}, DaemonAction::kUninstall, false},
      {{"install", "noupdate"}, DaemonAction::kRun, false},  // words without '-' or '/' are no switches
      {{"-installx", "-no"}, DaemonAction::kRun, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"qordaemon"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    qordaemon::DaemonSwitches s = qordaemon::ParseSwitches(static_cast<int>(argv.size()), argv.data());
    // Only the first argument labels a failing case; that is enough to tell the cases apart.
    std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(s.action, c.action) << shown;
    EXPECT_EQ(s.noUpdate, c.noUpdate) << shown;
  }
}

// One pass input: date as YYYYMMDD, time as HHMMSS, weekday, whether a minute boundary was
// reached, and whether the configuration changed.
struct Tick {
  long date, time;
  int weekday;
  bool minute, changed;
};

// Runs the passes and returns, per pass, "m" minute work, "d" day change,
// "t" minute tick, "h" hourly work, "R" scheduled restart.
std::vector<std::string> Plans(qordaemon::DaemonSchedule& s, const qordaemon::RestartRule& rule,
                               const std::vector<Tick>& ticks) {
  std::vector<std::string> out;
  for (const Tick& t : ticks) {
    // Each pass goes to the same schedule object, so the expected plans depend on the order of the
    // ticks.
    qordaemon::PassPlan p = s.Pass({t.date, t.time, t.weekday, t.minute, t.changed}, rule);
    std::string text;
    if (p.minuteWork) text += 'm';
    if (p.dayChange) text += 'd';
    if (p.minuteTick) text += 't';
    if (p.hourlyWork) text += 'h';
    if (p.scheduledRestart) text += 'R';
    out.push_back(text);
  }
  return out;
}

// A configuration change without a minute boundary gives minute work but no tick ("m"). The first
// pass of a new date gives the day change and tick but no minute work ("dt").
TEST(MainSchedule, MinuteDayAndConfigurationChanges) {
  qordaemon::DaemonSchedule s(20261214, 235800);
  qordaemon::RestartRule never{8, 0, false};
  std::vector<std::string> got = Plans(s, never,
                                       {
                                           {20261214, 235800, 1, true, false},   // first pass: minute work
                                           {20261214, 235801, 1, false, false},  // nothing
                                           {20261214, 235830, 1, false, true},   // configuration changed
                                           {20261214, 235900, 1, true, true},
                                           {20261215, 0, 2, true, false},       // midnight: day change only
                                           {20261215, 1, 2, false, false},
                                           {20261215, 100, 2, true, false},
                                       });
  EXPECT_EQ(got, (std::vector<std::string>{"mt", "", "m", "mt", "dt", "", "mt"}));
  EXPECT_EQ(s.LoopDate(), 20261215);
}

// Hourly work counts minute passes rather than reading the clock: the times here run 100001 to
// 100150, yet work comes at passes 60 and 120.
TEST(MainSchedule, EverySixtiethMinuteGivesMemoryBack) {
  qordaemon::DaemonSchedule s(20261214, 100000);
  int hourly = 0;
  for (int i = 1; i <= 150; ++i) {
    if (s.Pass({20261214, 100000 + i, 1, true, false}, {8, 0, false}).hourlyWork) {
      ++hourly;
      EXPECT_EQ(i % 60, 0) << i;
    }
  }
  EXPECT_EQ(hourly, 2);
}

// A rule is {weekday (0 any), time, flag}. The restart fires on the first pass whose time is
// strictly past the rule time: 10000 itself stays quiet and 10001 fires. If the daemon started
// after that time, the restart waits for the next matching day, and it may fire on the day-change
// pass itself ("dtR").
TEST(MainSchedule, ScheduledRestart) {
  struct Case {
    const char* what;
    qordaemon::RestartRule rule;
    long startTime;
    std::vector<Tick> ticks;
    std::vector<std::string> plans;
  } cases[] = {
      {"fires once the time has passed",
       {0, 10000, false},
       5000,
       {{20261214, 9959, 1, false, false}, {20261214, 10000, 1, false, false}, {20261214, 10001, 1, false, false}},
       {"", "", "R"}},
      {"earlier than the start of the day: not today, tomorrow",
       {0, 10000, false},
       20000,
       {{20261214, 20001, 1, false, false}, {20261215, 5, 2, true, false}, {20261215, 10001, 2, false, false}},
       {"", "dt", "R"}},
      {"another weekday never fires",
       {3, 10000, false},
       0,
       {{20261214, 10001, 1, false, false}, {20261215, 10001, 2, true, false}},
       {"", "dt"}},
      {"its weekday fires",
       {2, 10000, false},
       0,
       {{20261214, 10001, 1, false, false}, {20261215, 10001, 2, true, false}},
       {"", "dtR"}},
      {"midnight itself",
       {0, 0, false},
       120000,
       {{20261214, 235959, 1, false, false}, {20261215, 0, 2, true, false}, {20261215, 1, 2, false, false}},
       {"", "dt", "R"}},
  };
  for (const Case& c : cases) {
    qordaemon::DaemonSchedule s(20261214, c.startTime);
    EXPECT_EQ(Plans(s, c.rule, c.ticks), c.plans) << c.what;
  }
}

class UnitTest : public ::testing::Test {
 protected:
  // setenv must come before ResetInstallFolder and ReloadSettings, so that the install folder and
  // the settings are read again from the temporary home. TearDown repeats the resets so later
  // tests do not see this folder.
  void SetUp() override {
    base_ = folder_ / "inst/";
    Shell("mkdir -p '" + base_ + "config' '" + folder_.Path() + "units'");
    std::ofstream(base_ + "config/settings.ini") << "[service]\nunit_folder=" << folder_.Path() << "units\n";
    setenv("QORSYS_HOME", base_.c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  void TearDown() override {
    unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
  }
  TempFolder folder_;
  std::string base_;
};

TEST_F(UnitTest, WrittenWhereTheSettingSaysAndRemoved) {
  std::string why;
  ASSERT_TRUE(qordaemon::WriteDaemonUnit(base_ + "qordaemon", base_, &why)) << why;
  std::string unit = ReadAll(folder_.Path() + "units/qordaemon.service");
  EXPECT_NE(unit.find("ExecStart=\"" + base_ + "qordaemon\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("KillMode=process\n"), std::string::npos);
  // Room for the uploads the daemon lets wait (1,024 built in), beyond systemd's 1,024.
  EXPECT_NE(unit.find("LimitNOFILE=18432\n"), std::string::npos) << unit;
  // After removal, the unit file reads as empty, and a second removal of the already missing unit
  // still succeeds.
  ASSERT_TRUE(qordaemon::RemoveDaemonUnit(&why)) << why;
  EXPECT_TRUE(ReadAll(folder_.Path() + "units/qordaemon.service").empty());
  EXPECT_TRUE(qordaemon::RemoveDaemonUnit(&why)) << "a missing unit is no error";
}

// '%' is doubled in every path, because systemd treats it as a specifier. Inside the quoted
// ExecStart, '"' and '\' get backslashes. The working directory loses its trailing '/'. A path
// holding a newline gives empty text, so it cannot add lines to the unit.
TEST(UnitText, PathsAreQuotedAndEscaped) {
  std::string unit = qordaemon::DaemonUnitText("/opt/q 100%/qordaemon", "/opt/q 100%/");
  EXPECT_NE(unit.find("ExecStart=\"/opt/q 100%%/qordaemon\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WorkingDirectory=/opt/q 100%%\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=\"QORSYS_HOME=/opt/q 100%%/\"\n"), std::string::npos) << unit;
  EXPECT_EQ(qordaemon::DaemonUnitText("/opt/a\nExecStartPre=/bin/sh", "/opt/"), "");
  EXPECT_NE(qordaemon::DaemonUnitText("/o\"p\\t/qordaemon", "/o/").find("ExecStart=\"/o\\\"p\\\\t/qordaemon\""),
            std::string::npos);
}

}  // namespace
