// The database-service account pages against a real qordaemon in a temporary
// install folder and the private MariaDB server: the table manager lists a
// table and a view through 3401, a rule made through the table download
// dialog (3554) gives the table its alias, and the independent client
// (dbs_table_list.py over qvwire.py) logs on with 3521 and reads 3522.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "acctpages/dbc_pages.h"
#include "acctpages/dbc_tables_source.h"
#include "acctpages/dbs_pages.h"
#include "acctpages/tablemgr_page.h"
#include "admin_session.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "condialogs/table_down_dialog.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/report_list.h"
#include "daemon_install.h"
#include "dialog_test_env.h"
#include "gui_env.h"
#include "qvdbclt/db_account.h"
#include "qvmemory/fields.h"
#include "test_server.h"

namespace {

// The independent client's view of an account: {"logon": n, "flag": n, "tables": [...]} as one line.
std::string ClientTables(int port, const char* user, const char* password) {
  // Runs the script with the daemon's port and the credentials. stderr is merged into stdout so
  // that a failing client's message ends up in the compared string.
  const std::string command = std::string("/usr/bin/python3 " ACCTPAGES_PYTHON_DIR "dbs_table_list.py ") +
                              std::to_string(port) + " " + user + " " + password + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  // Output is read until its end; a failed popen leaves the result empty.
  std::string out;
  char buf[512];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// Searches column 0 for an exact match row by row and returns -1 when no row has that name.
int RowOf(const CReportListCtrl* list, const std::string& name) {
  for (int row = 0; row < list->GetItemCount(); ++row)
    if (list->GetCellText(row, 0) == name) return row;
  return -1;
}

class DbsPagesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts its own daemon in a temporary install and logs on as admin before the
    // database is prepared.
    ASSERT_TRUE(LoadLanguage("qorrseng.lng"));
    ASSERT_TRUE(daemon.Start());
    LogonAdmin(&connection, daemon.Port());
    // The drops come first so that objects left by an aborted run do not make the CREATEs fail.
    server.Cli("DROP VIEW IF EXISTS v1; DROP TABLE IF EXISTS t1;"
               " CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, memo VARCHAR(80) NULL);"
               " CREATE VIEW v1 AS SELECT id, name FROM t1;");
  }
  void TearDown() override { server.Cli("DROP VIEW IF EXISTS v1; DROP TABLE IF EXISTS t1;"); }

  // The pages of a sheet over the record, on the admin's connection.
  struct Sheet {
    // normal is declared before tables, so the table manager, whose source points at normal, is
    // destroyed first.
    CDBSNormal normal;
    CDBSExtcfg extcfg;
    std::unique_ptr<CPGTablemgr> tables;
  };
  std::unique_ptr<Sheet> OpenSheet(tagAccountDBService* record) {
    auto sheet = std::make_unique<Sheet>();
    sheet->normal.LoadAccount(*record);
    sheet->extcfg.LoadAccount(*record);
    sheet->tables = std::make_unique<CPGTablemgr>(5, record->id, &record->tables, &record->rules);
    sheet->tables->SetConnection(&connection);
    // The source takes the connection from the normal page, so what is typed there decides what is
    // listed.
    sheet->tables->SetSource(std::make_unique<CDBSTablesSource>(&sheet->normal));
    return sheet;
  }

  std::unique_ptr<tagAccountDBService> Fetch(uint32_t id) {
    // The record starts 4 bytes into the reply. A short reply fails the expectation and returns a
    // zero record, since make_unique value-initialises it.
    const ReplyView got = connection.GetDbsUser(id);
    EXPECT_TRUE(got.Has(4, sizeof(tagAccountDBService)));
    auto r = std::make_unique<tagAccountDBService>();
    if (got.Has(4, sizeof *r)) std::memcpy(r.get(), got.data + 4, sizeof *r);
    return r;
  }

  uint32_t IdOf(const std::string& name) {
    // Names are compared exactly, and 0 is returned when no row matches.
    for (const tagUserList& row : ReadUserList(connection.GetUserList(5, 0)))
      if (name == row.account) return row.id;
    return 0;
  }

