// The console application's branding and About box over the test's install
// folder (the start-up update check runs in console_update_test.py).
#include <gtest/gtest.h>

#include <QAction>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "concore/console_config.h"
#include "conshell/about_dlg.h"
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "conwidgets/lang_apply.h"
#include "modal_answers.h"
#include "qvoem/oem_res.h"
#include "shell_env.h"

namespace {

namespace fs = std::filesystem;

// Builds oemres/oem.res by running the maker script with the default OEM key and the given
// records. ASSERT_EQ inside a void helper returns only from the helper, so the calling test goes
// on after a failed build.
void MakeOem(const std::string& records) {
  fs::create_directories(InstallFolder() + "oemres");
  const std::string cmd = std::string("/usr/bin/python3 " SHELL_MAKE_OEM " '") + InstallFolder() + "oemres/oem.res' '" +
                          kQVODefaultOemKey + "' " + records;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

class AppTest : public ::testing::Test {
 protected:
  // Keeps only the first registration and clears the stored tree node, so each test starts from
  // the same tree.
  void SetUp() override {
    TestApp().Config().registrations.resize(1);
    TestApp().Config().treeNode = 0;
  }
  // The OEM file is removed before branding is reloaded, so the next test sees the unbranded
  // application; the dummy update packages go too.
  void TearDown() override {
    fs::remove_all(InstallFolder() + "oemres");
    TestApp().LoadBranding();
    for (const char* p : {"update/clt20070101.zip", "update/srv20080101.zip"}) fs::remove(InstallFolder() + p);
  }
};

TEST_F(AppTest, AboutShowsTheFirstBuildBelowIt) {
  std::ofstream(InstallFolder() + "update/clt20070101.zip") << "x";
  std::ofstream(InstallFolder() + "update/srv20080101.zip") << "x";
  // Branding is loaded only after the dummy packages exist, so the About box is built with them in
  // update/.
  TestApp().LoadBranding();
  CAboutDlg about(TestApp());
  EXPECT_EQ(about.VersionText(), QStringLiteral("Talvane Transfer System 3.02.080907"));
  EXPECT_FALSE(about.HasIcon());
  SaveShot(&about, "about_en");
}

TEST_F(AppTest, AnOemFileBrandsCaptionAboutIconAndLauncherADamagedOneLeavesItPlain) {
  fs::create_directories(InstallFolder() + "oemres");
  QPixmap icon(32, 32);
  icon.fill(Qt::darkGreen);
  // The icon is written before the OEM file names it; the missing-icon case below shows that an
  // absent icon leaves branding off.
  ASSERT_TRUE(icon.save(QString::fromStdString(InstallFolder() + "oemres/acme.png")));
  // A launcher of this console on the desktop is replaced by the branded one.
  const std::string desktop = HomeFolder() + "Desktop/";
  std::ofstream(desktop + "qoradmin.desktop") << "[Desktop Entry]\nType=Application\nName=qoradmin\nExec="
                                              << InstallFolder() << "qoradmin\n";
  // Records that hold spaces are shell-quoted as a whole. The &r&n in the address becomes CR LF,
  // as the AddressText check further down expects.
  MakeOem("id=Pellum adicon=acme.png 'adtitlee=Acme Admin' adtitle=AcmeCN 'addresse=1 Road&r&nTown' "
          "qoradmine=AcmeLauncher qoradmin=AcmeLauncherCN url=https://acme.test mail=mailto:desk@acme.test");
  TestApp().LoadBranding();
  ASSERT_TRUE(TestApp().Branded());
  EXPECT_EQ(TestApp().OemCode(), 4);
  EXPECT_FALSE(fs::exists(desktop + "qoradmin.desktop"));
  // Either the English or the Chinese launcher name is accepted.
  const bool english = fs::exists(desktop + "AcmeLauncher.desktop"), chinese = fs::exists(desktop + "AcmeLauncherCN.desktop");
  EXPECT_TRUE(english || chinese);

  // Caption follows chineseLanguage when it is read, so the frame built next takes the English
  // title. The flag is set back to false after the Chinese check, so the rest of the test sees
  // English.
  TestApp().chineseLanguage = false;
  {
    CMainFrame frame(TestApp());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Acme Admin"));
    EXPECT_FALSE(frame.windowIcon().isNull());
    EXPECT_TRUE(frame.Command(kCmdCompany)->isEnabled());  // the OEM web link
    EXPECT_TRUE(frame.Command(kCmdMail)->isEnabled());
    SaveShot(&frame, "main_frame_branded_en");
  }
  CAboutDlg about(TestApp());
  EXPECT_EQ(about.VersionText(), QStringLiteral("Acme Admin 3.02.080907"));
  EXPECT_EQ(about.windowTitle(), about.VersionText());
  EXPECT_EQ(about.AddressText(), QStringLiteral("1 Road\r\nTown"));
  EXPECT_TRUE(about.HasIcon());
  EXPECT_TRUE(about.WebLink().contains(QStringLiteral("https://acme.test")));
  SaveShot(&about, "about_branded_en");
  TestApp().chineseLanguage = true;
  EXPECT_EQ(TestApp().Caption(), QStringLiteral("AcmeCN"));
  TestApp().chineseLanguage = false;

  // Each case must leave branding off: an icon path that climbs out of oemres/, and an icon file
  // that does not exist.
  struct Case {
    const char* what;
    std::string records;
  } plain[] = {
      {"icon outside oemres/", "'adicon=../oemres/acme.png' 'adtitlee=Acme Admin'"},
      {"missing icon", "adicon=none.png 'adtitlee=Acme Admin'"},
  };
  for (const Case& c : plain) {
    MakeOem(c.records);
    TestApp().LoadBranding();
    EXPECT_FALSE(TestApp().Branded()) << c.what;
    {
      // No address for the maker's links: chosen, they say so instead of doing nothing.
      CMainFrame frame(TestApp());
      // BoxTexts joins every box, so the equality means each link shows exactly one box, with the
      // language table's nolink text or its default.
      for (int link : {kCmdCompany, kCmdBbs, kCmdMail}) {
        EXPECT_EQ(BoxTexts(BoxesDuring([&] { frame.Command(link)->trigger(); })),
                  LangText("table_string", "nolink", QStringLiteral("This installation names no address for this link."))
                      .toStdString())
            << c.what << " " << link;
        EXPECT_FALSE(frame.Command(link)->toolTip().isEmpty());
      }
    }
    EXPECT_EQ(TestApp().Caption(), QStringLiteral("qoradmin")) << c.what;
  }
  // A damaged file: cut inside its body.
  MakeOem("adicon=acme.png --truncate 40");
  TestApp().LoadBranding();
  EXPECT_FALSE(TestApp().Branded());
}

}  // namespace
