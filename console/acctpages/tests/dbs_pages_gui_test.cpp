// The database-service account pages and the table manager on screen
// (offscreen): enable rules, what a save stores, the table manager's two
// column modes by the daemon's protocol word, and its notice when an existing
// account is confirmed with no table checked.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acctpages/dbs_pages.h"
#include "acctpages/tablemgr_page.h"
#include "admin_session.h"
#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/report_list.h"
#include "gui_env.h"
#include "qvmemory/fields.h"

namespace {

// Returns a heap account record with every byte zero.
std::unique_ptr<tagAccountDBService> ZeroRecord() {
  auto r = std::make_unique<tagAccountDBService>();
  std::memset(r.get(), 0, sizeof *r);
  return r;
}

// When the control is not a W, this fails the current test but still returns null.
template <class W>
W* As(QWidget* w) {
  auto* typed = dynamic_cast<W*>(w);
  EXPECT_NE(typed, nullptr);
  return typed;
}

TEST(DbsPagesGui, NormalPageFollowsTypeAndSecurityAndStoresWhatItShows) {
  auto record = ZeroRecord();
  record->dbinfo.kind = 0;
  qvm::SetField(record->dbinfo.server, "sqlhost");
  qvm::SetField(record->dbinfo.user, "sa");
  record->dbinfo.flags = 0xE0;  // bits the page does not hold
  CDBSNormal page;
  page.LoadAccount(*record);
  page.resize(560, 420);
  page.show();
  // An empty owner with a server shows the usual schema, an empty mask name the default.
  EXPECT_EQ(As<QLineEdit>(page.Control(1162))->text(), QStringLiteral("dbo"));
  EXPECT_EQ(As<QLineEdit>(page.Control(1050))->text(), QStringLiteral("qordbmask"));
  const struct {
    int type, security;
    bool mask, ignore, enforce, logon;
  } cases[] = {{0, 1, true, true, false, true}, {1, 1, false, false, true, true}, {0, 0, true, true, false, false}};
  // Type 1 disables the mask controls and the ignore box and enables the enforce box; security 0
  // disables the logon fields.
  for (const auto& c : cases) {
    As<QComboBox>(page.Control(1163))->setCurrentIndex(c.type);
    As<QRadioButton>(page.Control(c.security == 0 ? 1240 : 1241))->click();
    for (int id : {1050, 1244, 1245}) EXPECT_EQ(page.Control(id)->isEnabled(), c.mask) << id << " type " << c.type;
    EXPECT_EQ(page.Control(1282)->isEnabled(), c.ignore) << c.type;
    EXPECT_EQ(page.Control(1271)->isEnabled(), c.enforce) << c.type;
    for (int id : {1158, 1159, 1242, 1243}) EXPECT_EQ(page.Control(id)->isEnabled(), c.logon) << id;
  }
  SaveShot(&page, "dbsnormal_windows_security");
  // Windows security and ODBC with every option: 0x03 and the option bits, nothing else.
  As<QCheckBox>(page.Control(1227))->setChecked(true);
  As<QCheckBox>(page.Control(1271))->setChecked(false);
  As<QCheckBox>(page.Control(1272))->setChecked(true);
  As<QCheckBox>(page.Control(1282))->setChecked(true);
  ASSERT_TRUE(page.SaveAccount(record.get()));
  // 0x03 | 0x04 | 0x08 | 0x10 is 0x1F; the loaded 0xE0 bits are not written back.
  EXPECT_EQ(+record->dbinfo.flags, 0x03 | 0x04 | 0x08 | 0x10);
  // The same save sets tableListFlag to 1.
  EXPECT_EQ(+record->tableListFlag, 1);
  EXPECT_STREQ(record->dbinfo.owner, "dbo");
  EXPECT_STREQ(record->dbinfo.stampColumn, "qordbmask");
  // Oracle shows the database user as the owner.
  qvm::SetField(record->dbinfo.owner, "");
  record->dbinfo.kind = 2;
  page.LoadAccount(*record);
  EXPECT_EQ(As<QLineEdit>(page.Control(1162))->text(), QStringLiteral("sa"));
  // A text without a form in the system's text (a private-use character GB18030
  // has none for) is refused with a box saying why; the record stays.
  As<QLineEdit>(page.Control(1157))->setText(QStringLiteral("db\uE78D"));
  const auto before = *record;
  QString said;
  // The task is queued before the save so that it runs inside the refusal box's modal loop; if no
  // box is up then, it does nothing.
  QTimer::singleShot(0, [&said] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      said = box->text();
      box->accept();
    }
  });
  EXPECT_FALSE(page.SaveAccount(record.get()));
  EXPECT_EQ(said, QStringLiteral("The text has characters that cannot be stored"));
  // The refused save changed no byte of the record.
  EXPECT_EQ(std::memcmp(&before, record.get(), sizeof before), 0);
}

