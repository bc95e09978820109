// The client accounts' pages on screen (offscreen), driven as an operator would.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "acctpages/dbc_pages.h"
#include "acctpages/flc_pages.h"
#include "concore/lang_table.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/page_sheet.h"
#include "gui_env.h"

namespace {

// Each helper returns null when the control is of another type.
QLineEdit* LineEdit(QWidget* w) { return qobject_cast<QLineEdit*>(w); }
QComboBox* Combo(QWidget* w) { return qobject_cast<QComboBox*>(w); }
QCheckBox* Check(QWidget* w) { return qobject_cast<QCheckBox*>(w); }

TEST(ClientPagesGui, FileClientPagesShowAndStoreTheRecord) {
  // The English table supplies the combo and label texts that the checks below compare against.
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", ACCTPAGES_LANGUAGE_DIR));
  tagAccountFLTrans record;
  std::memset(&record, 0, sizeof record);
  std::strcpy(record.connection.name, "\xBE\xB5\xCF\xF1\xD2\xBB");  // 镜像一
  std::strcpy(record.connection.user, "peer");
  std::strcpy(record.homepath, "/data/\xD6\xD0\xCE\xC4");
  // The out-of-range endpoint 5 and mode 9 are shown through the combos and come back as 2 and 3
  // after a save.
  record.endpoint = 5;
  record.mode = 9;
  record.ftptype = 1;
  // 3725 seconds is 1 h 2 min 5 s, which the policy page's time edit shows as QTime(1, 2, 5).
  record.tolerance = 3725;
  // 7 is shown as Low speed and is stored back as 2.
  record.reserved = 7;
  CFLCAccount account(&record);
  CPGFLCPolicy policy(&record);
  account.resize(560, 380);
  policy.resize(560, 380);
  account.show();
  policy.show();

  EXPECT_EQ(LineEdit(account.Control(1074))->text(), QStringLiteral("镜像一"));
  EXPECT_EQ(Combo(account.Control(1138))->currentText(), QStringLiteral("FTP Client Connection Type"));
  EXPECT_EQ(Combo(account.Control(1137))->currentText(), QStringLiteral("DIFFERENT UPLOAD"));
  EXPECT_EQ(Combo(account.Control(1140))->currentText(), QStringLiteral("port mode"));
  // With no last transfer time in the record, the label shows the dashed placeholder.
  EXPECT_EQ(qobject_cast<QLabel*>(account.Control(1078))->text(), QStringLiteral("-------- --:--:--"));
  // An empty start path shows as "/", which is also what a save writes.
  EXPECT_EQ(LineEdit(policy.Control(1076))->text(), QStringLiteral("/"));
  EXPECT_EQ(qobject_cast<QTimeEdit*>(policy.Control(1225))->time(), QTime(1, 2, 5));
  EXPECT_EQ(Combo(policy.Control(1248))->currentText(), QStringLiteral("Low speed"));
  SaveShot(&account, "flcaccount");
  SaveShot(&policy, "flcpolicy");

  // An empty name or local folder: refused, the focus on the field, the record untouched.
  const tagAccountFLTrans before = record;
  // This byte copy shows that the refused saves wrote nothing at all, not even the disable box
  // checked in between.
  LineEdit(account.Control(1074))->clear();
  LineEdit(policy.Control(1083))->clear();
  Check(account.Control(1139))->setChecked(true);
  EXPECT_EQ(account.SaveData(), 0);
  EXPECT_EQ(account.focusWidget(), account.Control(1074));
  EXPECT_EQ(policy.SaveData(), 0);
  EXPECT_EQ(policy.focusWidget(), policy.Control(1083));
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);

  // (The browse button's remote folder dialog is driven against a daemon with the account sheets.)
  LineEdit(policy.Control(1083))->setText(QStringLiteral("/srv/中/"));
  LineEdit(account.Control(1074))->setText(QStringLiteral("镜像二"));
  // Both saves succeed once the name and local folder are filled; the disable box checked earlier
  // reaches the record only now.
  ASSERT_EQ(account.SaveData(), 1);
  ASSERT_EQ(policy.SaveData(), 1);
  EXPECT_STREQ(record.connection.name, "\xBE\xB5\xCF\xF1\xB6\xFE");
  EXPECT_EQ(record.disabled, 1);
  EXPECT_EQ(record.endpoint, 2);
  EXPECT_EQ(record.mode, 3);
  EXPECT_EQ(record.ftptype, 1);
  // The typed folder is stored in narrow bytes with its trailing '/' kept.
  EXPECT_STREQ(record.homepath, "/srv/\xD6\xD0/");
  EXPECT_STREQ(record.startpath, "/");
  // The tolerance was not touched, so it round-trips unchanged.
  EXPECT_EQ(uint32_t{record.tolerance}, 3725u);
  EXPECT_EQ(record.reserved, 2);

