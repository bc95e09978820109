// The registration tool loads the installer library from an install folder;
// the library starts the daemon beside it (a stand-in that records its words).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

class Webinit : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = tmp_ / "inst/";
    fs::create_directories(inst_);
    fs::copy_file(WEBINIT_LIBRARY, inst_ + "libwebinit.so");
    fs::copy_file(WEBINIT_PLATFORM, inst_ + fs::path(WEBINIT_PLATFORM).filename().string());
    fs::copy_file(QV_STANDIN, inst_ + "qordaemon");
    std::ofstream(inst_ + "exit_at_once");  // the stand-in records its words and ends
  }
  // Runs the tool from another folder, so the daemon must be found beside the library.
  int Register(const std::string& options) {
    int status = 0;
    Shell("cd / && " + std::string(WEBINIT_REG) + " " + options + " '" + inst_ + "libwebinit.so' >/dev/null", &status);
    return status;
  }
  std::string AwaitLines(size_t count) {
    uint64_t until = qvplat::MonotonicMs() + 10000;
    std::string text;
    for (;;) {
      text = ReadAll(inst_ + "started.log");
      size_t lines = 0;
      for (char c : text) lines += c == '\n';
      if (lines >= count || qvplat::MonotonicMs() > until) return text;
      qvplat::SleepMs(10);
    }
  }
  // The arguments of each recorded start, without the process ids.
  std::string Words(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      out += line.substr(line.find('|')) + "\n";
      at = end + 1;
    }
    return out;
  }

  TempFolder tmp_;
  std::string inst_;
};

TEST_F(Webinit, RegisterAndUnregisterStartTheDaemonWithTheirSwitch) {
  EXPECT_EQ(Register(""), 0);
  EXPECT_EQ(Words(AwaitLines(1)), "|-install\n");
  EXPECT_EQ(Register("-u"), 0);
  EXPECT_EQ(Words(AwaitLines(2)), "|-install\n|-uninstall\n");
  // Registering again installs again; the daemon handles an installed service.
  EXPECT_EQ(Register(""), 0);
  EXPECT_EQ(Words(AwaitLines(3)), "|-install\n|-uninstall\n|-install\n");
}

TEST_F(Webinit, WithoutADaemonRegistrationStillSucceeds) {
  fs::remove(inst_ + "qordaemon");
  EXPECT_EQ(Register(""), 0);
  EXPECT_EQ(Register("-u"), 0);
  EXPECT_FALSE(fs::exists(inst_ + "started.log"));
}

TEST_F(Webinit, TheToolReportsWhatItCannotLoad) {
  int status = 0;
  Shell(std::string(WEBINIT_REG) + " '" + inst_ + "missing.so' 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  Shell(std::string(WEBINIT_REG) + " '" + inst_ + fs::path(WEBINIT_PLATFORM).filename().string() + "' 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);  // a library without the entry points
  Shell(std::string(WEBINIT_REG) + " 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
