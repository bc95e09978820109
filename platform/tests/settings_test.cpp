/*
 * Checks that settings.ini under the QORSYS_HOME folder is read with either line ending and with
 * ';' comments, that section and key names match regardless of case, and that the fallback is
 * returned when a section or key is missing or a value is not a whole number.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "platform/install_path.h"
#include "temp_folder.h"

namespace {

TEST(Settings, ReadsTheInstallFoldersFileWithFallbacks) {
  TempFolder folder;
  std::string home = folder.Path();
  // Path() ends in '/', which is dropped here so that InstallFolder can be compared with the slash
  // added back.
  home.pop_back();
  mkdir((home + "/config").c_str(), 0755);
  std::ofstream(home + "/config/settings.ini") << "; comment\r\n[Network]\r\nmax_frame_bytes = 1024\r\nbad=12x\r\n"
                                                 "[text]\nfs_encoding=GBK\n";
  setenv("QORSYS_HOME", home.c_str(), 1);
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  EXPECT_EQ(qvplat::InstallFolder(), home + "/");
  EXPECT_EQ(qvplat::SettingInt("network", "MAX_FRAME_BYTES", 7), 1024);
  EXPECT_EQ(qvplat::SettingInt("network", "bad", 7), 7);
  EXPECT_EQ(qvplat::SettingInt("network", "missing", 7), 7);
  EXPECT_EQ(qvplat::SettingText("text", "fs_encoding", "UTF-8"), "GBK");
  EXPECT_EQ(qvplat::SettingText("nosection", "fs_encoding", "UTF-8"), "UTF-8");
  unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  EXPECT_NE(qvplat::InstallFolder(), home + "/");
}

}  // namespace
