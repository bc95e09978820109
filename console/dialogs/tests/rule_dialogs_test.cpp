/*
 * Exercises the rule and password dialogs offscreen without a server. Each test sets record
 * fields, calls ShowRecord, drives the controls as a user would, and checks what accept writes
 * back or why it refuses. Prompts, and dialogs run with exec, are answered through OnNextModal,
 * whose skip argument stops the waiting dialog itself from being taken as the prompt. SetUp loads
 * the English language file for every test, and each test saves a screenshot of its dialog.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <cstring>
#include <filesystem>

#include "concore/console_config.h"
#include "condialogs/access_dialogs.h"
#include "condialogs/mask_dialogs.h"
#include "condialogs/password_dialogs.h"
#include "condialogs/schedule_dialogs.h"
#include "conwidgets/flat_button.h"
#include "dialog_test_env.h"
#include "gui_env.h"
#include "temp_folder.h"

namespace {

class RuleDialogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadLanguage("qorrseng.lng")); }
};

// Fails the test if the modal window is not a message box; otherwise accepts the box.
void CloseMessage(QWidget* w) {
  auto* box = qobject_cast<QMessageBox*>(w);
  ASSERT_NE(box, nullptr);
  box->accept();
}

TEST_F(RuleDialogs, IPAccessAddressAndSessionLimit) {
  CDlgIPAccess dlg;
  ASSERT_TRUE(ParseDialogIPAddress("192.168.1.*", &dlg.record));
  dlg.record.allow = 1;
  dlg.record.sessionLimit = 5;
  // An out-of-range weekday of 9 shows as the first entry.
  dlg.record.weekday = 9;
  dlg.ShowRecord();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  SaveShot(&dlg, "ip_access_dialog");
  EXPECT_EQ(dlg.Address()->text(), QStringLiteral("192.168.1.*"));
  EXPECT_EQ(dlg.Weekday()->currentIndex(), 0);
  EXPECT_EQ(dlg.Radio(1)->text(), QStringLiteral("Access Alowed"));
  EXPECT_TRUE(dlg.SessionLimit()->isEnabled());
  // Choosing the first radio button disables the session limit; choosing the second enables it
  // again.
  dlg.Radio(0)->click();
  EXPECT_FALSE(dlg.SessionLimit()->isEnabled());
  dlg.Radio(1)->click();
  EXPECT_TRUE(dlg.SessionLimit()->isEnabled());
  dlg.SessionLimit()->setValue(0);
  QTest::keyClick(dlg.SessionLimit(), Qt::Key_Down);  // a step down at 0 does nothing
  EXPECT_EQ(dlg.SessionLimit()->value(), 0);

  // 257 is not a valid octet, so accept must refuse.
  dlg.Address()->setText(QStringLiteral("257.1.1.1"));
  // Focus moves away so the test can see accept return it to the address edit.
  dlg.Weekday()->setFocus();
  bool prompted = false;
  OnNextModal([&](QWidget* w) {
    prompted = static_cast<QMessageBox*>(w)->text() == QStringLiteral("IP Mask Error");
    CloseMessage(w);
  }, &dlg);
  dlg.accept();
  EXPECT_TRUE(prompted);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.focusWidget(), dlg.Address());
  EXPECT_EQ(dlg.record.low[0][0], '\0');

  // A range fills both ends; the high end's last octet is 9.
  dlg.Address()->setText(QStringLiteral("10.0.0.1-10.0.0.9"));
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_STREQ(dlg.record.high[3], "9");
  EXPECT_EQ(dlg.record.allow, 1);
}

TEST_F(RuleDialogs, NetcardTakesHexadecimalDigitsOnly) {
  CDlgNetcard dlg;
  dlg.ShowRecord();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  dlg.Card()->setText(QString());
  dlg.Card()->setCursorPosition(0);
  // Non-hex characters and the space are dropped, and letters come out upper case.
  QTest::keyClicks(dlg.Card(), QStringLiteral("0g1a2b 3c4d5"));
  EXPECT_EQ(dlg.Card()->text(), QStringLiteral("01A2B3C4D5"));
  dlg.Weekday()->setFocus();
  dlg.accept();  // ten digits: stays open, the card edit focused
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.focusWidget(), dlg.Card());
  // Two more digits make twelve, which accept packs into six bytes.
  QTest::keyClicks(dlg.Card(), QStringLiteral("e0"));
  SaveShot(&dlg, "netcard_dialog");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  const uint8_t expected[6] = {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE0};
  EXPECT_EQ(std::memcmp(dlg.record.card, expected, 6), 0);
}

TEST_F(RuleDialogs, SpeedAndPeriodPickers) {
  CDlgNetspeed speed;
  // The start is later than the end. The test expects the pickers to show the times in order,
  // 08:00 then 18:00, and accept to store them in that order.
  speed.record.start = 180000;
  speed.record.end = 80000;
  speed.ShowRecord();
  speed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&speed));
  SaveShot(&speed, "netspeed_dialog");
  EXPECT_EQ(speed.Start()->time(), QTime(8, 0, 0));
  EXPECT_EQ(speed.End()->time(), QTime(18, 0, 0));
  speed.accept();
  EXPECT_EQ(+speed.record.start, 80000u);
  EXPECT_EQ(+speed.record.end, 180000u);

  // Mode 0 disables the thread count and mode 1 enables it; both keep its value.
  for (uint32_t mode : {0u, 1u}) {
    CDlgFreq freq(mode);
    // 3661 seconds is 1 h 1 min 1 s, so the period picker shows 01:01:01.
    freq.record.interval = 3661;
    freq.record.threads = 20;
    freq.ShowRecord();
    freq.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&freq));
    if (mode) SaveShot(&freq, "freq_dialog");
    EXPECT_EQ(freq.Period()->time(), QTime(1, 1, 1));
    EXPECT_EQ(freq.Threads()->isEnabled(), mode != 0);
    EXPECT_EQ(freq.Threads()->value(), 20);
    freq.accept();
    EXPECT_EQ(+freq.record.interval, 3661u);
    EXPECT_EQ(+freq.record.threads, 20u);
  }
}

TEST_F(RuleDialogs, MaskControlsEnabledPerEntry) {
  CDlgFilemask dlg;
  dlg.ShowRecord();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  const FileConditionControls& c = dlg.Condition();
  // A fresh mask shows the pattern * and a first date of 1900-01-01.
  EXPECT_EQ(c.pattern->text(), QStringLiteral("*"));
  EXPECT_EQ(c.date1->date(), QDate(1900, 1, 1));
  // Each case sets the size and date kind indexes and lists which of the size, date and days
  // controls must be enabled.
  struct Case {
    int size, date;
    bool s1, s2, d1, d2, days;
  } cases[] = {
      {0, 0, false, false, false, false, false}, {1, 1, true, false, true, true, false},
      {2, 2, true, false, false, false, true},   {3, 3, true, true, false, false, true},
      {0, 4, false, false, true, false, true},   {0, 5, false, false, true, false, true},
  };
  for (const Case& k : cases) {
    c.sizeKind->setCurrentIndex(k.size);
    c.dateKind->setCurrentIndex(k.date);
    EXPECT_EQ(c.size1->isEnabled(), k.s1) << k.size;
    EXPECT_EQ(c.size2->isEnabled(), k.s2) << k.size;
    EXPECT_EQ(c.date1->isEnabled(), k.d1) << k.date;
    EXPECT_EQ(c.date2->isEnabled(), k.d2) << k.date;
    EXPECT_EQ(c.days->isEnabled(), k.days) << k.date;
  }
  // Size kind 3, with the bounds entered high first and then low.
  c.sizeKind->setCurrentIndex(3);
  c.size1->setValue(500);
  c.size2->setValue(100);
  c.pattern->setText(QStringLiteral("*.tmp"));
  dlg.MaskType()->setCurrentIndex(1);
  SaveShot(&dlg, "filemask_dialog");
  dlg.accept();
  // accept stores the smaller bound first.
  EXPECT_EQ(+dlg.record.size1, 100u);
  EXPECT_EQ(+dlg.record.size2, 500u);
  // Size kind 3 together with mask type 1 must set both the range bit and the exclude bit.
  EXPECT_EQ(dlg.record.flags & (QV_MASK_SIZE_RANGE | QV_MASK_EXCLUDE), QV_MASK_SIZE_RANGE | QV_MASK_EXCLUDE);
}

TEST_F(RuleDialogs, AutodelOpensOnItsEntriesInChinese) {
  // Switches to the Chinese file after SetUp loaded English.
  ASSERT_TRUE(LoadLanguage("qorrschs.lng"));
  CDlgAutodelMask dlg;
  dlg.record.flags = QV_DEL_REMOTE | QV_DEL_AFTER | QV_MASK_DATE_AFTER;
  dlg.record.days = 3;
  dlg.ShowRecord();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  SaveShot(&dlg, "autodel_dialog_zh");
  // These flags select index 1 in both the destination and method combos, and date kind 5.
  EXPECT_EQ(dlg.Destination()->currentIndex(), 1);
  EXPECT_EQ(dlg.Method()->currentIndex(), 1);
  EXPECT_EQ(dlg.Condition().dateKind->currentIndex(), 5);
  EXPECT_EQ(dlg.Destination()->currentText(), QString::fromUtf8("远程文件"));
  EXPECT_TRUE(dlg.Condition().days->isEnabled());
  dlg.accept();
  // accept writes the same flags back.
  EXPECT_EQ(dlg.record.flags, QV_DEL_REMOTE | QV_DEL_AFTER | QV_MASK_DATE_AFTER);
}

TEST_F(RuleDialogs, NewPasswordAsksAgainOnADifference) {
  CDlgNewPassword dlg;
  dlg.name = QStringLiteral("ftpuser");
  // Runs once exec shows the dialog and drives it from inside its event loop.
  OnNextModal([&](QWidget* w) {
    ASSERT_EQ(w, &dlg);
    SaveShot(&dlg, "new_password_dialog");
    EXPECT_TRUE(dlg.windowTitle().endsWith(QStringLiteral(" [ ftpuser ] ")));
    dlg.PasswordEdit()->setText(QStringLiteral("Secret1"));
    // The two entries differ only by case, so accept must reject the pair.
    dlg.ConfirmEdit()->setText(QStringLiteral("secret1"));
    dlg.PasswordEdit()->setFocus();
    QString caption;
    // Skips the dialog itself so that only the error box is taken.
    OnNextModal([&](QWidget* box) {
      caption = box->windowTitle();
      CloseMessage(box);
    }, &dlg);
    dlg.accept();
    EXPECT_EQ(caption, QStringLiteral("ERROR"));
    EXPECT_TRUE(dlg.isVisible());
    // After the error, the confirm edit has focus.
    EXPECT_EQ(dlg.focusWidget(), dlg.ConfirmEdit());
    dlg.ConfirmEdit()->setText(QStringLiteral("Secret1"));
    dlg.accept();
  });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_EQ(dlg.password, QStringLiteral("Secret1"));
}

TEST_F(RuleDialogs, RandomPasswordEnterDrawsAgainAndOkKeepsTheClasses) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "config");
  CConsoleConfig config(dir.Path());
  config.Load();
  // The length is set before the dialog reads the config.
  config.randLength = 32;
  CDlgRandPassword dlg(&config);
  OnNextModal([&](QWidget*) {
    SaveShot(&dlg, "random_password_dialog");
    const QString first = dlg.PasswordEdit()->text();
    EXPECT_EQ(first.size(), 32);
    // Pressing Enter in the length spin draws a new password instead of closing the dialog.
    QTest::keyClick(dlg.LengthSpin(), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.PasswordEdit()->text(), first);
    // Turns off classes 0x02 and 0x08; the test expects 0x05 to be saved afterwards.
    dlg.ClassBox(0x02)->setChecked(false);
    dlg.ClassBox(0x08)->setChecked(false);
    dlg.LengthSpin()->setValue(12);
    dlg.CreateButton()->click();
    EXPECT_EQ(dlg.PasswordEdit()->text().size(), 12);
    // Every character must come from the listed set.
    EXPECT_EQ(dlg.PasswordEdit()->text().toStdString().find_first_not_of("abcdefghjkmnpqrswxyz2345689"),
              std::string::npos);
    dlg.accept();
  });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  // A fresh config read from the same folder shows that accept saved the length and the classes.
  CConsoleConfig again(dir.Path());
  again.Load();
  EXPECT_EQ(again.randLength, 12u);
  EXPECT_EQ(again.randOptions, 0x05);
  CDlgRandPassword reopened(&again);
  EXPECT_FALSE(reopened.ClassBox(0x02)->isChecked());
  EXPECT_TRUE(reopened.ClassBox(0x04)->isChecked());
}

}  // namespace
