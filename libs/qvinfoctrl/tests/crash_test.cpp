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
#include "test_io.h"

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


TEST(IniStoreCrash, KilledWritersLeaveOldOrNewContent) {
  TempFolder tmp;
  std::string path = tmp / "crash.ini";
  std::string content[2];
  {
    IQVIniCtrl ini("%s", path.c_str());
    Fill(ini, 'A');
    for (int generation = 0; generation < 2; ++generation) {
      ini.SetInfo("meta", "generation", "%d", generation);
      ASSERT_EQ(ini.Save(), 1);
      content[generation] = ReadAll(path);
    }
  }
  ASSERT_NE(content[0], content[1]);

  // Loaded once: each child writes from its copy of the parent's store.
  IQVIniCtrl writer("%s", path.c_str());
  std::mt19937 rng(42);
  for (int round = 0; round < 60; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every pass rewrites the whole file; only the generation differs.
      for (int generation = 0, pass = 0;; generation ^= 1, ++pass) {
        writer.SetInfo("meta", "generation", "%d", generation);
        writer.Save();
        if (pass == 0) (void)!write(ready[1], "r", 1);  // from here on it only writes
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(rng() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string now = ReadAll(path);
    ASSERT_TRUE(now == content[0] || now == content[1]) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
