// The account pages on screen (offscreen), driven as an operator would.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

#include "acctpages/fls_normal_page.h"
#include "gui_env.h"

namespace {

TEST(AcctPagesGui, FlsNormalQuotaFollowsTheTypeAndKeepsLockedBits) {
  tagAccountFLService record;
  std::memset(&record, 0, sizeof record);
  // The page must carry through every bit of this word that it does not show: the final check
  // expects the same word with only 0x0010, the write box, added.
  record.homepath.access = 0xABCD0000u | 0x1809 | 0x0020;
  // The path is stored as narrow bytes in the record's encoding, and the line edit is expected to
  // show them converted to Unicode.
  std::strcpy(record.homepath.path, "/srv/\xD6\xD0\xCE\xC4");
  CPGFlsNormal page;
  page.LoadAccount(record);
  page.resize(560, 380);
  page.show();
  // Control ids are the page's own. 1143 is the transfer type, and the zeroed record's type 0
  // shows as DOWNLOAD ONLY.
  auto* type = static_cast<QComboBox*>(page.Control(1143));
  EXPECT_EQ(type->currentText(), QStringLiteral("DOWNLOAD ONLY"));
  // While the type is download only, the quota spin box 1006 and control 1131 are disabled;
  // choosing index 1 enables the quota.
  EXPECT_FALSE(page.Control(1006)->isEnabled());
  EXPECT_FALSE(page.Control(1131)->isEnabled());
  EXPECT_EQ(static_cast<QLineEdit*>(page.Control(1083))->text(), QStringLiteral("/srv/中文"));
  SaveShot(&page, "flsnormal_download");
  type->setCurrentIndex(1);
  EXPECT_TRUE(page.Control(1006)->isEnabled());
  static_cast<QSpinBox*>(page.Control(1006))->setValue(25);
  // The locked boxes show their bits but do not change.
  auto* append = static_cast<QCheckBox*>(page.Control(1085));
  EXPECT_TRUE(append->isChecked());
  EXPECT_FALSE(append->isEnabled());
  static_cast<QCheckBox*>(page.Control(1097))->click();  // write
  // 250 characters are typed so the save has to cut the path: the record keeps 199 bytes.
  static_cast<QLineEdit*>(page.Control(1083))->setText(QString(250, QLatin1Char('p')));
  SaveShot(&page, "flsnormal_upload");
  // The save writes type 1, a quota of 25 and the access word with the write bit 0x0010 added to
  // the untouched bits.
  ASSERT_TRUE(page.SaveAccount(&record));
  EXPECT_EQ(uint32_t{record.type}, 1u);
  EXPECT_EQ(uint32_t{record.homepath.quotaMB}, 25u);
  EXPECT_EQ(uint32_t{record.homepath.access}, 0xABCD0000u | 0x1809 | 0x0020 | 0x0010);
  EXPECT_EQ(std::strlen(record.homepath.path), 199u);
}

}  // namespace

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "acctpages/dbs_replace_page.h"
#include "conwidgets/report_list.h"

namespace {

// Runs f on the next modal window of type W once it shows.
template <class W>
void OnModal(std::function<void(W*)> f) {
  // A zero timer runs the task from inside the modal loop that the caller opens next. qWaitFor
  // keeps processing events until the active modal widget is a W or its timeout passes, and f is
  // not called if none appears.
  QTimer::singleShot(0, [f] {
    W* w = nullptr;
    if (QTest::qWaitFor([&w] { return (w = dynamic_cast<W*>(QApplication::activeModalWidget())) != nullptr; }))
      f(w);
  });
}

TEST(AcctPagesGui, ReplacementsAddedThroughTheDialogAreSavedAsPairs) {
  auto record = std::make_unique<tagAccountDBService>();
  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->replace, "a|b|");
  CPGDbsReplace page(record.get());
  page.resize(560, 380);
  page.show();
  // The stored text is read as '|'-terminated texts taken in pairs, so "a|b|" gives one row.
  ASSERT_EQ(page.List()->GetItemCount(), 1);
  // An empty old text keeps the dialog open; a '|' is refused with a message; then a good pair.
  bool stayedOpen = false, stayedOpenOnBar = false;
  OnModal<CDlgTextReplace>([&](CDlgTextReplace* d) {
    d->NewEdit()->setText(QStringLiteral("x"));
    // With the old text still empty, accept must leave the dialog open.
    d->accept();
    stayedOpen = d->isVisible();
    d->OldEdit()->setText(QStringLiteral("中"));
    d->NewEdit()->setText(QStringLiteral("文|"));
    // The box about the '|' is modal too, so its answer is queued before the accept that raises
    // it.
    OnModal<QMessageBox>([](QMessageBox* box) { box->accept(); });
    d->accept();
    stayedOpenOnBar = d->isVisible();
    SaveShot(d, "dbsreplace_dialog");
    d->NewEdit()->setText(QStringLiteral("文"));
    d->accept();
  });
  page.OnAdd();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(stayedOpenOnBar);
  ASSERT_EQ(page.List()->GetItemCount(), 2);
  SaveShot(&page, "dbsreplace_page");
  page.SaveData();
  // The new pair is appended after the stored one, each text in the record's narrow encoding and
  // followed by '|'.
  EXPECT_STREQ(record->replace, "a|b|\xD6\xD0|\xCE\xC4|");
}

}  // namespace
