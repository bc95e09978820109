// Daemon, system-user, list, log and status commands, spoken by a console
// over TCP through the command table.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "handlers_test_env.h"
#include "qvftpsrv/ftp_records.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/online.h"
#include "qvplus/trans_stats.h"

namespace {

using AccountSet = tagAccountMessage;
using SettingsSet = tagSettingsMessage;
using KindDomainId = tagKindAccountRequest;
using KindDomain = tagKindRequest;
using LogRead = tagLogReadRequest;
using OnlineRead = tagOnlineListRequest;

uint32_t Word(const std::string& data, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= data.size()) std::memcpy(&v, data.data() + offset, 4);
  return v;
}

tagSysAccount NewAccount(const char* name, const char* password, uint32_t daemonRights, uint32_t ftpRights) {
  tagSysAccount a{};
  qvm::SetField(a.name, name);
  qvm::SetField(a.password, password);
  qvm::SetField(a.user, name);
  a.expiry = 99991231;
  a.cardPolicy = 1;
  QVDSetRights(a.rights, QVD_RIGHTS_DAEMON, daemonRights);
  QVDSetRights(a.rights, QVD_RIGHTS_FTP, ftpRights);
  return a;
}

// Rows of a 2031 reply for kind 0: id by name.
uint32_t ListedId(Console& c, const char* name) {
  auto reply = c.Call(2031, KindDomain{0, 0});
  if (!reply) return 0;
  const uint32_t n = Word(*reply, 0);
  EXPECT_EQ(reply->size(), 4 + n * sizeof(tagUserList));
  for (uint32_t i = 0; i < n; ++i) {
    tagUserList row;
    std::memcpy(&row, reply->data() + 4 + i * sizeof row, sizeof row);
    if (qvm::GetField(row.account) == name) return row.id;
  }
  return 0;
}

using SystemCommands = DaemonTest;

TEST_F(SystemCommands, SystemUsersAreAddedRenamedAndDeletedWithTheirFiles) {
  auto admin = Admin();
  AccountSet add{0, NewAccount("ops", "pw1", QVD_DAEMON_STATUS, 0)};
  auto reply = admin->Call(3005, add);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 8u);
  EXPECT_EQ(Word(*reply, 0), 0u);
  EXPECT_EQ(Word(*reply, 4), 0u);  // the id as sent
  const uint32_t id = ListedId(*admin, "ops");
  ASSERT_NE(id, 0u);
  sys_->OnMinute();
  EXPECT_TRUE(Exists("config/system/ops.ini"));

  // Read back whole, then renamed: the old file goes, the new one comes.
  auto got = admin->Call(3004, id);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1879u);
  EXPECT_EQ(Word(*got, 0), id);
  tagSysAccount record;
  std::memcpy(&record, got->data() + 4, sizeof record);
  EXPECT_EQ(qvm::GetField(record.name), "ops");
  qvm::SetField(record.name, "operator");
  EXPECT_EQ(admin->Code(3005, AccountSet{id, record}), 0u);
  sys_->OnMinute();
  EXPECT_FALSE(Exists("config/system/ops.ini"));
  EXPECT_TRUE(Exists("config/system/operator.ini"));
  EXPECT_EQ(ListedId(*admin, "operator"), id);

  // Another account may not take the name in other letter case.
  EXPECT_EQ(admin->Code(3005, AccountSet{0, NewAccount("OPERATOR", "x", 0, 0)}), 201u);

  // The renamed account logs on with its password; after 3022 with the new one.
  Console renamed(port_);
  EXPECT_EQ(renamed.Logon("operator", "pw1").result, 0u);
  struct {
    uint32_t kind, domain, id;
    char password[64];
  } setPassword{0, 0, id, "pw2"};
  EXPECT_EQ(admin->Code(3022, setPassword), 0u);
  // Kinds without passwords of their own answer 0 and change nothing.
  setPassword.kind = 4;
  EXPECT_EQ(admin->Code(3022, setPassword), 0u);
  setPassword.kind = 0;
  Console later(port_);
  EXPECT_EQ(later.Logon("operator", "pw1").result, 203u);
  EXPECT_EQ(later.Logon("operator", "pw2").result, 0u);

  // Deleted: gone from the list and from the disk.
  EXPECT_EQ(admin->Code(3024, KindDomainId{0, 0, id}), 0u);
  EXPECT_EQ(admin->Code(3024, KindDomainId{0, 0, id}), 202u);
  EXPECT_EQ(ListedId(*admin, "operator"), 0u);
  sys_->OnMinute();
  EXPECT_FALSE(Exists("config/system/operator.ini"));
  EXPECT_EQ(admin->Code(3024, KindDomainId{9, 0, 1}), 103u);
}

TEST_F(SystemCommands, SystemUserNamesThatCannotBeFileNamesAreRefused) {
  auto admin = Admin();
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:d", "tab\there", "../../etc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(admin->Code(3005, AccountSet{0, NewAccount(name, "x", 0, 0)}), 209u);
  }
  sys_->OnMinute();
  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(Path("config/system"))) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"admin.ini"});
}