TEST(DbsPagesGui, ExtcfgStoresClientIdOnlyWhileGathering) {
  auto record = ZeroRecord();
  // With this record, the gathering box shows checked and the spin box shows the client id 42.
  record->dbinfo.clientId = 42;
  record->dbinfo.codeMap = 2;
  qvm::SetField(record->gather, "g1");
  CDBSExtcfg page;
  page.LoadAccount(*record);
  page.resize(560, 420);
  page.show();
  EXPECT_TRUE(As<QCheckBox>(page.Control(1288))->isChecked());
  EXPECT_EQ(As<QSpinBox>(page.Control(1289))->value(), 42);
  EXPECT_EQ(As<QComboBox>(page.Control(1287))->currentIndex(), 2);
  SaveShot(&page, "dbsextcfg");
  // Unchecking the box makes the save write client id 0, while the gather name stays.
  As<QCheckBox>(page.Control(1288))->setChecked(false);
  ASSERT_TRUE(page.SaveAccount(record.get()));
  EXPECT_EQ(int64_t{record->dbinfo.clientId}, 0);
  EXPECT_STREQ(record->gather, "g1");
}

TEST(DbsPagesGui, ChineseTextsOnThePages) {
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", ACCTPAGES_LANGUAGE_DIR));
  auto record = ZeroRecord();
  CDBSNormal normal;
  normal.LoadAccount(*record);
  normal.resize(560, 420);
  normal.show();
  EXPECT_EQ(As<QComboBox>(normal.Control(1163))->itemText(1), QStringLiteral("上传帐号"));
  SaveShot(&normal, "dbsnormal_chs");
  CPGTablemgr tables(5, 0, &record->tables, &record->rules);
  tables.resize(560, 420);
  SaveShot(&tables, "tablemgr_chs");
  EXPECT_EQ(tables.RefreshButton()->text(), QStringLiteral("刷新(&R)"));
  // English is loaded back for the other tests.
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", ACCTPAGES_LANGUAGE_DIR));
}

