/*
 * Tests the systemctl wrappers against a shell script that appends each argument to a calls file,
 * one per line, and exits with the number kept in a status file. ServiceManaged asks systemctl
 * only once the runtime folder exists. Both restart and is-enabled pass the unit after "--", so a
 * name cannot be taken as an option, and names that could be options or paths are refused before
 * systemctl runs at all.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

// A stand-in systemctl that records its arguments, one per line, and exits with
// the status kept in a file beside it.
class ServiceControl : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.systemctl = tmp_ / "systemctl";
    manager_.runtimeFolder = tmp_ / "systemd";
    std::ofstream(manager_.systemctl) << "#!/bin/sh\nd=$(dirname \"$0\")\nfor a in \"$@\"; do echo \"$a\"; done >> \"$d/calls\"\n"
                                         "exit $(cat \"$d/status\")\n";
    // The script has to be executable to run as systemctl; owner_all gives read, write and execute
    // to the owner only.
    fs::permissions(manager_.systemctl, fs::perms::owner_all);
    SetStatus(0);
  }
  void SetStatus(int s) { std::ofstream(tmp_ / "status") << s; }
  std::string Calls() { return ReadAll(tmp_ / "calls"); }

  TempFolder tmp_;
  qvplat::ServiceManager manager_;
};

TEST_F(ServiceControl, ManagedOnlyWhileSystemdRunsAndTheUnitIsEnabled) {
  EXPECT_FALSE(qvplat::ServiceManaged(manager_, "qordaemon"));
  EXPECT_EQ(Calls(), "");  // without systemd running, systemctl is not asked
  fs::create_directories(manager_.runtimeFolder);
  EXPECT_TRUE(qvplat::ServiceManaged(manager_, "qordaemon"));
  EXPECT_EQ(Calls(), "--quiet\nis-enabled\n--\nqordaemon\n");
  SetStatus(1);
  EXPECT_FALSE(qvplat::ServiceManaged(manager_, "qordaemon"));
}

TEST_F(ServiceControl, RestartPassesTheUnitAsOneArgument) {
  EXPECT_TRUE(qvplat::RestartService(manager_, "qordaemon"));
  EXPECT_EQ(Calls(), "restart\n--\nqordaemon\n");
  SetStatus(3);
  EXPECT_FALSE(qvplat::RestartService(manager_, "qordaemon"));
}

TEST_F(ServiceControl, UnitNamesThatCouldBeOptionsOrPathsAreRefused) {
  fs::create_directories(manager_.runtimeFolder);
  // Empty names, names starting with '-', and names with '/', a space, a newline or a backslash
  // are all refused by each entry point, so the calls file stays empty.
  for (const char* bad : {"", "-H", "--root=/", "a/b", "a b", "a\nb", "..\\x"}) {
    EXPECT_FALSE(qvplat::ValidUnitName(bad)) << bad;
    EXPECT_FALSE(qvplat::RestartService(manager_, bad)) << bad;
    EXPECT_FALSE(qvplat::ServiceManaged(manager_, bad)) << bad;
  }
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(qvplat::ValidUnitName("qordaemon.service"));
}

}  // namespace
