// qorclient as the operator gets it, started through the program's own entry
// against the daemon of its staged install folder: each of the eleven pages
// through its command, showing what the daemon holds, every button and menu
// item answering and every sheet with all its pages; a file transfer account
// made through the sheet and read back by the independent client; the walk
// again in Chinese.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <filesystem>
#include <string>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "conpages/qorcfg_page.h"
#include "conpages/usercfg_page.h"
#include "conshell/console_app.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/my_page.h"
#include "daemon_install.h"
#include "qorclient/client_console.h"
#include "qorclient/client_frame.h"
#include "qorclient/client_pages.h"
#include "qorclient/client_view.h"
#include "qt_expect.h"
#include "tour_pages.h"
#include "tour_walker.h"

namespace {

// The command that shows each page, in page order.
int PageCommand(int page) {
  if (page <= 4) return qorclient::kCmdDbcFirst + page;
  if (page <= 8) return qorclient::kCmdFlcFirst + page - 5;
  return page == 9 ? qorclient::kCmdFlcFiles : qorclient::kCmdSettings;
}

// The pages every sheet must have, by its English title.
const std::map<QString, int> kSheetPages = {{"File Client Account", 8}, {"Database Client Account", 7}};

// Dialogs some button of the pages or their sheets must open.
const char* const kDialogs[] = {"CDlgRemoteDir", "CDlgFilemask", "CDlgNetspeed", "CDlgFreq", "QFileDialog"};

class ClientTour {
 public:
  ClientTour(QWidget* window, DaemonInstall& daemon, const std::string& files)
      : frame_(dynamic_cast<qorclient::CMainFrame*>(window)), daemon_(daemon), files_(files) {}

  void Run() {
    ASSERT_NE(frame_, nullptr);
    // The first page shows at start, and showing it connects.
    EXPECT_SOON(frame_->Connection() && frame_->Connection()->Connected());
    ASSERT_TRUE(frame_->Connection());
    {
      ConsoleTour en("en", [this] { return Sent(); });
      ASSERT_NO_FATAL_FAILURE(MakeAccount(en));
      ASSERT_NO_FATAL_FAILURE(Walk(en, true));
      Report(en, true);
    }
    const auto& languages = CConsoleApp::Instance()->Config().languages;
    int chinese = -1;
    for (size_t i = 0; i < languages.size(); ++i)
      if (languages[i].fileName == "qorrschs.lng") chinese = static_cast<int>(i);
    ASSERT_GE(chinese, 0);
    frame_->ChooseLanguage(chinese);
    // The language changes the texts, not the link: the pages keep working.
    EXPECT_TRUE(frame_->Connection() && frame_->Connection()->Connected());
    ConsoleTour zh("zh", [this] { return Sent(); });
    zh.translated = true;
    ASSERT_NO_FATAL_FAILURE(Walk(zh, false));
    Report(zh, false);
  }

 private:
  uint64_t Sent() const {
    uint64_t n = 0;
    if (CSrvConnect* c = frame_->Connection())
      for (const auto& [code, count] : c->Exchanges()) n += count;
    return n;
  }

  CMyPage* Show(int page) {
    QAction* command = frame_->Command(PageCommand(page));
    EXPECT_NE(command, nullptr) << page;
    if (!command) return nullptr;
    command->trigger();
    CMyPage* shown = frame_->View()->Page(page);
    EXPECT_SOON(frame_->View()->ShownIndex() == page && shown->isVisible() && shown->IsActive()) << page;
    // The title names the page's group and item.
    const qorclient::ClientPage& entry = qorclient::ClientPageAt(page);
    const QString item = LangText("client_main", entry.itemKey);
    EXPECT_TRUE(frame_->windowTitle().contains(item)) << frame_->windowTitle().toStdString();
    return shown;
  }

  // A file transfer account through the file client's Add sheet.
  void MakeAccount(ConsoleTour& tour) {
    CMyPage* accounts = Show(6);
    ASSERT_NE(accounts, nullptr);
    std::filesystem::create_directories(files_ + "/flc");
    tour.Expect([this](QWidget* w) {
      return FillFileTransferSheet(w, "clientflc", "peeruser", "peerpw", QString::fromStdString(files_ + "/flc"),
                                   daemon_.Port());
    });
    auto* list = dynamic_cast<CPGUserCfg*>(accounts);
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->addButton, Qt::LeftButton);
    EXPECT_EQ(tour.Pending(), 0u) << "the file transfer account sheet never came";
    EXPECT_SOON(ListShows(accounts, "clientflc"));
    const std::string json = TourDaemon(daemon_.Port(), "readback");
    EXPECT_NE(json.find("\"flc\": [{\"name\": \"clientflc\", \"home\": \"" + files_ + "/flc\", \"host\": \"127.0.0.1\", "
                        "\"port\": " + std::to_string(daemon_.Port()) + ", \"user\": \"peeruser\""),
              std::string::npos)
        << json;
  }

  void Walk(ConsoleTour& tour, bool check) {
    // Every System menu item carries its own text from the language, the
    // page commands that share ids with the pages' help items among them.
    for (int page = 0; page <= 9; ++page) {
      QAction* command = frame_->Command(PageCommand(page));
      ASSERT_NE(command, nullptr) << page;
      char key[8];
      std::snprintf(key, sizeof key, "01%02d", page + 1);
      EXPECT_EQ(command->text(), LangText("menu_client", key)) << key;
    }
    for (int page = 0; page < qorclient::kClientPages; ++page) {
      CMyPage* shown = Show(page);
      ASSERT_NE(shown, nullptr);
      std::set<QWidget*> skip;
      if (auto* settings = dynamic_cast<CPGQorCfg*>(shown)) {
        if (check) { EXPECT_SOON_EQ(settings->port->text().toStdString(), std::to_string(daemon_.Port())); }
        // Reboot Now and Update Now end the daemon under the walk; Submit, with nothing changed,
        // must leave it running for the pages after it.
        skip = {settings->rebootNow, settings->updateNow};
      }
      if (check && page == 6) { EXPECT_SOON(ListShows(shown, "clientflc")); }
      tour.WalkPage(shown, "page" + std::to_string(page) + "_" + qorclient::ClientPageAt(page).itemKey, skip);
    }
  }

  void Report(const ConsoleTour& tour, bool english) {
    tour.Report(CConsoleApp::Instance()->Folder(), std::vector<const char*>(std::begin(kDialogs), std::end(kDialogs)),
                english ? &kSheetPages : nullptr);
  }

  qorclient::CMainFrame* frame_;
  DaemonInstall& daemon_;
  std::string files_;
};

TEST(ClientTour, EveryPageButtonAndSheetOfTheProgramAgainstItsDaemon) {
  RunStagedConsole(QORC_BIN_DIR, "qorclient", RunClientConsole,
                   [](QWidget* window, DaemonInstall& daemon, const std::string& files) {
                     ClientTour(window, daemon, files).Run();
                   });
}

}  // namespace