// A daemon of an older or newer protocol word: it answers the console logon
// with that word and 3401 with the rows given, every other command with a
// zero word. No such daemon of this project runs, so the test stands in for it.
class WordDaemon {
 public:
  // Binding port 0 on loopback lets the system choose a free port, which is read back with
  // getsockname. The backlog of 1 matches the single connection that Serve accepts on its own
  // thread.
  WordDaemon(uint32_t protocol, std::vector<tagAccountTableRow> rows) : protocol_(protocol), rows_(std::move(rows)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting down the listening socket wakes an accept still waiting, and shutting down the peer
  // wakes a pending recv, so the join can return.
  ~WordDaemon() {
    ::shutdown(listen_, SHUT_RDWR);
    if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  // Only 3401 requests are counted; every other command reports 0.
  int Requests(uint32_t command) const { return command == 3401 ? tables_.load() : 0; }

 private:
  // Loops until all n bytes are in, and returns false on close or error.
  static bool ReadAll(int fd, void* p, size_t n) {
    for (char* c = static_cast<char*>(p); n;) {
      const ssize_t got = ::recv(fd, c, n, 0);
      if (got <= 0) return false;
      c += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    peer_ = ::accept(listen_, nullptr, nullptr);
    uint32_t head[4];
    while (peer_ >= 0 && ReadAll(peer_, head, sizeof head)) {
      // The body length is the fourth header word, or the third when that is zero; the body is
      // read and discarded.
      std::string body(head[3] ? head[3] : head[2], '\0');
      if (!ReadAll(peer_, body.data(), body.size())) break;
      std::string reply(4, '\0');
      // The 2041 reply is a logon reply with account 1, every rights bit set and the chosen
      // protocol word.
      if (head[1] == 2041) {
        tagConsoleLogonReply r{};
        r.accountId = 1;
        std::memset(r.rights, 0xFF, sizeof r.rights);
        r.protocol = protocol_;
        reply.assign(reinterpret_cast<const char*>(&r), sizeof r);
      } else if (head[1] == 3401) {
        ++tables_;
        // The 3401 reply is a zero word, the row count, then the raw rows.
        const uint32_t words[2] = {0, static_cast<uint32_t>(rows_.size())};
        reply.assign(reinterpret_cast<const char*>(words), sizeof words);
        reply.append(reinterpret_cast<const char*>(rows_.data()), rows_.size() * sizeof(tagAccountTableRow));
      }
      // Every reply gets a four-word header: 7, the request's command, the body size and 0. Other
      // commands get a body of one zero word.
      const uint32_t out[4] = {7, head[1], static_cast<uint32_t>(reply.size()), 0};
      reply.insert(0, reinterpret_cast<const char*>(out), sizeof out);
      // MSG_NOSIGNAL keeps a closed console from raising SIGPIPE, and a short send ends the loop.
      if (::send(peer_, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
    }
    if (peer_ >= 0) ::close(peer_);
  }
  uint32_t protocol_;
  std::vector<tagAccountTableRow> rows_;
  int listen_ = -1;
  int port_ = 0;
  // Atomic because the destructor reads it on the test's thread while Serve sets it.
  std::atomic<int> peer_{-1};
  std::atomic<int> tables_{0};
  std::thread thread_;
};

tagAccountTableRow Row(const char* name, uint8_t kind) {
  tagAccountTableRow r{};
  qvm::SetField(r.name, name);
  r.kind = kind;
  return r;
}

// Answers the next modal message box with OK and keeps its text.
QTimer* AnswerBox(QString* text) {
  // Polls every 10 ms. On finding a box it stops, schedules its own deletion, keeps the text and
  // answers OK. The caller holds the timer through a QPointer to tell whether it is already gone.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    timer->stop();
    timer->deleteLater();
    *text = box->text();
    box->accept();
  });
  timer->start();
  return timer;
}

TEST(DbsPagesGui, TableManagerRuleColumnsFollowTheProtocolWord) {
  const struct {
    uint32_t kind, protocol;
    int columns;
    const char* shot;
  } cases[] = {{5, 0x10001, 6, "tablemgr_rules"}, {5, 0x10000, 2, "tablemgr_two_columns"}, {6, 0x10003, 2, nullptr}};
  // Kind 5 on protocol 0x10001 shows six rule columns. Kind 5 on 0x10000, and kind 6 even on
  // 0x10003, show two columns and no rule button.
  for (const auto& c : cases) {
    WordDaemon daemon(c.protocol, {Row("t_a", 0), Row("v_b", 1), Row("T_A", 0)});
    QuietOwner owner;
    CSrvConnect connection(&owner);
    LogonAdmin(&connection, daemon.Port());
    auto record = ZeroRecord();
    qvm::SetField(record->tables[0], "t_a");
    // The rule is named T_A while the stored table is t_a. Below, the t_a row carries the rule and
    // the T_A row stays unchecked, so names match regardless of case.
    qvm::SetField(record->rules[0].name, "T_A");
    qvm::SetField(record->rules[0].alias, "alias_a");
    qvm::SetField(record->rules[0].columns, "id|name|,id|");
    // This period shows in column 5 as [80000-180000:600].
    record->rules[0].period[0] = {0, 80000, 180000, 600, 1};
    CDBSNormal normal;
    normal.LoadAccount(*record);
    CPGTablemgr page(c.kind, 0, &record->tables, &record->rules);
    page.SetConnection(&connection);
    page.SetSource(std::make_unique<CDBSTablesSource>(&normal));
    page.resize(600, 400);
    page.show();
    // The first showing lists the tables.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.List()->GetItemCount() == 3; })) << c.protocol;
    // The rows appeared through showing the page, not through OnRefresh, and exactly one 3401 must
    // have been sent.
    EXPECT_EQ(daemon.Requests(3401), 1);
    EXPECT_EQ(page.List()->GetColumnCount(), c.columns) << c.protocol;
    EXPECT_EQ(page.RuleMode(), c.columns == 6);
    EXPECT_EQ(page.RuleButton()->isVisibleTo(&page), c.columns == 6);
    // Reply order, images by kind, only the first of a name twice listed checked.
    EXPECT_EQ(page.List()->GetCellImage(1, 0), 1);
    EXPECT_TRUE(page.List()->GetCheck(0));
    EXPECT_FALSE(page.List()->GetCheck(2));
    if (c.columns == 6) {
      EXPECT_EQ(page.List()->GetCellText(0, 1), "alias_a");
      EXPECT_EQ(page.List()->GetCellText(0, 2), "id|name|");
      EXPECT_EQ(page.List()->GetCellText(0, 5), "[80000-180000:600]");
    }
    if (c.shot) SaveShot(&page, c.shot);
    // The view-only select leaves the table rows as they were.
    page.OnCommand(33027);
    // 33027 checks the view rows only.
    EXPECT_TRUE(page.List()->GetCheck(0) && page.List()->GetCheck(1) && !page.List()->GetCheck(2));
    std::unique_ptr<QMenu> menu = page.BuildMenu();
    ASSERT_NE(FindMenuCommand(menu.get(), 33028), nullptr);
    EXPECT_EQ(FindMenuCommand(menu.get(), 33028)->text(), QStringLiteral("Unselect all vie&w items"));
    // The save writes the checked rows in list order and clears the entry that follows them.
    ASSERT_EQ(page.SaveData(), 1);
    EXPECT_STREQ(record->tables[0], "t_a");
    EXPECT_STREQ(record->tables[1], "v_b");
    EXPECT_STREQ(record->tables[2], "");
  }
}

TEST(DbsPagesGui, ExistingAccountConfirmedWithNoTableCheckedIsTold) {
  const struct {
    uint32_t account;
    bool storedTables, told;
  } cases[] = {{9, true, true}, {0, true, false}, {9, false, false}};
  // The notice comes only for an existing account (nonzero id) that has stored tables; a new
  // account, or one with none stored, is saved without it.
  for (const auto& c : cases) {
    WordDaemon daemon(0x10003, {Row("t_a", 0), Row("v_b", 1)});
    QuietOwner owner;
    CSrvConnect connection(&owner);
    LogonAdmin(&connection, daemon.Port());
    auto record = ZeroRecord();
    if (c.storedTables) qvm::SetField(record->tables[0], "t_a");
    CDBSNormal normal;
    CPGTablemgr page(5, c.account, &record->tables, &record->rules);
    page.SetConnection(&connection);
    page.SetSource(std::make_unique<CDBSTablesSource>(&normal));
    page.OnRefresh();
    ASSERT_EQ(page.List()->GetItemCount(), 2);
    page.OnCommand(33024);
    QString told;
    QPointer<QTimer> answer = AnswerBox(&told);
    EXPECT_EQ(page.SaveData(), 1);  // the rest of the sheet is still sent
    if (answer) answer->stop(), answer->deleteLater();  // no box came: it must not answer a later one
    EXPECT_EQ(page.KeepsStoredTables(), c.told) << c.account;
    EXPECT_EQ(told.contains(QStringLiteral("keeps the account's stored tables")), c.told) << told.toStdString();
    // In every case the record's own list ends up empty; keeping the stored tables is left to the
    // daemon.
    EXPECT_STREQ(record->tables[0], "");
  }
}

TEST(DbsPagesGui, TableManagerWithoutAListingLeavesTheStoredList) {
  auto record = ZeroRecord();
  qvm::SetField(record->tables[0], "t_a");
  // Never listed (no connection): OK writes nothing.
  CPGTablemgr page(5, 9, &record->tables, &record->rules);
  // No connection is set, so nothing is listed and the page stays in two-column mode.
  page.OnRefresh();
  EXPECT_EQ(page.List()->GetColumnCount(), 2);
  EXPECT_FALSE(page.RuleButton()->isVisibleTo(&page));
  // With nothing listed, the save succeeds without touching the stored list and without a notice.
  EXPECT_EQ(page.SaveData(), 1);
  EXPECT_FALSE(page.KeepsStoredTables());
  EXPECT_STREQ(record->tables[0], "t_a");
}

}  // namespace
