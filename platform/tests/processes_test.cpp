/*
 * Exercises finding processes by executable path, stopping them with SIGTERM and then a kill, and
 * spawning detached with an argument vector. The fixture copies /bin/sleep to a/prog and b/prog so
 * that one name at two paths can be told apart. TearDown stops every pid that Start recorded, so
 * no sleeper outlives a failed assertion.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;
using qvplat::FindProcessesByExecutable;
using qvplat::ProcessHandle;
using qvplat::SpawnDetached;
using qvplat::StopOutcome;

namespace {

// Waits for the processes of exe to number `count` (the kernel needs a moment after exec).
std::vector<ProcessHandle> AwaitProcesses(const std::string& exe, size_t count) {
  // Polls every 10 ms for up to 5 s and returns the last list found whatever its size, so callers
  // check the size themselves.
  uint64_t until = qvplat::MonotonicMs() + 5000;
  std::vector<ProcessHandle> found;
  do {
    found = FindProcessesByExecutable(exe);
    if (found.size() == count) break;
    qvplat::SleepMs(10);
  } while (qvplat::MonotonicMs() < until);
  return found;
}

class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"a", "b"}) {
      fs::create_directories(tmp_ / dir);
      fs::copy_file("/bin/sleep", tmp_ / (std::string(dir) + "/prog"));
    }
    progA_ = tmp_ / "a/prog";
    progB_ = tmp_ / "b/prog";
  }
  void TearDown() override {
    for (int pid : started_) {
      ProcessHandle h;
      if (h.Open(pid)) qvplat::StopProcess(h, 1000, 1000);
    }
  }
  int Start(const std::string& path, const std::vector<std::string>& argv) {
    int pid = SpawnDetached(path, argv);
    // Only positive pids are recorded; a failed spawn returns -1.
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  TempFolder tmp_;
  std::string progA_, progB_;
  std::vector<int> started_;
};

TEST_F(Processes, FindsOnlyTheProgramAtThatPath) {
  int a = Start(progA_, {"prog", "30"});
  int b = Start(progB_, {"prog", "30"});
  int other = Start("/bin/sleep", {"sleep", "30"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(other, 0);
  std::vector<ProcessHandle> found = AwaitProcesses(progA_, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Pid(), a);
  EXPECT_TRUE(found[0].SameUser());

  // SIGTERM ends sleep here; once the process has ended, stopping the same handle again reports
  // kEnded.
  EXPECT_EQ(qvplat::StopProcess(found[0], 5000, 5000), StopOutcome::kTerminated);
  EXPECT_TRUE(found[0].WaitEnd(0));
  EXPECT_EQ(qvplat::StopProcess(found[0], 5000, 5000), StopOutcome::kEnded);
  EXPECT_TRUE(FindProcessesByExecutable(progA_).empty());

  // The same name elsewhere and another program still run.
  ASSERT_EQ(AwaitProcesses(progB_, 1).size(), 1u);
  ProcessHandle h;
  ASSERT_TRUE(h.Open(other));
  EXPECT_FALSE(h.WaitEnd(0));
}

TEST_F(Processes, AProcessThatIgnoresTermIsKilled) {
  // The shell leaves SIGTERM ignored for the program it becomes.
  ASSERT_GT(Start("/bin/sh", {"sh", "-c", "trap '' TERM; exec \"$0\" 30", progA_}), 0);
  std::vector<ProcessHandle> found = AwaitProcesses(progA_, 1);
  ASSERT_EQ(found.size(), 1u);
  // TERM is ignored, so the short 200 ms wait runs out and the process is killed.
  EXPECT_EQ(qvplat::StopProcess(found[0], 200, 5000), StopOutcome::kKilled);
  EXPECT_TRUE(FindProcessesByExecutable(progA_).empty());
}

TEST_F(Processes, AReplacedExecutableStillCounts) {
  ASSERT_GT(Start(progA_, {"prog", "30"}), 0);
  ASSERT_EQ(AwaitProcesses(progA_, 1).size(), 1u);
  // Renaming a fresh copy over the path deletes the file the process runs; the lookup still
  // matches it by path, and Executable flags it as deleted.
  fs::copy_file("/bin/sleep", tmp_ / "a/prog.new");
  fs::rename(tmp_ / "a/prog.new", progA_);
  std::vector<ProcessHandle> found = FindProcessesByExecutable(progA_);
  ASSERT_EQ(found.size(), 1u);
  bool deleted = false;
  EXPECT_EQ(found[0].Executable(&deleted), progA_);
  EXPECT_TRUE(deleted);
}

TEST_F(Processes, ArgumentsTravelAsAVectorWithoutAShell) {
  std::string out = tmp_ / "out";
  // sh takes the output file as $0 and the rest as $@, so any splitting or expansion of an
  // argument would change the written text.
  int pid = Start("/bin/sh", {"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "c;d", "$(x)"});
  ASSERT_GT(pid, 0);
  ProcessHandle h;
  // Not held only when it has ended and been reaped already.
  if (h.Open(pid)) {
    EXPECT_TRUE(h.WaitEnd(5000));
  }
  EXPECT_EQ(ReadAll(out), "a b|c;d|$(x)|");
  EXPECT_EQ(SpawnDetached(tmp_ / "missing", {"missing"}), -1);
  EXPECT_EQ(SpawnDetached("", {"x"}), -1);
  EXPECT_EQ(SpawnDetached(progA_, {}), -1);
}

TEST(ProcessHandleTest, NoProcessNoHandle) {
  ProcessHandle h;
  // Pids of zero or below are refused; the empty handle then signals nothing, has no executable
  // and counts as ended.
  EXPECT_FALSE(h.Open(0));
  EXPECT_FALSE(h.Open(-5));
  EXPECT_FALSE(h.Signal(SIGTERM));
  EXPECT_EQ(h.Executable(), "");
  EXPECT_TRUE(h.WaitEnd(0));
}

}  // namespace
