/*
 * Tests how desktop launchers are read and replaced. DesktopExecProgram pulls the program path
 * from the Exec key of the [Desktop Entry] group, and CreateDesktopShortcutIn uses it to find and
 * swap the launchers of one program in a desktop folder. Each test builds its files under a
 * TempFolder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "concore/desktop_shortcuts.h"
#include "temp_folder.h"

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DesktopShortcuts, ExecProgramFollowsTheQuotingRules) {
  const struct {
    const char* text;
    const char* program;
  } cases[] = {{"[Desktop Entry]\nExec=/opt/q/qoradmin -x\n", "/opt/q/qoradmin"},
               {"[Desktop Entry]\r\nExec=\"/opt/my q/q\\\\$x\" %f\r\n", "/opt/my q/q$x"},
               {"[Other]\nExec=/bin/no\n[Desktop Entry]\nName=x\n", ""},
               {"Exec=/bin/none\n", ""}};
  for (const auto& c : cases) EXPECT_EQ(DesktopExecProgram(c.text), c.program) << c.text;
}

TEST(DesktopShortcuts, OnlyTheProgramsRegularLaunchersAreReplaced) {
  TempFolder home;
  const std::string desk = home / "Desktop/";
  std::filesystem::create_directories(desk);
  const std::string target = home / "inst dir/qoradmin";
  Write(desk + "old.desktop", "[Desktop Entry]\nType=Application\nName=old\nExec=\"" + target + "\"\n");
  Write(desk + "other.desktop", "[Desktop Entry]\nType=Application\nName=other\nExec=/usr/bin/other\n");
  // A link to a launcher of the same program is still a link: left alone.
  Write(home / "elsewhere.desktop", "[Desktop Entry]\nType=Application\nName=l\nExec=\"" + target + "\"\n");
  std::filesystem::create_symlink(home / "elsewhere.desktop", desk + "link.desktop");
  // Only old.desktop is a regular file whose Exec names target, so it alone is removed, and the
  // new file takes its name from the display name.
  ASSERT_TRUE(CreateDesktopShortcutIn(desk, "qoradmin new", "The console", home / "inst dir", target, "qorsys"));
  EXPECT_FALSE(std::filesystem::exists(desk + "old.desktop"));
  EXPECT_TRUE(std::filesystem::exists(desk + "other.desktop"));
  EXPECT_TRUE(std::filesystem::is_symlink(desk + "link.desktop"));
  const std::string made = desk + "qoradmin new.desktop";
  EXPECT_EQ(DesktopExecProgram(Read(made)), target);
  EXPECT_NE(Read(made).find("Name=qoradmin new\n"), std::string::npos);
  // The check runs only where desktop-file-validate is installed; an exit status of 0 means the
  // file passed.
  if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
    EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate '" + made + "'").c_str()), 0);
  }
  // Without a launcher of the program, nothing is created.
  EXPECT_FALSE(CreateDesktopShortcutIn(desk, "second", "", "", "/usr/bin/absent", ""));
  EXPECT_FALSE(std::filesystem::exists(desk + "second.desktop"));
  // A value with a line break is refused before anything changes.
  EXPECT_FALSE(CreateDesktopShortcutIn(desk, "x", "two\nlines", "", target, ""));
  EXPECT_TRUE(std::filesystem::exists(made));
}

}  // namespace
