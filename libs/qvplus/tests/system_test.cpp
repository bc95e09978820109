/*
 * Runs the platform helpers against the live system. The network-card probe must list the same
 * Ethernet addresses as the kernel, also inside a private network namespace, and the OS version
 * string must match uname. Under a temporary home folder the reboot command and the exit log are
 * checked. The fixture sets QORSYS_HOME, resets the install folder and initializes the library; on
 * teardown it undoes these and reloads settings, so later tests see nothing of the temporary
 * folder.
 */
#include "qvplus/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvplus/install.h"
#include "temp_folder.h"
#include "test_io.h"

namespace {


// The probe prints our list and the kernel's list of Ethernet addresses; they must agree.
void ExpectProbeAgrees(const std::string& output) {
  std::istringstream lines(output);
  std::string ours, kernel;
  std::getline(lines, ours);
  std::getline(lines, kernel);
  // rfind at position 0 only tests the prefix; the rest of each line, after "ours:" and "sys:",
  // must be identical.
  ASSERT_EQ(ours.rfind("ours:", 0), 0u) << output;
  ASSERT_EQ(kernel.rfind("sys:", 0), 0u) << output;
  EXPECT_EQ(ours.substr(5), kernel.substr(4)) << output;
}

TEST(Netcard, MatchesTheKernelsEthernetAddresses) {
  ExpectProbeAgrees(Shell(QVP_NETCARD_PROBE));
}

TEST(Netcard, VethPairInOwnNetworkNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
  int status = 0;
  // An unshare run that does nothing shows whether namespaces can be created at all before the
  // real attempt.
  Shell("unshare -n -m true 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "network namespaces are not available here";
  // sysfs is mounted again inside the new namespaces so that /sys shows their links. The veth pair
  // gets two fixed, locally administered addresses that the probe must report.
  std::string out = Shell(
      "unshare -n -m sh -c 'mount -t sysfs sysfs /sys && "
      "ip link add qvt0 type veth peer name qvt1 && ip link set qvt0 address 02:51:00:00:00:01 && "
      "ip link set qvt1 address 02:51:00:00:00:02 && " QVP_NETCARD_PROBE "' 2>&1",
      &status);
  if (status != 0 && out.find("ours:") == std::string::npos) GTEST_SKIP() << "cannot create a veth pair: " << out;
  ExpectProbeAgrees(out);
  // The probe prints each address as twelve hex digits without separators.
  EXPECT_NE(out.find("025100000001"), std::string::npos) << out;
  EXPECT_NE(out.find("025100000002"), std::string::npos) << out;
}

TEST(OsVersion, KernelReleaseNumbers) {
  char out[64];
  QVPGetOSVersion(out, sizeof(out));
  utsname u;
  ASSERT_EQ(uname(&u), 0);
  int major = 0, minor = 0, patch = 0;
  std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
  // The expected string is "LINUX" followed by major.minor.patch from the kernel release.
  EXPECT_EQ(std::string(out), "LINUX" + std::to_string(major) + "." + std::to_string(minor) + "." +
                                  std::to_string(patch));
  char tiny[4];
  QVPGetOSVersion(tiny, sizeof(tiny));
  // A 4-byte buffer gets the first three characters and a terminator.
  EXPECT_STREQ(tiny, "LIN");
}

class WithHome : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    ASSERT_TRUE(getcwd(cwd_, sizeof(cwd_)));
    ASSERT_EQ(QVPlusInitialize(), 1);
  }
  void TearDown() override {
    (void)!chdir(cwd_);
    unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
    // Reloading drops the settings read from this test's home folder.
    qvplat::ReloadSettings();
  }
  void SetRebootCommand(const std::string& command) {
    std::filesystem::create_directories(home_ / "config");
    // The reboot command is read from reboot_command in the [system] section of
    // config/settings.ini under the home folder.
    std::ofstream(home_ / "config/settings.ini") << "[system]\nreboot_command=" << command << "\n";
    qvplat::ReloadSettings();
  }
  TempFolder home_;
  char cwd_[4096] = "/";
};

TEST_F(WithHome, RebootRunsTheConfiguredCommandWithoutAShell) {
  std::string script = home_ / "reboot.sh";
  // The script writes each argument it receives on its own bracketed line into args; home_.Path()
  // ends with a separator, as the plain concatenation relies on.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " << home_.Path() << "args\n";
  chmod(script.c_str(), 0755);
  SetRebootCommand(script + " -r +1");
  // The reason holds a semicolon and $(...) that a shell would run. The expected output shows the
  // configured command split into -r and +1, with the reason passed after them as one literal
  // argument, and no pwned file appears.
  EXPECT_EQ(QVPSystemReboot(("going down; $(touch " + home_.Path() + "pwned)").c_str()), 1);
  std::ifstream args(home_ / "args");
  std::stringstream got;
  got << args.rdbuf();
  EXPECT_EQ(got.str(), "[-r]\n[+1]\n[going down; $(touch " + home_.Path() + "pwned)]\n");
  EXPECT_FALSE(std::filesystem::exists(home_ / "pwned"));

  // A command that exits nonzero, or one that cannot be started, makes QVPSystemReboot return 0; a
  // null reason is accepted.
  SetRebootCommand("false");
  EXPECT_EQ(QVPSystemReboot("x"), 0);
  SetRebootCommand("/no/such/command");
  EXPECT_EQ(QVPSystemReboot(nullptr), 0);
}

TEST_F(WithHome, ExitMessageAppendsOnlyToAnExistingFile) {
  // With 0 the message is written only if exit.log already exists, and the call returns 0
  // otherwise; with 1 the file is created. Both append without adding a newline.
  EXPECT_EQ(WriteExitMessage(0, "first"), 0);
  EXPECT_FALSE(std::filesystem::exists(home_ / "exit.log"));
  EXPECT_EQ(WriteExitMessage(1, "one "), 1);
  EXPECT_EQ(WriteExitMessage(0, "two"), 1);
  std::ifstream in(home_ / "exit.log");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "one two");
}

}  // namespace
