// The dialogs that talk to a daemon, offscreen, against a real qordaemon in a
// temporary install folder and the private MariaDB server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>

#include "concore/srv_connect.h"
#include "condialogs/remote_dir_dialog.h"
#include "condialogs/table_down_dialog.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/report_list.h"
#include "admin_session.h"
#include "daemon_install.h"
#include "dialog_test_env.h"
#include "gui_env.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

// Starts one daemon for the whole suite and logs a fresh admin connection in for each test.
class DialogsDaemonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new DaemonInstall(CONDLG_BIN_DIR);
    // If the daemon fails to start, suite set-up fails.
    ASSERT_TRUE(daemon_->Start());
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    // Loaded per test because another test may have switched the language.
    ASSERT_TRUE(LoadLanguage("qorrseng.lng"));
    LogonAdmin(&connection, daemon_->Port());
  }
  static DaemonInstall* daemon_;
  QuietOwner owner;
  CSrvConnect connection{&owner};
};
DaemonInstall* DialogsDaemonTest::daemon_ = nullptr;

TEST_F(DialogsDaemonTest, FolderTreeExpandsAndShowsThePath) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "srv/data/in");
  CDlgRemoteDir dlg(&connection, dir / "srv", 0);
  // OpenTree must succeed before the tree is used.
  ASSERT_TRUE(dlg.OpenTree());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  // The dialog opens with the starting folder as the current item.
  QTreeWidgetItem* srv = dlg.Tree()->currentItem();
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(srv->text(0), QStringLiteral("srv"));
  // The path label ends with a slash.
  EXPECT_EQ(dlg.PathLabel()->text(), QString::fromStdString(dir / "srv/"));
  ASSERT_EQ(srv->childCount(), 1);
  QTreeWidgetItem* data = srv->child(0);
  // Not listed yet, yet it shows its expand button.
  EXPECT_EQ(data->childCount(), 0);
  EXPECT_EQ(data->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  // Expanding the folder lists it, which adds its one child.
  data->setExpanded(true);
  ASSERT_EQ(data->childCount(), 1);
  dlg.Tree()->setCurrentItem(data->child(0));
  EXPECT_EQ(dlg.PathLabel()->text(), QString::fromStdString(dir / "srv/data/in/"));
  SaveShot(&dlg, "remote_dir_dialog");
  EXPECT_EQ(dlg.PathText(), dir / "srv/data/in/");
}

TEST_F(DialogsDaemonTest, TableDownloadColumnsMenuAndCancel) {
  const TestServer& server = TestServer::Get();
  // A fresh table: id is the primary key, name is NOT NULL, and memo may be null.
  server.Cli("DROP TABLE IF EXISTS c28dlg; CREATE TABLE c28dlg (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL,"
             " memo VARCHAR(80) NULL);");
  tagDBTableRule slot{};
  // One valid period, so the period list starts with a row.
  slot.period[0].end = 235959;
  slot.period[0].interval = 60;
  const tagDBTableRule before = slot;
  CDlgTableDown dlg;
  dlg.slot = &slot;
  dlg.connection = &connection;
  dlg.db = server.MysqlInfo();
  dlg.table = "c28dlg";
  dlg.ShowRecord();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  SaveShot(&dlg, "table_down_dialog");
  CReportListCtrl* cols = dlg.Columns();
  ASSERT_EQ(cols->GetItemCount(), 3);
  EXPECT_EQ(cols->GetCellText(0, 1), "Y");
  EXPECT_EQ(cols->GetCellText(0, 3), "Y");
  EXPECT_EQ(cols->GetCellText(0, 2), "int");
  // id and name start checked, and memo starts unchecked.
  EXPECT_TRUE(cols->GetCheck(0) && cols->GetCheck(1) && !cols->GetCheck(2));
  // name is drawn red, while memo keeps the default colour -1.
  EXPECT_EQ(cols->Rows().Row(1).cells[0].textColour, 0x0000FF);
  EXPECT_EQ(cols->Rows().Row(2).cells[0].textColour, -1);
  EXPECT_TRUE(dlg.Mode(0)->isChecked());
  // The menu checks every row.
  std::unique_ptr<QMenu> menu(dlg.BuildListMenu());
  QAction* all = FindMenuCommand(menu.get(), 33038);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->text(), QStringLiteral("Check All"));
  dlg.OnListCommand(33038);
  EXPECT_TRUE(cols->GetCheck(2));
  // Window edits, then Cancel: the slot stays as it was.
  dlg.Windows()->SetItemFlags(0, 2);
  OnNextModal([](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); }, &dlg);
  dlg.OnDeleteWindow();
  EXPECT_EQ(dlg.Windows()->GetItemCount(), 0);
  // Cancelling after the deletion: the edit lived only in the form.
  dlg.reject();
  EXPECT_EQ(std::memcmp(&slot, &before, sizeof slot), 0);
  // OK without changes stores the key entry of id alone.
  dlg.ShowRecord();
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_STREQ(slot.columns, ",id|");
  server.Cli("DROP TABLE c28dlg;");
}

}  // namespace