TEST_F(SystemCommands, SettingsAreReadAndWritten) {
  auto admin = Admin();
  auto got = admin->Call(3002, uint32_t{77});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 157u);
  EXPECT_EQ(Word(*got, 0), 77u);
  SettingsSet set{0, {}};
  std::memcpy(&set.settings, got->data() + 4, sizeof set.settings);
  const tagSysSetting before = set.settings;
  set.settings.updateTime = 43000;
  set.settings.logKeep = 9;
  EXPECT_EQ(admin->Code(3003, set), 0u);
  EXPECT_FALSE(sys_->restartMark.load());  // only the schedule moved
  got = admin->Call(3002, uint32_t{0});
  ASSERT_TRUE(got);
  tagSysSetting after;
  std::memcpy(&after, got->data() + 4, sizeof after);
  EXPECT_EQ(+after.updateTime, 43000u);
  EXPECT_EQ(+after.logKeep, 9u);
  EXPECT_EQ(+after.port, +before.port);
  EXPECT_EQ(qvm::GetField(after.pipe), qvm::GetField(before.pipe));

  // A record cut short would turn the listeners off: refused, nothing changes.
  EXPECT_EQ(admin->Code(3003, uint32_t{0}), 103u);
  EXPECT_EQ(+sys_->GetSettings().access, +before.access);
  EXPECT_EQ(+sys_->GetSettings().updateTime, 43000u);
  // Neither listener would leave the daemon out of every console's reach once
  // it restarts: refused, nothing changes.
  SettingsSet off{0, sys_->GetSettings()};
  off.settings.access &= ~(QVD_ACCESS_TCP | QVD_ACCESS_PIPE);
  off.settings.logKeep = 77;
  EXPECT_EQ(admin->Code(3003, off), 209u);
  EXPECT_EQ(+sys_->GetSettings().access, +before.access);
  EXPECT_EQ(+sys_->GetSettings().logKeep, 9u);
  // One of them is enough.
  off.settings.access |= QVD_ACCESS_PIPE;
  EXPECT_EQ(admin->Code(3003, off), 0u);
  EXPECT_EQ(+sys_->GetSettings().logKeep, 77u);
}

TEST_F(SystemCommands, AConsoleWithoutTheSettingsRightCannotChangeSettings) {
  auto admin = Admin();
  ASSERT_EQ(admin->Code(3005, AccountSet{0, NewAccount("viewer", "v", QVD_DAEMON_STATUS | QVD_DAEMON_LOG, 0)}), 0u);
  auto viewer = LoggedOn("viewer", "v");
  SettingsSet set{0, sys_->GetSettings()};
  set.settings.updateTime = 11111;
  EXPECT_EQ(viewer->Code(3003, set), 209u);
  EXPECT_NE(+sys_->GetSettings().updateTime, 11111u);
  // Nor may it manage system users.
  EXPECT_EQ(viewer->Code(3005, AccountSet{0, NewAccount("sneaky", "s", 0xFFFFFFFF, 0xFFFFFFFF)}), 209u);
  EXPECT_EQ(ListedId(*admin, "sneaky"), 0u);
  EXPECT_EQ(viewer->Code(3024, KindDomainId{0, 0, ListedId(*admin, "admin")}), 209u);
  // Reading an account has no result code: the id comes back with an empty
  // record, as for an unknown account, and the console stays connected.
  tagAccountMessage none{1, {}};
  EXPECT_EQ(viewer->Call(3004, uint32_t{1}), std::string(reinterpret_cast<const char*>(&none), sizeof none));
  // The settings have no empty form to answer with: the connection closes.
  EXPECT_FALSE(viewer->Call(3002, uint32_t{0}));
  // What it has the rights for works.
  auto third = LoggedOn("viewer", "v");
  EXPECT_TRUE(third->Call(3020, uint32_t{0}));
  EXPECT_TRUE(third->Call(2011, LogRead{0, 0, 0, 5, 0, 99991231}));
}

TEST_F(SystemCommands, StatusAndTrafficDescribeTheDaemon) {
  auto admin = Admin();
  auto st = admin->Call(3020, uint32_t{0});
  ASSERT_TRUE(st);
  ASSERT_EQ(st->size(), sizeof(tagSysStatus));
  tagSysStatus status;
  std::memcpy(&status, st->data(), sizeof status);
  EXPECT_TRUE(status.running & QVD_ACCESS_TCP);
  EXPECT_EQ(+status.consoles, 1u);
  EXPECT_GE(+status.consoleLogons, 1u);
  EXPECT_EQ(+status.port, +sys_->GetSettings().port);
  EXPECT_EQ(qvm::GetField(status.pipe), qvm::GetField(sys_->GetSettings().pipe));
  EXPECT_EQ(+status.startTick, sys_->StartTick());

  auto traffic = admin->Call(1001, uint32_t{0});
  ASSERT_TRUE(traffic);
  ASSERT_EQ(traffic->size(), 16u);
  uint64_t up = 0;
  std::memcpy(&up, traffic->data(), 8);
  EXPECT_GT(up, 0u);  // this connection's own requests count
}