  const TestServer& server = TestServer::Get();
  DaemonInstall daemon{ACCTPAGES_BIN_DIR};
  QuietOwner owner;
  // connection is declared after owner, whose address it keeps, so it is destroyed first.
  CSrvConnect connection{&owner};
};

TEST_F(DbsPagesE2E, TablesListedAndRuledOnThePagesReachTheClient) {
  auto record = std::make_unique<tagAccountDBService>();
  std::memset(record.get(), 0, sizeof *record);
  qvm::SetField(record->name, "dbs37");
  qvm::SetField(record->password, "pw37");
  record->expiry = 99991231;
  record->cardPolicy = 1;
  auto sheet = OpenSheet(record.get());
  // The connection typed on the normal page, as an operator enters it.
  const tagDBConnInfo db = server.MysqlInfo();
  // The DBMS combo, then the server, database, user and password taken from the test server's
  // MariaDB info.
  static_cast<QComboBox*>(sheet->normal.Control(1155))->setCurrentIndex(1);
  static_cast<QLineEdit*>(sheet->normal.Control(1156))->setText(QString::fromStdString(db.server));
  static_cast<QLineEdit*>(sheet->normal.Control(1157))->setText(QString::fromStdString(db.database));
  static_cast<QLineEdit*>(sheet->normal.Control(1158))->setText(QString::fromStdString(db.user));
  static_cast<QLineEdit*>(sheet->normal.Control(1159))->setText(QString::fromStdString(db.password));

  CPGTablemgr& page = *sheet->tables;
  page.resize(640, 400);
  // The listing is requested from the daemon (3401) with the connection just typed.
  page.OnRefresh();
  ASSERT_FALSE(page.Form().failed);
  EXPECT_TRUE(page.RuleMode());
  CReportListCtrl* list = page.List();
  const int t1 = RowOf(list, "t1"), v1 = RowOf(list, "v1");
  ASSERT_GE(t1, 0);
  ASSERT_GE(v1, 0);
  // MariaDB's catalog listing does not tell views from tables: both come as kind 0.
  EXPECT_EQ(list->GetItemData(t1), 0u);
  // Both rows are checked, so both end up in the stored table list.
  list->SetCheck(t1, true);
  list->SetCheck(v1, true);

  // The rule of t1: its alias and a chosen field list, on the columns 3554 reports.
  list->SetItemFlags(t1, 2 | 32);
  int columnRows = -1;
  // OnRule opens the table download dialog modally, and this runs inside it.
  OnNextModal([&](QWidget* w) {
    auto* dlg = dynamic_cast<CDlgTableDown*>(w);
    ASSERT_NE(dlg, nullptr);
    columnRows = dlg->Columns()->GetItemCount();
    dlg->MappedName()->setText(QStringLiteral("t1_alias"));
    dlg->Mode(1)->setChecked(true);
    dlg->Columns()->SetCheck(RowOf(dlg->Columns(), "memo"), false);
    // A refusal shows a box and keeps the dialog: both are closed so the test ends.
    QPointer<QTimer> box = OnNextModal([](QWidget* w) { w->close(); }, dlg);
    // A refused accept shows a box inside the dialog, which the timer closes; the dialog is then
    // rejected so that OnRule returns. An accepted dialog leaves the timer unused, so it is
    // deleted before it can close a later window.
    dlg->accept();
    if (box) box->deleteLater();
    if (dlg->isVisible()) dlg->reject();
  });
  page.OnRule();
  // 3554 reported three columns: id, name and memo.
  EXPECT_EQ(columnRows, 3);
  EXPECT_STREQ(record->rules[0].name, "t1");
  EXPECT_STREQ(record->rules[0].alias, "t1_alias");
  // memo, unchecked in the dialog, is missing from the field list before the comma.
  EXPECT_STREQ(record->rules[0].columns, "id|name|,id|");
  // The list row shows the alias and the field-list part in columns 1 and 2.
  EXPECT_EQ(list->GetCellText(t1, 1), "t1_alias");
  EXPECT_EQ(list->GetCellText(t1, 2), "id|name|");
  page.show();
  SaveShot(&page, "tablemgr_e2e_rules");

  // The sheet's OK: every page stores, then the set command.
  ASSERT_EQ(page.SaveData(), 1);
  ASSERT_TRUE(sheet->normal.SaveAccount(record.get()));
  ASSERT_TRUE(sheet->extcfg.SaveAccount(record.get()));
  // Id 0 is passed for a new account and 0 back means the daemon took it; the new id is then found
  // by name.
  ASSERT_EQ(connection.SetDbsUser(0, *record), 0u);
  const uint32_t id = IdOf("dbs37");
  ASSERT_NE(id, 0u);
  // The rule read back from the daemon matches what the page wrote.
  auto stored = Fetch(id);
  EXPECT_STREQ(stored->rules[0].columns, "id|name|,id|");
  EXPECT_STREQ(stored->rules[0].alias, "t1_alias");

  // The client sees t1 under its alias and v1 under its own name, in that order, with logon 0.
  EXPECT_EQ(ClientTables(daemon.Port(), "dbs37", "pw37"), "{\"logon\": 0, \"flag\": 1, \"tables\": [\"t1_alias\", \"v1\"]}\n");
}

