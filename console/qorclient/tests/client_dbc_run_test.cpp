// qorclient as the operator gets it, on the local daemon of a database
// transfer pair (python/service_peers.py of the pages' tests): a run whose
// table the local database cannot hold leaves the account failed on the first
// page, in the database's words, until a run ends with every table done.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "concore/lang_table.h"
#include "conpages/online_pages.h"
#include "conwidgets/report_list.h"
#include "platform/install_path.h"
#include "qorclient/client_console.h"
#include "qorclient/client_frame.h"
#include "qorclient/client_view.h"
#include "service_peers.h"
#include "temp_folder.h"

namespace {

constexpr int kWaitMs = 60000;

// Waits, refreshing the page, until the condition holds.
template <class Cond>
bool RefreshUntil(CMyPage* page, Cond cond) {
  return QTest::qWaitFor([&] {
    page->ResetAndRefresh();
    return cond();
  }, kWaitMs);
}

TEST(ClientDbcRun, AFailedTableShowsItsAccountFailedInTheDatabasesWordsUntilARunEndsWhole) {
  ServicePeers peers(PAGES_TESTS_DIR "python/service_peers.py", QORC_BIN_DIR, PAGES_SOURCE_DIR, "db");
  ASSERT_TRUE(peers.Ready());
  const std::string home = peers.Ask("home");
  ASSERT_EQ(home.rfind("home /", 0), 0u) << home;
  // The console runs from the local daemon's install folder, as it is shipped beside it.
  const std::filesystem::path folder = home.substr(5);
  // The daemon made its language folder empty: the console's texts go in.
  std::filesystem::create_directories(folder / "language");
  for (const auto& file : std::filesystem::directory_iterator(QORC_BIN_DIR "language"))
    if (!std::filesystem::exists(folder / "language" / file.path().filename()))
      std::filesystem::create_symlink(file.path(), folder / "language" / file.path().filename());
  std::ofstream(folder / "config/qoradmin.ini") << "[system]\r\nrspath=qorrseng.lng\r\n";
  ::setenv("QORSYS_HOME", folder.c_str(), 1);
  qvplat::ResetInstallFolder();
  TempFolder profile;
  ::setenv("HOME", profile.Path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
  ASSERT_EQ(peers.Ask("spoil"), "spoiled");

  std::string name = "qorclient", noUpdate = "-noupdate";
  char* argv[] = {name.data(), noUpdate.data(), nullptr};
  bool shown = false;
  RunClientConsole(2, argv, [&](QWidget* window) {
    shown = true;
    auto* frame = dynamic_cast<qorclient::CMainFrame*>(window);
    ASSERT_NE(frame, nullptr);
    // The first page, shown at start: the database client's sessions, one per account.
    auto* page = dynamic_cast<CPGDBCOnline*>(frame->View()->Page(0));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->View()->ShownIndex() == 0 && page->List()->GetItemCount() == 1; },
                                kWaitMs));
    CReportListCtrl* sessions = page->List();
    CReportListCtrl* tables = page->Tables();
    sessions->SetItemFlags(0, rstate::kSelected);
    auto image = [](CReportListCtrl* list, int row) { return list->GetCellImage(row, 0); };

    ASSERT_TRUE(page->OnCommand(kOnlineStartTransfer));
    ASSERT_TRUE(RefreshUntil(page, [&] {
      return tables->GetItemCount() == 2 && image(tables, 1) == 5 && image(sessions, 0) == 5;
    })) << sessions->GetCellText(0, 6);
    EXPECT_EQ(tables->GetCellText(1, 0), "people");
    const std::string remark = sessions->GetCellText(0, 6);
    EXPECT_EQ(remark.rfind("[people]:Insert(l):20 rows not stored: Incorrect string value", 0), 0u) << remark;
    tables->SetItemFlags(1, rstate::kSelected);
    CReportListCtrl* pane = page->Status();
    EXPECT_EQ(peers.Ask("count people"), "count 20 0");
    EXPECT_EQ(pane->GetCellText(3, 2), "20");  // remote rows
    EXPECT_EQ(pane->GetCellText(4, 2), "0");   // local rows
    EXPECT_EQ(pane->GetCellText(5, 1), "stored");
    EXPECT_EQ(pane->GetCellText(5, 2), "0");
    EXPECT_EQ(pane->GetCellText(11, 1), "not stored");
    EXPECT_EQ(pane->GetCellText(11, 2), "20");
    const std::string result = pane->GetCellText(12, 2);
    EXPECT_NE(result.find("Incorrect string value"), std::string::npos) << result;
    const QString shots = qEnvironmentVariable("QV_SHOT_DIR", QStringLiteral("."));
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(shots + "/qorclient_failed_account.png"));

    // A run that ends whole: the account is idle again.
    EXPECT_EQ(peers.Ask("mend"), "mended");
    ASSERT_TRUE(page->OnCommand(kOnlineStartTransfer));
    ASSERT_TRUE(RefreshUntil(page, [&] { return image(sessions, 0) == 0 && image(tables, 1) == 0; }))
        << sessions->GetCellText(0, 6);
    EXPECT_EQ(sessions->GetCellText(0, 6), "idle");
    EXPECT_EQ(peers.Ask("count people"), "count 20 20");
    window->close();
  });
  EXPECT_TRUE(shown);
}

}  // namespace