  // What the operator changes on the policy page is what is stored.
  Combo(policy.Control(1248))->setCurrentIndex(0);
  // Seven seconds on the time edit become a tolerance of 7, and index 0 of the speed combo becomes
  // reserved 0.
  qobject_cast<QTimeEdit*>(policy.Control(1225))->setTime(QTime(0, 0, 7));
  Check(policy.Control(1226))->setChecked(true);
  ASSERT_EQ(policy.SaveData(), 1);
  EXPECT_EQ(record.reserved, 0);
  EXPECT_EQ(uint32_t{record.tolerance}, 7u);
  EXPECT_EQ(record.timerule, 1);
}

class DbcSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test in this fixture runs with the Chinese texts; TearDown loads English back for the
    // tests that follow.
    ASSERT_TRUE(LangTable().Load("qorrschs.lng", ACCTPAGES_LANGUAGE_DIR));
    record_ = std::make_unique<tagAccountDBTrans>();
    std::memset(record_.get(), 0, sizeof *record_);
    std::strcpy(record_->srvconn.name, "\xCA\xFD\xBE\xDD\xD2\xBB");  // 数据一
    record_->alltables = 1;
    record_->batch = 3;
    record_->dbinfo.kind = QV_DBMS_MYSQL;
    record_->dbinfo.charset = 1;
    std::strcpy(record_->dbinfo.server, "127.0.0.1");
    std::strcpy(record_->dbinfo.user, "scott");
    std::strcpy(record_->dbinfo.stampColumn, "qvstamp");
    // The connection page is added first and the database page second, so SelectPage(0) and
    // SelectPage(1) address them in that order.
    sheet_ = std::make_unique<CPageSheetDlg>(nullptr, QStringLiteral("sheet"), QIcon(), 0, 580, 440);
    account_ = new CDBCAccount(record_.get());
    normal_ = new CDBCNormal(record_.get());
    sheet_->AddPage(QStringLiteral("帐户"), account_, QIcon(), 0);
    sheet_->AddPage(QStringLiteral("数据库"), normal_, QIcon(), 0);
    sheet_->show();
  }
  void TearDown() override { LangTable().Load("qorrseng.lng", ACCTPAGES_LANGUAGE_DIR); }

  // record_ is declared before sheet_, so the sheet and its pages, which hold pointers into the
  // record, are destroyed first.
  std::unique_ptr<tagAccountDBTrans> record_;
  std::unique_ptr<CPageSheetDlg> sheet_;
  CDBCAccount* account_;
  CDBCNormal* normal_;
};

TEST_F(DbcSheet, TheConnectionPageFollowsTheDirectionEachTimeItIsShown) {
  // Direction 0 with batch 3 shows download and low speed, and the all-tables box is enabled.
  EXPECT_EQ(Combo(account_->Control(1137))->currentText(), QStringLiteral("自动下载"));
  EXPECT_EQ(Combo(account_->Control(1248))->currentText(), QStringLiteral("低速"));
  EXPECT_TRUE(account_->Control(1216)->isEnabled());
  QTest::qWait(200);
  SaveShot(sheet_.get(), "dbcaccount_zh");
  struct Step {
    int direction;
    bool allTables, mask, enforce;
  } steps[] = {{1, false, true, false}, {0, true, false, true}, {1, false, true, false}};
  for (const Step& s : steps) {
    // The database page's enabled state is checked after each direction change, so the test leaves
    // it and selects it again on every step.
    sheet_->SelectPage(0);
    Combo(account_->Control(1137))->setCurrentIndex(s.direction);
    EXPECT_EQ(account_->Control(1216)->isEnabled(), s.allTables) << s.direction;
    // The box is unchecked while it is enabled. The last step switches to upload and disables it,
    // yet the save below still writes alltables 0.
    if (s.allTables) Check(account_->Control(1216))->setChecked(false);
    sheet_->SelectPage(1);
    EXPECT_EQ(normal_->Control(1050)->isEnabled(), s.mask) << s.direction;
    EXPECT_EQ(normal_->Control(1244)->isEnabled(), s.mask) << s.direction;
    EXPECT_EQ(normal_->Control(1271)->isEnabled(), s.enforce) << s.direction;
  }
  QTest::qWait(200);  // the page's slide-in
  SaveShot(sheet_.get(), "dbcnormal_zh");
  // Upload: the all-tables box is disabled but its value is still written.
  sheet_->accept();
  EXPECT_EQ(sheet_->result(), QDialog::Accepted);
  EXPECT_EQ(record_->direction, 1);
  EXPECT_EQ(record_->alltables, 0);
  // The stored batch of 3 comes back as 2, the value behind the low-speed item the page showed.
  EXPECT_EQ(record_->batch, 2);
}