TEST_F(DbsPagesE2E, ConfirmedWithNoTableCheckedTheDaemonKeepsTheStoredTables) {
  auto record = std::make_unique<tagAccountDBService>();
  std::memset(record.get(), 0, sizeof *record);
  qvm::SetField(record->name, "dbs38");
  qvm::SetField(record->password, "pw38");
  record->expiry = 99991231;
  record->cardPolicy = 1;
  record->dbinfo = server.MysqlInfo();
  qvm::SetField(record->tables[0], "t1");
  qvm::SetField(record->tables[1], "v1");
  {
    // The record passes through a load and save of the normal page before the account is created.
    // The block destroys that page before the sheet opens.
    CDBSNormal normal;
    normal.LoadAccount(*record);
    ASSERT_TRUE(normal.SaveAccount(record.get()));
  }
  ASSERT_EQ(connection.SetDbsUser(0, *record), 0u);
  const uint32_t id = IdOf("dbs38");
  ASSERT_NE(id, 0u);

  auto fetched = Fetch(id);
  auto sheet = OpenSheet(fetched.get());
  sheet->tables->OnRefresh();
  ASSERT_TRUE(sheet->tables->List()->GetCheck(RowOf(sheet->tables->List(), "t1")));
  sheet->tables->OnCommand(33024);  // unselect all
  QString told;
  // SaveData shows a message box because the account exists and no table is checked; its text is
  // kept and it is answered with OK.
  OnNextModal([&](QWidget* w) {
    auto* box = dynamic_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    told = box->text();
    box->accept();
  });
  // The save still succeeds, and the page reports that the daemon keeps the stored tables.
  ASSERT_EQ(sheet->tables->SaveData(), 1);
  EXPECT_TRUE(sheet->tables->KeepsStoredTables());
  EXPECT_FALSE(told.isEmpty());
  ASSERT_TRUE(sheet->normal.SaveAccount(fetched.get()));
  // This time the account's id is passed, so the existing account is updated.
  ASSERT_EQ(connection.SetDbsUser(id, *fetched), 0u);
  // What the page said: the stored list stands on the daemon.
  EXPECT_EQ(ClientTables(daemon.Port(), "dbs38", "pw38"), "{\"logon\": 0, \"flag\": 1, \"tables\": [\"t1\", \"v1\"]}\n");
}

