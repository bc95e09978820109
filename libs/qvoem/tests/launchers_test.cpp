/*
 * Tests launcher removal on a temporary tree of homes. The fixture writes launchers that must go,
 * covering titles in the file name, in Name, in Name[locale], with spaces before '=' and with CRLF
 * endings. It also writes ones that must stay: other programs, other suffixes, titles outside a
 * Name entry or outside the [Desktop Entry] group, unswept folders, and links. The uninstall tests
 * point QORSYS_HOME at a temporary install holding settings.ini and an OEM file. They reset the
 * cached install folder and the settings both before and after, so later tests see no trace of
 * them.
 */
#include "qvoem/launchers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so one call sets up any depth of tree.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Wraps the given Name lines in a [Desktop Entry] group with Type and Exec around them.
std::string Entry(const std::string& nameLines) { return "[Desktop Entry]\nType=Application\n" + nameLines + "Exec=x\n"; }

// symlink_status makes a link count as existing in itself, whatever its target.
bool Exists(const std::string& p) { return fs::exists(fs::symlink_status(p)); }

class Launchers : public ::testing::Test {
 protected:
  void SetUp() override {
    homes_ = tmp_ / "home";
    places_.homesRoot = homes_;
    // Removed: titles in the file name or in a Name entry of the entry group.
    Write(homes_ + "/ann/Desktop/QOR Admin.desktop", Entry("Name=Something\n"));
    // The file name "qoradmin" holds no title, since matching keeps case; only the Name[zh_CN]
    // entry gets this file removed.
    Write(homes_ + "/ann/Desktop/qoradmin.desktop", Entry("Name=Admin\nName[zh_CN]=QOR 企业管理器\n"));
    Write(homes_ + "/bob/Desktop/client.desktop", Entry("Name = QOR Client\n"));
    Write(homes_ + "/bob/.local/share/applications/qorsys/a.desktop", Entry("Name=Talvane Transfer System Admin\r\n"));
    // Kept: other programs, other suffixes, titles outside a Name entry or group.
    Write(homes_ + "/ann/Desktop/firefox.desktop", Entry("Name=Firefox\nComment=not QOR Admin\n"));
    Write(homes_ + "/ann/Desktop/QOR Admin.txt", "x");
    Write(homes_ + "/ann/Desktop/grouped.desktop", "[Desktop Action x]\nName=QOR Admin\n");
    // Documents is neither the desktop folder nor the menu folder, so it is never swept.
    Write(homes_ + "/ann/Documents/QOR Admin.desktop", Entry("Name=QOR Admin\n"));
    // A desktop folder that is a link, and a launcher that is a link, lead nowhere.
    Write(tmp_ / "elsewhere/QOR Client.desktop", Entry("Name=QOR Client\n"));
    fs::create_directories(homes_ + "/eve");
    // eve's Desktop is a link to a folder and must not be entered, so the launcher in elsewhere
    // must survive.
    fs::create_directory_symlink(tmp_ / "elsewhere", homes_ + "/eve/Desktop");
    // A launcher that is a link is not a plain file; it and its target both stay.
    fs::create_symlink(tmp_ / "elsewhere/QOR Client.desktop", homes_ + "/ann/Desktop/link QOR Admin.desktop");
  }

  TempFolder tmp_;
  std::string homes_;
  QVOLauncherPlaces places_;
};

TEST_F(Launchers, RemovesOnlyTheConsolesLaunchers) {
  EXPECT_EQ(QVORemoveLaunchers(places_, QVOConsoleTitles()), 4);
  for (const char* gone : {"/ann/Desktop/QOR Admin.desktop", "/ann/Desktop/qoradmin.desktop", "/bob/Desktop/client.desktop",
                           "/bob/.local/share/applications/qorsys/a.desktop"})
    EXPECT_FALSE(Exists(homes_ + gone)) << gone;
  for (const char* kept : {"/ann/Desktop/firefox.desktop", "/ann/Desktop/QOR Admin.txt", "/ann/Desktop/grouped.desktop",
                           "/ann/Documents/QOR Admin.desktop", "/ann/Desktop/link QOR Admin.desktop"})
    EXPECT_TRUE(Exists(homes_ + kept)) << kept;
  EXPECT_TRUE(Exists(tmp_ / "elsewhere/QOR Client.desktop"));
  // A second run finds nothing left, so removal counts only files that are actually deleted.
  EXPECT_EQ(QVORemoveLaunchers(places_, QVOConsoleTitles()), 0);
}

// Five removals: the four of the fixture plus brand.desktop, whose title is not built in and comes
// only from the OEM entry qoradmine.
TEST_F(Launchers, UninstallTakesPlacesFromSettingsAndBrandedTitles) {
  std::string inst = tmp_ / "inst/";
  // No menu_folder is set, so the default menu folder is used; no [oem] key is set either.
  Write(inst + "config/settings.ini", "[oem]\nhomes_root=" + homes_ + "\ndesktop_folder=Desktop\n");
  Write(homes_ + "/ann/Desktop/brand.desktop", Entry("Name=Acme Sync Console\n"));
  fs::create_directories(inst + "oemres");
  int status = 0;
  // The branded title comes from the OEM file, in GBK there.
  Shell(std::string("/usr/bin/python3 ") + QVO_MAKE_OEM + " '" + inst + "oemres/oem.res' 'kt#8Rm2%Jd' " +
            "'qoradmine=Acme Sync Console' 'qoradmin=企业 Acme'",
        &status);
  ASSERT_EQ(status, 0);
  ::setenv("QORSYS_HOME", inst.c_str(), 1);
  // The install folder and settings are read again after the environment changes, so the new
  // QORSYS_HOME takes effect.
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  EXPECT_EQ(QVORemoveConsoleLaunchers(), 5);
  EXPECT_FALSE(Exists(homes_ + "/ann/Desktop/brand.desktop"));
  EXPECT_TRUE(Exists(homes_ + "/ann/Desktop/firefox.desktop"));
  ::unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
}

// The install path holds "release", so nothing is removed even though a matching launcher exists
// under the configured homes root.
TEST(LaunchersRelease, ABuildTreeNamedReleaseIsLeftAlone) {
  TempFolder tmp;
  std::string inst = tmp / "release/";
  std::string homes = tmp / "home";
  Write(inst + "config/settings.ini", "[oem]\nhomes_root=" + homes + "\n");
  Write(homes + "/ann/Desktop/QOR Admin.desktop", Entry("Name=QOR Admin\n"));
  ::setenv("QORSYS_HOME", inst.c_str(), 1);
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
  EXPECT_EQ(QVORemoveConsoleLaunchers(), 0);
  EXPECT_TRUE(Exists(homes + "/ann/Desktop/QOR Admin.desktop"));
  ::unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
  qvplat::ReloadSettings();
}

}  // namespace
