// The main frame: the clock and its update close, the language choice and the
// window placement.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "conshell/about_dlg.h"
#include "conshell/console_app.h"
#include "conshell/main_frame.h"
#include "conshell/root_view.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/icon_status_bar.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/page_sheet.h"
#include "qvtimer/clock.h"
#include "shell_env.h"

namespace {

// Sets the test clock to a fixed local date at a time given as one decimal hhmmss. For example,
// 235959 gives 23:59:59 and 95959 gives 09:59:59 (95959 / 10000 = 9, 95959 / 100 % 100 = 59, 95959
// % 100 = 59). tm_isdst = -1 lets mktime decide daylight saving.
void SetClock(int hhmmss) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = hhmmss / 10000;
  t.tm_min = hhmmss / 100 % 100;
  t.tm_sec = hhmmss % 100;
  t.tm_isdst = -1;
  QVTSetClock(static_cast<int64_t>(std::mktime(&t)));
}

class FrameTest : public ::testing::Test {
 protected:
  // updateFlag is cleared too, so a close in an earlier test does not count in this one.
  void SetUp() override {
    TestApp().Config().registrations.resize(1);
    TestApp().Config().treeNode = 0;
    TestApp().updateFlag = false;
  }
  void TearDown() override {
    // The clock goes back to 0, and any pending package file this test made is removed.
    QVTSetClock(0);
    std::filesystem::remove(InstallFolder() + "update/clt20991231new.zip");
  }
};

TEST_F(FrameTest, TheClockClosesAtMidnightAfterTheSheetIsClosedAndOnAPendingPackage) {
  SetClock(5);  // 00:00:05: the first tick never closes
  {
    // Heap-allocated with WA_DeleteOnClose, so the frame deletes itself when the clock closes it;
    // the QPointer then turns null, which is how the test sees the close.
    auto* frame = new CMainFrame(TestApp());
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CMainFrame> alive(frame);
    frame->show();
    EXPECT_EQ(frame->StatusPanes()->PaneText(4), QStringLiteral("00:00:05"));
    // One second before midnight the frame must stay open and leave updateFlag false.
    SetClock(235959);
    frame->OnTimer();
    QTest::qWait(50);
    ASSERT_TRUE(alive && frame->isVisible());
    EXPECT_FALSE(TestApp().updateFlag);
    // A sheet is open when midnight comes: the close waits for it.
    bool waited = false;
    // The single shot fires only once sheet.exec() runs its nested event loop, so midnight arrives
    // while a modal sheet is open.
    QTimer::singleShot(0, [&] {
      auto* sheet = QApplication::activeModalWidget();
      ASSERT_NE(sheet, nullptr);
      SetClock(0);
      frame->OnTimer();
      QTest::qWait(50);
      // Records that the frame survived midnight with the close marked pending; closing the sheet
      // then lets exec() return.
      waited = alive && frame->isVisible() && frame->UpdateClosePending();
      sheet->close();
    });
    QDialog sheet;
    sheet.exec();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(TestApp().updateFlag);
    // The first tick after the sheet is gone carries out the pending close, and QTRY_VERIFY spins
    // the event loop until the deferred delete has run.
    SetClock(1);
    QTRY_VERIFY(alive.isNull());
  }
  // Another hour with a client package pending.
  TestApp().updateFlag = false;
  // Starting at 09:59:59, the 10:00:00 hour finds no package and the frame stays. The clt…new.zip
  // written next makes the 11:00:00 tick close it and set updateFlag.
  SetClock(95959);
  auto* frame = new CMainFrame(TestApp());
  frame->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CMainFrame> alive(frame);
  frame->show();
  SetClock(100000);
  frame->OnTimer();
  QTest::qWait(50);
  ASSERT_TRUE(alive);  // nothing pending
  std::ofstream(InstallFolder() + "update/clt20991231new.zip") << "x";
  SetClock(110000);
  frame->OnTimer();
  QTRY_VERIFY(alive.isNull());
  EXPECT_TRUE(TestApp().updateFlag);
}

