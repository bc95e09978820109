// A writer killed at random moments always leaves a file that reads as either
// the old or the new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "qvinfoctrl/ini_ctrl.h"
#include "temp_folder.h"

namespace {

// 2048 keys in 256 sections of one content letter.
void Fill(IQVIniCtrl& ini, char letter) {
  std::string value(40, letter);
  for (int i = 0; i < 2048; ++i) {
    char section[16];
    std::snprintf(section, sizeof(section), "rule%d", i % 256);
    ini.SetString(section, ini.KEY("key%d", i), value.c_str());
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IniStoreCrash, KilledWritersLeaveOldOrNewContent) {
  TempFolder tmp;
  std::string path = tmp / "crash.ini";
  std::string contentA, contentB;
  for (char letter : {'A', 'B'}) {
    {
      IQVIniCtrl ini("%s", path.c_str());
      Fill(ini, letter);
    }
    (letter == 'A' ? contentA : contentB) = ReadAll(path);
  }
  ASSERT_NE(contentA, contentB);

  std::mt19937 rng(42);
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 200; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (char letter = 'A';; letter = letter == 'A' ? 'B' : 'A') {
        IQVIniCtrl ini("%s", path.c_str());
        Fill(ini, letter);
        ini.Save();
      }
    }
    usleep(static_cast<useconds_t>(rng() % 8000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string now = ReadAll(path);
    ASSERT_TRUE(now == contentA || now == contentB) << "round " << round << ": " << now.size() << " bytes";
    (now == contentA ? sawA : sawB)++;
    IQVIniCtrl reader("%s", path.c_str());
    ASSERT_EQ(reader.Keys("rule255").size(), 8u);
  }
  EXPECT_GT(sawA + sawB, 0);
}

}  // namespace