TEST_F(SystemCommands, LogReadingKeepsToItsBounds) {
  for (int i = 0; i < 620; ++i) sys_->SystemLog().Write(0, QV_LOG_ADMIN, 0, "test", "line", 1);
  auto admin = Admin();
  struct Case {
    uint32_t maximum;
    uint32_t first, last;
    uint32_t expected;
  } cases[] = {
      {0, 0, 99991231, 1},          // 0 reads one entry
      {3, 0, 99991231, 3},
      {10000, 0, 99991231, 500},    // never more than 500
      {500, 20260101, 20261213, 0}, // no entry of those days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    auto reply = admin->Call(2011, LogRead{0, 0, 0, c.maximum, c.first, c.last});
    ASSERT_TRUE(reply);
    EXPECT_EQ(Word(*reply, 0), c.expected);
    EXPECT_EQ(reply->size(), 4 + c.expected * sizeof(tagQvpLogInfo));
  }
  // Unknown kinds and domains read nothing.
  for (KindDomain k : {KindDomain{9, 0}, KindDomain{2, 0}}) {
    auto reply = admin->Call(2011, LogRead{k.kind, k.domainId, 0, 10, 0, 99991231});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string(4, '\0'));
  }
  // Cleaned, the log holds only what came after.
  EXPECT_EQ(admin->Code(2012, KindDomain{0, 0}), 0u);
  auto reply = admin->Call(2011, LogRead{0, 0, 0, 500, 0, 99991231});
  ASSERT_TRUE(reply);
  EXPECT_LT(Word(*reply, 0), 5u);
}

TEST_F(SystemCommands, ListsAndOnlineSessionsOfEveryKind) {
  auto admin = Admin();
  // Kinds without accounts, or unknown, answer an empty list.
  for (uint32_t kind : {3u, 4u, 5u, 6u, 7u}) {
    SCOPED_TRACE(kind);
    auto reply = admin->Call(2031, KindDomain{kind, 0});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string(4, '\0'));
    reply = admin->Call(2032, KindDomain{kind, 0});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string(4, '\0'));
  }
  auto shortRows = admin->Call(2032, KindDomain{0, 0});
  ASSERT_TRUE(shortRows);
  ASSERT_EQ(shortRows->size(), 4 + sizeof(tagUserListEx));
  EXPECT_EQ(std::string(shortRows->data() + 4 + 5), std::string("admin"));

  // The change counter: a reader that is up to date gets the 16-byte head alone.
  auto first = admin->Call(3023, OnlineRead{3, 0, 0});
  ASSERT_TRUE(first);
  ASSERT_GE(first->size(), 16u);
  uint64_t counter = 0;
  std::memcpy(&counter, first->data() + 8, 8);
  EXPECT_GT(counter, 0u);
  auto again = admin->Call(3023, OnlineRead{3, 0, counter});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 16u);
  EXPECT_EQ(Word(*again, 4), 0u);
  // Unknown kinds answer the head with the reader's own counter.
  auto unknown = admin->Call(3023, OnlineRead{9, 0, 5});
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->size(), 16u);
  std::memcpy(&counter, unknown->data() + 8, 8);
  EXPECT_EQ(counter, 5u);

  // Statistics of kinds without accounts are empty; 2021 always 30 days.
  auto days = admin->Call(2021, KindDomainId{3, 0, 1});
  ASSERT_TRUE(days);
  EXPECT_EQ(days->size(), 30 * sizeof(tagTransDayInfo));
  struct {
    uint32_t kind, domain, id, first, last;
  } totals{3, 0, 0xFFFFFFFF, 0, 99991231};
  auto rows = admin->Call(2022, totals);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, std::string(4, '\0'));
}

TEST_F(SystemCommands, FolderListingsOfTheDaemon) {
  std::filesystem::create_directories(Path("data/sub"));
  { std::ofstream(Path("data/file.txt")) << "x"; }
  auto admin = Admin();
  struct {
    char path[260];
    uint32_t listFiles, unused;
  } request{};
  qvm::SetField(request.path, Path("data"));
  request.listFiles = 1;
  auto listing = admin->Call(2003, request);
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->find("sub\\"), std::string::npos);
  EXPECT_NE(listing->find("file.txt\\"), std::string::npos);
  EXPECT_EQ(listing->back(), '\0');
  request.listFiles = 0;
  listing = admin->Call(2003, request);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->find("file.txt"), std::string::npos);

  // 2004 for an unknown kind or account: one zero byte.
  struct {
    uint32_t kind, domain, id;
    char path[260];
  } fileInfo{9, 0, 1, "/"};
  for (uint32_t kind : {9u, 3u, 4u}) {
    fileInfo.kind = kind;
    auto none = admin->Call(2004, fileInfo);
    ASSERT_TRUE(none) << kind;
    EXPECT_EQ(*none, std::string(1, '\0')) << kind;
  }
}

}  // namespace