TEST_F(FrameTest, EnglishAndChineseChangeTheMenusTheTreeAndTheTexts) {
  CMainFrame frame(TestApp());
  frame.show();
  const auto& languages = TestApp().Config().languages;
  int chinese = -1, english = -1;
  // Every entry whose file is not qorrschs.lng counts as English, so with several such entries the
  // last one wins.
  for (int i = 0; i < static_cast<int>(languages.size()); ++i)
    (languages[i].fileName == "qorrschs.lng" ? chinese : english) = i;
  ASSERT_GE(chinese, 0);
  ASSERT_GE(english, 0);
  EXPECT_EQ(frame.LanguageIndex(), english);
  EXPECT_TRUE(frame.Command(kCmdLanguageFirst + english)->isChecked());
  // The same QMenu pointer is checked after each switch, so the titles are expected to change on
  // the existing menu.
  QMenu* system = frame.menuBar()->actions()[0]->menu();
  EXPECT_EQ(system->title(), QStringLiteral("&System"));
  EXPECT_FALSE(TestApp().chineseLanguage);
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("qoradmin"));
  SaveShot(&frame, "main_frame_en");

  // The language command also updates the config's language file and the application's
  // chineseLanguage flag, not just the texts.
  frame.Command(kCmdLanguageFirst + chinese)->trigger();
  EXPECT_EQ(frame.LanguageIndex(), chinese);
  EXPECT_TRUE(TestApp().chineseLanguage);
  EXPECT_EQ(TestApp().Config().languageFile, "qorrschs.lng");
  EXPECT_EQ(system->title(), QStringLiteral("系统(&S)"));
  EXPECT_EQ(frame.Command(kCmdBack)->text(), QStringLiteral("后退(&B)"));
  EXPECT_EQ(frame.Tree()->Text(frame.Tree()->Root()), QStringLiteral("已注册的服务器"));
  SaveShot(&frame, "main_frame_zh");
  {
    CAboutDlg about(TestApp());
    SaveShot(&about, "about_zh");
    // The registration sheet and its pages in Chinese, then cancelled.
    ModalAnswers answers([](QWidget* modal) {
      auto* sheet = dynamic_cast<CPageSheetDlg*>(modal);
      if (!sheet) return false;
      EXPECT_EQ(static_cast<CPGConncfg*>(sheet->GetPage(0))->TestButton()->text(), QStringLiteral("登录测试(&T)"));
      SaveShot(sheet, "sheet_regsrv_zh");
      sheet->SelectPage(1);
      QTest::qWait(200);  // the page slides in
      SaveShot(sheet, "netcfg_page_zh");
      sheet->reject();
      return true;
    });
    // The sheet was rejected, so EditRegistration reports false.
    EXPECT_FALSE(frame.Tree()->EditRegistration(0));
  }

  // Switches back through the method directly instead of the menu command.
  frame.ChooseLanguage(english);
  EXPECT_EQ(system->title(), QStringLiteral("&System"));
  EXPECT_EQ(frame.Tree()->Text(frame.Tree()->Root()), QStringLiteral("Registered servers"));
  EXPECT_FALSE(TestApp().chineseLanguage);
}

TEST_F(FrameTest, TheStatusBarHasFivePanesAndThePlacementIsKept) {
  {
    CMainFrame frame(TestApp());
    EXPECT_EQ(frame.StatusPanes()->PaneCount(), 5);
    const int widths[] = {80, 90, 90, 74};
    // Panes 1 to 4 have fixed widths of 80, 90, 90 and 74; pane 0 is not checked.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame.StatusPanes()->PaneWidth(i + 1), widths[i]);
    frame.showNormal();
    // showNormal comes first so a normal geometry is saved with framemax=0; the short wait lets
    // the move and resize land before close writes the profile.
    frame.setGeometry(30, 40, 640, 480);
    QTest::qWait(20);
    frame.close();
  }
  // Closing the frame wrote its placement to qoradmin.ini in the profile folder. The text is
  // searched rather than parsed.
  std::ifstream profile(IConsoleProfile::FolderPath() + "qoradmin.ini");
  std::string text((std::istreambuf_iterator<char>(profile)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("framewidth=640"), std::string::npos) << text;
  EXPECT_NE(text.find("framemax=0"), std::string::npos) << text;
  // A new frame reads the saved placement back, and the application stays not maximized.
  CMainFrame again(TestApp());
  EXPECT_EQ(again.geometry(), QRect(30, 40, 640, 480));
  EXPECT_FALSE(TestApp().maximized);
}

}  // namespace
