/*
 * Tests the rule pages for network speed, IP access, network cards, transfer periods, file masks
 * and automatic deletion. Each test builds a page over a zeroed record array and shows it. Each
 * modal the page opens is answered by a callback queued through OnNextModal before the page
 * command that opens it. The test then checks the list's cells, colours, item data and selection,
 * and after SaveData the array itself. SetUp loads the English language file, so the texts
 * compared here come from it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QSpinBox>
#include <QTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <cstring>

#include "condialogs/access_dialogs.h"
#include "condialogs/mask_dialogs.h"
#include "condialogs/rule_pages.h"
#include "condialogs/schedule_dialogs.h"
#include "conforms/access_forms.h"
#include "conforms/schedule_forms.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/report_list.h"
#include "dialog_test_env.h"
#include "gui_env.h"

namespace {

class RulePages : public ::testing::Test {
 protected:
  // Loaded before every test, so the cell and combo texts compared below are the language file's
  // English texts.
  void SetUp() override { ASSERT_TRUE(LoadLanguage("qorrseng.lng")); }
};

// Starts from NewNetspeedRule's record and sets the speed and origin; in these tests a row with
// origin 1 is treated as inherited.
tagNetSpeed Speed(uint32_t up, uint8_t origin) {
  tagNetSpeed r = NewNetspeedRule();
  r.upSpeed = up;
  r.origin = origin;
  return r;
}

// SetLangText puts the loaded language's texts on the controls before the page is shown, and the
// wait for exposure makes sure the page has been drawn before its screenshot is saved.
void Show(CMyPage* page, const char* shot) {
  page->resize(560, 320);
  page->SetLangText();
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
  SaveShot(page, shot);
}

TEST_F(RulePages, InheritedSpeedRowsColouredAndNeverModified) {
  tagNetSpeed rules[64] = {};
  rules[0] = Speed(100, 0);
  rules[1] = Speed(200, 0);
  rules[2] = Speed(300, 1);
  CPGNetspeed page(rules, 64);
  Show(&page, "netspeed_page");
  CReportListCtrl* list = page.List();
  ASSERT_EQ(list->GetItemCount(), 3);
  // Row 2 holds the origin-1 rule, so it is expected in the inherited colours; row 0, an own rule,
  // keeps -1 as its background.
  EXPECT_EQ(list->Rows().Row(2).cells[0].bkColour, 0xFF00FF);
  EXPECT_EQ(list->Rows().Row(2).cells[0].textColour, 0xFFFFFF);
  EXPECT_EQ(list->Rows().Row(0).cells[0].bkColour, -1);
  // Modify of the inherited row opens no dialog.
  page.SelectRow(2);
  bool opened = false;
  // The watcher is kept and deleted after the wait, so it cannot answer a modal opened later in
  // the test.
  QTimer* watch = OnNextModal([&](QWidget* w) {
    opened = true;
    static_cast<QDialog*>(w)->reject();
  });
  page.OnCommand(kRuleModify);
  // Gives a dialog time to appear; if the page had opened one, the callback would have set opened.
  QTest::qWait(50);
  delete watch;
  EXPECT_FALSE(opened);
  // Modify of an own row runs the dialog on it.
  page.SelectRow(1);
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgNetspeed*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->Speed(0)->setValue(250);
    dlg->accept();
  });
  page.OnCommand(kRuleModify);
  EXPECT_EQ(list->GetCellText(1, 3), "250");
  // The unary plus makes the field a plain value, so EXPECT_EQ binds no reference to a packed
  // record field; the array still holds 200 because the page edits its own copy until SaveData.
  EXPECT_EQ(+rules[1].upSpeed, 200u);  // an own copy until OK
  page.SaveData();
  EXPECT_EQ(+rules[1].upSpeed, 250u);
  // After SaveData, slot 2, which held the inherited rule, tests as a null speed.
  EXPECT_TRUE(isnull_speed(&rules[2]));
  // The page's menu: moves only where the order counts; export greys with nothing.
  std::unique_ptr<QMenu> menu = page.BuildMenu();
  EXPECT_NE(FindMenuCommand(menu.get(), kRuleMoveUp), nullptr);
}

TEST_F(RulePages, IPRuleAddedFirstThroughItsDialog) {
  tagIPAccess rules[64] = {};
  ASSERT_TRUE(ParseDialogIPAddress("10.0.0.1", &rules[0]));
  rules[0].end = 235959;
  CPGIPConfig page(rules, 64);
  Show(&page, "ipconfig_page");
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgIPAccess*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->Address()->setText(QStringLiteral("127.0.0.*"));
    dlg->accept();
  });
  // The new rule is expected at row 0, ahead of the existing one; the dialog kept its default
  // choice, so column 0 reads "Access Forbided" with image 1.
  page.OnCommand(kRuleAdd);
  ASSERT_EQ(page.List()->GetItemCount(), 2);
  EXPECT_EQ(page.List()->GetCellText(0, 5), "127.0.0.*");
  EXPECT_EQ(page.List()->GetCellText(0, 0), "Access Forbided");
  EXPECT_EQ(page.List()->GetCellImage(0, 0), 1);
  // Move Down then Delete with its question.
  page.SelectRow(0);
  // The rule moves from row 0 to row 1 and the selection follows it, so SelectedRule reports 1.
  page.OnCommand(kRuleMoveDown);
  EXPECT_EQ(page.List()->GetCellText(1, 5), "127.0.0.*");
  EXPECT_EQ(page.SelectedRule(), 1);
  QString question;
  // Records the question before confirming it with OK; the question is expected to quote the
  // rule's address, times and action.
  OnNextModal([&](QWidget* w) {
    question = static_cast<QMessageBox*>(w)->text();
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  page.OnCommand(kRuleDelete);
  EXPECT_TRUE(question.contains(QStringLiteral("[127.0.0.* 00:00:00-23:59:59 Access Forbided]?")));
  EXPECT_EQ(page.List()->GetItemCount(), 1);
}

TEST_F(RulePages, NetcardsRenumberAfterADeletion) {
  tagNetcardAccess cards[64] = {};
  for (uint8_t i = 0; i < 3; ++i) {
    cards[i] = NewNetcardRule();
    // Only the last byte differs, so the three cards read 00-00-00-00-00-01, -02 and -03.
    cards[i].card[5] = static_cast<uint8_t>(i + 1);
  }
  uint8_t policy = 1;
  CPGNetcards page(cards, 64, &policy);
  Show(&page, "netcards_page");
  EXPECT_EQ(page.Policy()->currentIndex(), 1);
  EXPECT_EQ(page.Policy()->currentText(), QStringLiteral("all network cards of not in list allowed"));
  // Sorting column 3 descending shows the cards as 03, 02, 01; row 1 is still card 02, so
  // SelectedRule reports its rule index 1, not a row number.
  page.List()->SortItems(3, false);  // sortable: the rows carry their rules' indices
  page.SelectRow(1);
  EXPECT_EQ(page.SelectedRule(), 1);
  OnNextModal([](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
  page.OnCommand(kRuleDelete);
  ASSERT_EQ(page.List()->GetItemCount(), 2);
  // After deleting rule 1, card 03 moves from index 2 to index 1; the row showing it carries the
  // new index as its item data.
  EXPECT_EQ(page.List()->GetItemData(1), 1u);
  EXPECT_EQ(page.List()->GetCellText(1, 3), "00-00-00-00-00-03");
  page.Policy()->setCurrentIndex(0);
  page.SaveData();
  EXPECT_EQ(policy, 0);
  // SaveData writes the policy chosen in the combo box and the compacted array, so slot 1 now
  // holds card 03.
  EXPECT_EQ(cards[1].card[5], 3);
}

TEST_F(RulePages, FreqFilemaskAndAutodelPages) {
  tagDataPeriod periods[16] = {};
  // The page gets 900 as its last argument, and the dialog's period is expected to show it as
  // 00:15:00, that is 900 seconds.
  CPGFreqCfg freq(periods, 16, 0, 900);
  Show(&freq, "freqcfg_page");
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgFreq*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->Threads()->isEnabled());  // mode 0
    EXPECT_EQ(dlg->Period()->time(), QTime(0, 15, 0));
    dlg->accept();
  });
  freq.OnCommand(kRuleAdd);
  ASSERT_EQ(freq.List()->GetItemCount(), 1);
  EXPECT_EQ(freq.List()->GetCellText(0, 3), "00:15:00");

  tagFileMask masks[8] = {};
  CPGFilemask mask(masks, 8);
  Show(&mask, "filemask_page");
  // An empty mask array still shows one row, the "*" mask.
  ASSERT_EQ(mask.List()->GetItemCount(), 1);  // the catch-all mask
  EXPECT_EQ(mask.List()->GetCellText(0, 2), "*");

  tagAutoDelInfo dels[8] = {};
  CPGAutodel del(dels, 8);
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgAutodelMask*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->Condition().pattern->setText(QStringLiteral("*.log"));
    dlg->accept();
  });
  // Added before the page is shown; the pattern is expected in dels[0] without any SaveData call.
  del.OnCommand(kRuleAdd);
  Show(&del, "autodel_page");
  ASSERT_EQ(del.List()->GetItemCount(), 1);
  EXPECT_EQ(del.List()->GetCellText(0, 6), "*.log");
  EXPECT_STREQ(dels[0].pattern, "*.log");  // in place
}

}  // namespace
