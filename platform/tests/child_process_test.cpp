/*
 * Tests SpawnProgramAt, which starts a program from a descriptor opened with O_PATH: the program
 * that runs must be the one the descriptor holds even after its name was swapped, and a file
 * without execute rights or a bad descriptor must be refused with the matching errno. Each script
 * shows that it ran by writing a marker file.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace {

void WriteProgram(const std::string& path, const std::string& marker) {
  // Scripts differ only in their marker path, so which marker exists shows which script ran.
  std::ofstream(path) << "#!/bin/sh\necho \"$0\" > " << marker << "\n";
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

int Finish(int pid) {
  int code = -1;
  EXPECT_EQ(qvplat::WaitChild(pid, 20000, &code), qvplat::ChildState::kExited);
  return code;
}

// What runs is the file open as the descriptor, whatever stands at its name by
// the time it starts, for every way the name can change meanwhile.
TEST(SpawnProgramAt, RunsTheOpenFileNotWhatItsNameLeadsToNow) {
  TempFolder tmp;
  const std::string outside = tmp / "outside.sh";
  WriteProgram(outside, tmp / "outside.ran");
  struct Swap {
    const char* what;
    void (*apply)(const std::string& place, const std::string& outside);
  };
  const Swap swaps[] = {
      {"replaced by a link", [](const std::string& p, const std::string& o) {
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::symlink(o.c_str(), p.c_str()), 0);
       }},
      {"renamed over", [](const std::string& p, const std::string& o) {
         ASSERT_EQ(::link(o.c_str(), (p + ".new").c_str()), 0);
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       }},
      {"removed", [](const std::string& p, const std::string&) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
  };
  int n = 0;
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    // n gives each case its own script and marker, so a marker left by an earlier case cannot pass
    // a later one.
    const std::string place = tmp / ("prog" + std::to_string(n)), marker = tmp / ("prog" + std::to_string(n) + ".ran");
    ++n;
    WriteProgram(place, marker);
    // The descriptor is taken before the swap, so it still refers to the first file after its name
    // changes.
    const int fd = ::open(place.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    swap.apply(place, outside);
    const int pid = qvplat::SpawnProgramAt(fd, {"prog"});
    ::close(fd);
    ASSERT_GT(pid, 0) << errno;
    EXPECT_EQ(Finish(pid), 0);
    EXPECT_TRUE(std::ifstream(marker).good()) << "the checked program did not run";
    EXPECT_FALSE(std::ifstream(tmp / "outside.ran").good()) << "the program swapped in ran";
  }
}

TEST(SpawnProgramAt, RefusesWhatCannotRun) {
  TempFolder tmp;
  std::ofstream(tmp / "plain") << "#!/bin/sh\nexit 0\n";
  const int plain = ::open((tmp / "plain").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  errno = 0;
  EXPECT_EQ(qvplat::SpawnProgramAt(plain, {"plain"}), -1);
  // A file made by ofstream gets no execute bits, so the refusal must come as EACCES.
  EXPECT_EQ(errno, EACCES) << "a file without execute bits";
  ::close(plain);
  EXPECT_EQ(qvplat::SpawnProgramAt(-1, {"none"}), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