TEST_F(DbsPagesE2E, ClientAccountListsThePeersTablesWhenItDownloads) {
  // Daemon B serves an account whose list names t1 under an alias, and v1.
  DaemonInstall peer{ACCTPAGES_BIN_DIR};
  // A second daemon on its own port is the peer that the client account connects to.
  ASSERT_TRUE(peer.Start());
  CSrvConnect peerAdmin{&owner};
  LogonAdmin(&peerAdmin, peer.Port());
  auto service = std::make_unique<tagAccountDBService>();
  std::memset(service.get(), 0, sizeof *service);
  qvm::SetField(service->name, "peer37");
  qvm::SetField(service->password, "pw37");
  service->expiry = 99991231;
  service->cardPolicy = 1;
  service->dbinfo = server.MysqlInfo();
  qvm::SetField(service->tables[0], "t1");
  qvm::SetField(service->tables[1], "v1");
  qvm::SetField(service->rules[0].name, "t1");
  qvm::SetField(service->rules[0].alias, "t1_b");
  // The peer account lists t1 and v1 and renames t1 to t1_b through its rule.
  ASSERT_EQ(peerAdmin.SetDbsUser(0, *service), 0u);

  const tagDBConnInfo db = server.MysqlInfo();
  const struct {
    int direction;
    bool peersList;  // remote 1: B's 3522 names; remote 0: the local database's catalog
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    auto record = std::make_unique<tagAccountDBTrans>();
    std::memset(record.get(), 0, sizeof *record);
    // The record and pages are new for each case, so nothing carries over from the other
    // direction.
    CDBCAccount account(record.get());
    CDBCNormal normal(record.get());
    // The normal page is linked to the account page before anything is listed.
    normal.SetAccountPage(&account);
    CPGNetcfg netcfg(&record->srvconn, false);
    static_cast<QLineEdit*>(account.Control(1074))->setText(QStringLiteral("c37"));
    static_cast<QLineEdit*>(account.Control(1073))->setText(QStringLiteral("peer37"));
    static_cast<QLineEdit*>(account.Control(1075))->setText(QStringLiteral("pw37"));
    static_cast<QComboBox*>(account.Control(1137))->setCurrentIndex(c.direction);
    // Transport 0 with the peer's loopback address and port.
    netcfg.Transport(0)->setChecked(true);
    netcfg.Address(0)->setText(QStringLiteral("127.0.0.1:%1").arg(peer.Port()));
    static_cast<QComboBox*>(normal.Control(1155))->setCurrentIndex(1);
    static_cast<QLineEdit*>(normal.Control(1156))->setText(QString::fromStdString(db.server));
    static_cast<QLineEdit*>(normal.Control(1157))->setText(QString::fromStdString(db.database));
    static_cast<QLineEdit*>(normal.Control(1158))->setText(QString::fromStdString(db.user));
    static_cast<QLineEdit*>(normal.Control(1159))->setText(QString::fromStdString(db.password));
    // No rule array is given, so the page lists with two columns and rule mode off.
    CPGTablemgr page(6, 0, &record->tablelist, nullptr);
    page.SetConnection(&connection);
    page.SetSource(std::make_unique<CDBCTablesSource>(record.get(), &account, &normal, &netcfg));
    page.resize(560, 360);
    // For direction 0 the listing is the peer's 3522 names for the account; for direction 1 it is
    // the local database's catalog.
    page.OnRefresh();
    ASSERT_FALSE(page.Form().failed) << c.direction;
    EXPECT_FALSE(page.RuleMode());
    EXPECT_EQ(page.List()->GetColumnCount(), 2);
    // The pages stored what they hold before the request.
    EXPECT_STREQ(record->srvconn.user, "peer37");
    // Unary + promotes the port field to int for the comparison.
    EXPECT_EQ(+record->srvconn.port, peer.Port());
    std::vector<std::string> names;
    for (int row = 0; row < page.List()->GetItemCount(); ++row) names.push_back(page.List()->GetCellText(row, 0));
    if (c.peersList) {
      EXPECT_EQ(names, (std::vector<std::string>{"t1_b", "v1"}));
      page.show();
      SaveShot(&page, "tablemgr_client_download");
    } else {
      EXPECT_GE(RowOf(page.List(), "t1"), 0);
      EXPECT_GE(RowOf(page.List(), "v1"), 0);
      EXPECT_LT(RowOf(page.List(), "t1_b"), 0);
    }
    // After command 33023 and a save, the first stored entry is the first listed name, or empty
    // when nothing was listed.
    page.OnCommand(33023);
    ASSERT_EQ(page.SaveData(), 1);
    EXPECT_STREQ(record->tablelist[0], names.empty() ? "" : names[0].c_str());
  }
}

}  // namespace