TEST_F(DbcSheet, ConnectionRulesFollowTheControls) {
  sheet_->SelectPage(1);
  struct Step {
    int dbms;
    bool odbc;
    int security;
    bool charset, database, logon;
  } steps[] = {
      {QV_DBMS_MYSQL, false, 1, true, true, true},
      {QV_DBMS_MSSQL, true, 0, false, false, false},
      {QV_DBMS_ORACLE, false, 1, false, true, true},
      {QV_DBMS_MYSQL, true, 1, true, false, true},
  };
  for (const Step& s : steps) {
    // The DBMS constants are used directly as combo indexes here.
    Combo(normal_->Control(1155))->setCurrentIndex(s.dbms);
    Check(normal_->Control(1227))->setChecked(s.odbc);
    // 1240 selects security 0 and 1241 selects security 1.
    qobject_cast<QRadioButton*>(normal_->Control(s.security == 0 ? 1240 : 1241))->click();
    // Per the steps, the charset is enabled only for MySQL, the database fields only without ODBC,
    // and the logon fields only under security 1.
    EXPECT_EQ(normal_->Control(1000)->isEnabled(), s.charset) << s.dbms;
    EXPECT_EQ(normal_->Control(1157)->isEnabled(), s.database) << s.odbc;
    EXPECT_EQ(normal_->Control(1270)->isEnabled(), s.database) << s.odbc;
    for (int id : {1158, 1159, 1242, 1243}) EXPECT_EQ(normal_->Control(id)->isEnabled(), s.logon) << id;
  }
  // What the table manager asks for: the connection as entered, its stamp column kept.
  LineEdit(normal_->Control(1050))->setText(QStringLiteral("typed"));
  // The mask typed into 1050 must not reach stampColumn: GetConnInfo keeps the caller's "ts".
  tagDBConnInfo info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.stampColumn, "ts");
  ASSERT_TRUE(normal_->GetConnInfo(&info));
  EXPECT_EQ(info.kind, QV_DBMS_MYSQL);
  // The last step left MySQL with ODBC, so the flags hold only kOdbc.
  EXPECT_EQ(info.flags, CDBCNormalForm::kOdbc);
  EXPECT_EQ(int32_t{info.charset}, 1);
  EXPECT_STREQ(info.server, "127.0.0.1");
  EXPECT_STREQ(info.owner, "scott");
  EXPECT_STREQ(info.stampColumn, "ts");
}

TEST_F(DbcSheet, ARefusedPageKeepsTheSheetOpenOnIt) {
  LineEdit(account_->Control(1074))->clear();
  sheet_->SelectPage(1);
  // Accept is pressed while the database page is current, and the account page refuses its empty
  // name.
  sheet_->accept();
  EXPECT_NE(sheet_->result(), QDialog::Accepted);
  // The sheet returns to the refusing page, stays open and puts the focus on the empty field, and
  // the record keeps its name.
  EXPECT_EQ(sheet_->CurrentIndex(), 0);
  EXPECT_TRUE(sheet_->isVisible());
  EXPECT_EQ(account_->focusWidget(), account_->Control(1074));
  EXPECT_STREQ(record_->srvconn.name, "\xCA\xFD\xBE\xDD\xD2\xBB");
}

}  // namespace
