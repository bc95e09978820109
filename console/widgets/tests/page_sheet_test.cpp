#include <gtest/gtest.h>

#include "qt_expect.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolBox>
#include <QVBoxLayout>

#include "concore/lang_table.h"
#include "conwidgets/folder_browser.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/my_page.h"
#include "conwidgets/page_sheet.h"
#include "gui_env.h"

namespace {

// A page with two edits that refuses to save while its first edit is empty.
class EditPage : public CMyPage {
 public:
  EditPage() {
    auto* lay = new QVBoxLayout(this);
    first = new QLineEdit(this);
    second = new QLineEdit(this);
    lay->addWidget(first);
    lay->addWidget(second);
  }
  int SaveData() override {
    ++saves;
    if (first->text().isEmpty()) {
      first->setFocus();
      return 0;
    }
    taken = first->text();
    return 1;
  }
  void RefreshData() override {
    if (!SkipRefresh(3023, 3)) ++refreshes;
  }
  QLineEdit* first;
  QLineEdit* second;
  QString taken;
  int saves = 0;
  int refreshes = 0;
};

TEST(PageSheet, FoldersTitleSaveOrderAndEscape) {
  int connection = 0;  // stands for a connection: the sheet only hands it on
  auto* sheet = new CPageSheetDlg(reinterpret_cast<CSrvConnect*>(&connection), QStringLiteral("Account"), QIcon(),
                                  7, 580, 440);
  EditPage pages[3];
  pages[0].first->setText(QStringLiteral("alice"));
  const char* names[] = {"General", "Rights", "Counters"};
  const int folders[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(sheet->AddPage(QString::fromLatin1(names[i]), &pages[i], QIcon(), folders[i]));
  EXPECT_EQ(pages[2].NodeWord(1), 7u);
  EXPECT_EQ(sheet->Bar()->count(), 2);
  sheet->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  sheet->ClickBarItem(1, 0);
  EXPECT_EQ(sheet->CurrentIndex(), 2);
  sheet->SelectPage(1);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Account [ Rights  ]"));
  SaveShot(sheet, "page_sheet");
  // OK: the first page's data is taken, the sheet stays on the second page.
  sheet->accept();
  EXPECT_EQ(pages[0].taken, QStringLiteral("alice"));
  EXPECT_EQ(pages[2].saves, 0);
  EXPECT_EQ(sheet->CurrentIndex(), 1);
  EXPECT_TRUE(sheet->isVisible());
  // The focus comes back to the control that had it.
  pages[1].first->setText(QStringLiteral("bob"));
  pages[1].second->setFocus();
  EXPECT_SOON(pages[1].second->hasFocus());
  sheet->SelectPage(0);
  EXPECT_SOON(pages[0].first->hasFocus());  // nothing remembered: the first control
  sheet->SelectPage(1);
  EXPECT_SOON(pages[1].second->hasFocus());
  // Only the visible, active page refreshes; Refresh runs it at once.
  EXPECT_SOON(pages[1].IsActive());
  pages[1].RefreshData();
  pages[1].RefreshData();
  EXPECT_EQ(pages[1].refreshes, 1);
  pages[1].ResetAndRefresh();
  EXPECT_EQ(pages[1].refreshes, 2);
  pages[0].RefreshData();
  EXPECT_EQ(pages[0].refreshes, 0);
  QSignalSpy rejected(sheet, &QDialog::rejected);
  QTest::keyClick(pages[1].second, Qt::Key_Escape);
  EXPECT_SOON_EQ(rejected.count(), 1);
  EXPECT_EQ(pages[1].taken, QString());  // Cancel saves nothing
  for (auto& p : pages) p.setParent(nullptr);
  delete sheet;
  CPageSheetDlg full(nullptr, QStringLiteral("Full"), QIcon(), 0, 580, 440);
  EditPage extra[17];
  for (EditPage& p : extra) full.AddPage(QStringLiteral("x"), &p, QIcon(), 0);
  EXPECT_EQ(full.PageCount(), 16);  // the 17th was ignored
  EXPECT_EQ(extra[16].parent(), nullptr);
  for (auto& p : extra) p.setParent(nullptr);
}

// The sheet as an operator sees it in each language.
TEST(PageSheet, ScreenshotsInEnglishAndChinese) {
  const char* files[] = {"qorrseng.lng", "qorrschs.lng"};
  const char* shots[] = {"page_sheet_english", "page_sheet_chinese"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(LangTable().Load(files[i], CONSHELL_LANGUAGE_DIR));
    CPageSheetDlg sheet(nullptr, QStringLiteral("Account"), QIcon(), 0, 580, 440);
    EditPage a, b;
    sheet.AddPage(QStringLiteral("General"), &a, QIcon(), 0);
    sheet.AddPage(QStringLiteral("Counters"), &b, QIcon(), 1);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_FALSE(sheet.OkButton()->text().isEmpty());
    SaveShot(&sheet, shots[i]);
    a.setParent(nullptr);
    b.setParent(nullptr);
  }
  LangTable().Clear();
}

TEST(FolderBrowser, StartPathAgainstTheBase) {
  struct Case {
    const char *start, *opens;
  } cases[] = {{"../data", "/opt/prog/data"}, {"/logs/", "/logs"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(CFolderBrowser("/opt/prog/bin", c.start).StartPath(), c.opens);
  EXPECT_EQ(CFolderBrowser::Title(), QString::fromUtf8("\xE5\xBD\x93\xE5\x89\x8D\xE9\x80\x89\xE6\x8B\xA9\xE7\x9A\x84\xE8\xB7\xAF\xE5\xBE\x84:"));
}

}  // namespace
