#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QTest>
#include <QTemporaryDir>
#include <algorithm>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "conpages/logview_page.h"
#include "conwidgets/report_list.h"
#include "gui_env.h"
#include "live_daemon.h"
#include "page_checks.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"

namespace {

constexpr int kWritten = 1234;
const char* const kOwners[3] = {"alice", "Bob", "carol"};
// An owner whose bytes are no GBK text: shown with a stand-in, filtered by its own bytes.
const char kOddOwner[] = "\x81\x30odd";

// Every entry the daemon holds, oldest first, read page by page.
std::vector<tagQvpLogInfo> DaemonLog(CSrvConnect& c) {
  std::vector<tagQvpLogInfo> all;
  for (uint32_t from = 0;;) {
    const auto page = ReadLogList(c.ReadLog(0, 0, from, 20000101, 29991231, 500));
    all.insert(all.end(), page.begin(), page.end());
    if (page.size() < 500) return all;
    from = page.back().sequence + 1;
  }
}

int RowOf(const CReportListCtrl* list, const std::string& text) {
  for (int r = 0; r < list->GetItemCount(); ++r)
    if (list->GetCellText(r, 6) == text) return r;
  return -1;
}

class LogviewPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system log as the daemon finds it at its start: entries of three
    // owners, one of an unknown type.
    {
      // The log library dates entries by its clock copy, which the daemon's main loop sets.
      const QDateTime now = QDateTime::currentDateTime();
      QVIIsUpdate(static_cast<unsigned long>(now.date().dayOfWeek()),
                  static_cast<unsigned long>(now.date().year() * 10000 + now.date().month() * 100 + now.date().day()),
                  static_cast<unsigned long>(now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second()));
      QVISetLogEnv(0, 1);
      std::filesystem::create_directories(d.File("loginfo/system"));
      IQVLogCtrl log(0, "%sloginfo/system/", d.install.Folder().c_str());
      for (int i = 1; i <= kWritten; ++i) {
        const std::string text = "entry " + std::to_string(i);
        log.Write(i == 100 ? 7 : static_cast<unsigned>(i % 3), static_cast<unsigned>(i % 11), static_cast<unsigned>(i % 5),
                  i == 101 ? kOddOwner : kOwners[i % 3], text.c_str(), 1);
      }
      log.Flush();
    }
    ASSERT_TRUE(d.Start());
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));
    c = d.Logon();
    ASSERT_TRUE(c);
    page.resize(900, 420);
    page.show();
    page.SetConnection(c.get());
    page.SetActive(true);
  }
  // Runs the page's event loop until no page of the log waits.
  void Settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !page.MorePending(); }, 20000)); }
  LiveDaemon d;
  std::unique_ptr<CSrvConnect> c;
  CPGLogview page{0};
};

TEST_F(LogviewPage, ReadsTheLogInPagesFiltersItAndCleansIt) {
  page.RefreshData();
  EXPECT_EQ(Sent(*c, 2011), 1u);
  EXPECT_TRUE(page.MorePending());  // the next page is asked from the event loop, not inside
  Settle();
  const std::vector<tagQvpLogInfo> all = DaemonLog(*c);
  ASSERT_GE(all.size(), static_cast<size_t>(kWritten));
  const uint64_t fetches = all.size() / 500 + 1;
  EXPECT_EQ(Sent(*c, 2011), fetches + fetches);  // the page's, then the check's own
  CReportListCtrl* list = page.List();
  ASSERT_EQ(list->GetItemCount(), static_cast<int>(all.size()));
  EXPECT_EQ(list->GetCellText(0, 6), std::string(all.back().text));  // newest first
  EXPECT_EQ(list->GetCellText(list->GetItemCount() - 1, 6), std::string(all.front().text));
  const int odd = RowOf(list, "entry 100");
  ASSERT_GE(odd, 0);
  EXPECT_EQ(list->GetCellText(odd, 0), page.TypeFilter()->itemText(3).toStdString());
  EXPECT_EQ(list->GetCellImage(odd, 0), 2);
  SaveShot(&page, "logview");

  // Exported as CSV, the list reads back the same through Python's csv module.
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("log.csv"));
  ASSERT_TRUE(WriteListFile(list, csv));
  EXPECT_EQ(CsvRowsByPython(csv), ShownRows(list));

  // A tick without news asks from the next sequence and changes nothing.
  const uint32_t next = page.Form().Next();
  const std::string top = list->GetCellText(0, 6);
  page.ResetAndRefresh();
  EXPECT_EQ(page.Form().Next(), next);
  EXPECT_EQ(list->GetCellText(0, 6), top);
  EXPECT_EQ(list->GetItemCount(), static_cast<int>(all.size()));

  // An owner reloads from sequence 0 and stays chosen.
  const uint64_t before = Sent(*c, 2011);
  const int bob = page.OwnerFilter()->findText(QStringLiteral("Bob"));
  ASSERT_GT(bob, 0);
  page.OwnerFilter()->setCurrentIndex(bob);
  Settle();
  EXPECT_GT(Sent(*c, 2011), before);
  EXPECT_EQ(page.OwnerFilter()->currentText(), QStringLiteral("Bob"));
  int bobs = 0;
  for (const tagQvpLogInfo& e : all) bobs += std::strcmp(e.who, "Bob") == 0;
  EXPECT_EQ(list->GetItemCount(), bobs);
  for (int r = 0; r < list->GetItemCount(); ++r) ASSERT_EQ(list->GetCellText(r, 4), "Bob");
  SaveShot(&page, "logview_owner");
  const std::vector<std::string>& owners = page.Form().Owners();
  const auto oddOwner = std::find(owners.begin(), owners.end(), kOddOwner);
  ASSERT_NE(oddOwner, owners.end());
  page.OwnerFilter()->setCurrentIndex(static_cast<int>(oddOwner - owners.begin()) + 1);
  Settle();
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetCellText(0, 6), "entry 101");
  page.OwnerFilter()->setCurrentIndex(0);
  Settle();

  // The first day after the last: nothing.
  page.First()->setDate(QDate::currentDate().addDays(1));
  Settle();
  EXPECT_EQ(list->GetItemCount(), 0);
  page.First()->setDate(QDate::currentDate());
  Settle();
  EXPECT_EQ(list->GetItemCount(), static_cast<int>(all.size()));

  // Chinese texts.
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", PAGES_BIN_DIR));
  page.SetLangText();
  Settle();
  SaveShot(&page, "logview_chs");
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));

  // Clean empties the daemon's log.
  ASSERT_TRUE(page.Clean(false));
  EXPECT_TRUE(ReadLogList(c->ReadLog(0, 0, 0, 20000101, 29991231, 500)).empty());
}

}  // namespace
