// The command pool and sessions of a started system module, spoken to over a
// real TCP connection with a bare frame client: logon forms and replies, who
// may send what, rights, the pre-logon frame cap, identity changes on one
// connection, the minute sweep and service control.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "core_test_env.h"
#include "frame_test_client.h"
#include "qvdaemon/cmd_session.h"
#include "qvplus/logon_guard.h"
#include "qvdaemon/command_records.h"
#include "qvdaemon/system_module.h"
#include "qvdbsrv/db_service.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvrecords/db_command_records.h"

namespace {
template <class T>
std::string Bytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}
template <class T>
T As(const std::string& body) {
  T out{};
  std::memcpy(&out, body.data(), std::min(body.size(), sizeof out));
  return out;
}
std::string U32s(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
  return out;
}

tagLogonBlock Block(const char* user, const char* password, uint8_t kind, uint8_t type = 0, uint32_t build = 0) {
  tagLogonBlock b{};
  qvm::SetField(b.user, user);
  qvm::SetField(b.password, password);
  b.kind = kind;
  b.type = type;
  b.buildDate = build;
  b.cards[0][0] = 0x0A;
  b.cards[0][5] = 0xBC;
  return b;
}
std::string Scrambled(tagLogonBlock b) {
  QVISetInfo(&b, sizeof b);
  return Bytes(b);
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wrong passwords are answered after 50 ms instead of a second.
    WriteText(root_.Path() + "config/settings.ini", "[logon]\nfailure_delay_ms=50\n");
    // Every test logs on from 127.0.0.1: the failures of the tests before must not lock it.
    QVPLogonGuard().Forget();
    UseInstallFolder(root_.Path());
    SetTestClock(20261214, 120000);
    StartModule();
  }
  // A module on any free port, in place of one that is running.
  void StartModule() {
    module_.reset();
    module_ = std::make_unique<CSystemModule>();
    CSystemModule::StartOptions options;
    options.tcpPort = 0;
    std::string error;
    ASSERT_TRUE(module_->Start(options, &error)) << error;
    port_ = module_->TcpPort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override { module_.reset(); }

  void Connect(TestFrameClient& c) { ASSERT_TRUE(c.ConnectTcp(port_)); }
  // A console logged on through 3001 with the given account.
  void ConsoleLogon(TestFrameClient& c, const char* user, const char* password) {
    Connect(c);
    TestReply r = c.Exchange(3001, Bytes(Block(user, password, 0)));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.body.size(), sizeof(tagConsoleLogonReply));
    ASSERT_EQ(As<tagConsoleLogonReply>(r.body).result, 0u);
  }
  uint32_t AddAccount(const char* name, std::initializer_list<std::pair<QVDRightsWord, uint32_t>> words,
                      std::initializer_list<tagSysDomainRight> domains = {}) {
    tagSysAccount a{};
    qvm::SetField(a.name, name);
    qvm::SetField(a.password, "pw");
    a.expiry = 99991231;
    a.cardPolicy = 1;
    for (auto& [word, value] : words) QVDSetRights(a.rights, word, value);
    int i = 0;
    for (const auto& d : domains) a.domains[i++] = d;
    EXPECT_EQ(module_->SetAccount(0, a), 0u);
    tagUserListEx rows[16];
    uint32_t n = module_->GetAccountList(nullptr, rows, 16);
    for (uint32_t k = 0; k < n; ++k)
      if (qvm::GetField(rows[k].account) == name) return rows[k].id;
    return 0;
  }
  uint32_t AddDomain(const char* name) {
    auto hold = module_->LockAccounts();
    tagFtpDomain d{};
    d.id = module_->NextIdLocked();
    qvm::SetField(d.name, name);
    module_->AppendDomainLocked(module_->MakeDomain(d));
    return d.id;
  }
  void AddFileAccount(const char* name, const char* password) {
    tagAccountFLService a{};
    qvm::SetField(a.name, name);
    qvm::SetField(a.password, password);
    a.expiry = 99991231;
    a.cardPolicy = 1;
    ASSERT_EQ(module_->FLService()->SetUserInfo(0, &a), 0u);
  }
  void AddDBAccount(const char* name, const char* password) {
    auto a = std::make_unique<tagAccountDBService>();
    std::memset(a.get(), 0, sizeof *a);
    qvm::SetField(a->name, name);
    qvm::SetField(a->password, password);
    a->expiry = 99991231;
    a->cardPolicy = 1;
    a->sizeValue = 77;
    ASSERT_EQ(module_->DBService()->SetUserInfo(0, a.get()), 0u);
  }
  uint32_t FileAccountId(const char* name) {
    tagUserListEx rows[16];
    uint32_t n = module_->FLService()->GetUserList(nullptr, rows, 16);
    for (uint32_t k = 0; k < n && k < 16; ++k)
      if (qvm::GetField(rows[k].account) == name) return rows[k].id;
    return 0;
  }

  TempFolder root_;
  std::unique_ptr<CSystemModule> module_;
  uint16_t port_ = 0;
};

const uint32_t kVersionsProtocolOffset = 200;

TEST_F(SessionTest, ConsoleLogonFormsGiveThe536ByteReply) {
  struct Case {
    const char* what;
    uint32_t command;
    std::string body;
    uint32_t result;
  } cases[] = {
      {"2041 scrambled", 2041, Scrambled(Block("admin", kQVDDefaultAdminPassword, 0)), 0},
      {"2041 any other kind", 2041, Scrambled(Block("ADMIN", kQVDDefaultAdminPassword, 7)), 0},
      {"3001 plain", 3001, Bytes(Block("admin", kQVDDefaultAdminPassword, 0)), 0},
      {"2041 wrong password", 2041, Scrambled(Block("admin", "wrong", 0)), 203},
      {"2041 not scrambled", 2041, Bytes(Block("admin", kQVDDefaultAdminPassword, 0)), 202},
      {"3001 scrambled", 3001, Scrambled(Block("admin", kQVDDefaultAdminPassword, 0)), 202},
      {"3001 unknown user", 3001, Bytes(Block("nobody", "x", 0)), 202},
  };
  for (const Case& c : cases) {
    TestFrameClient client;
    Connect(client);
    TestReply r = client.Exchange(c.command, c.body);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(+r.header.command, c.command) << c.what;
    ASSERT_EQ(r.body.size(), sizeof(tagConsoleLogonReply)) << c.what;
    tagConsoleLogonReply reply = As<tagConsoleLogonReply>(r.body);
    EXPECT_EQ(+reply.result, c.result) << c.what;
    uint32_t protocol;
    std::memcpy(&protocol, r.body.data() + kVersionsProtocolOffset, 4);
    EXPECT_EQ(protocol, QVD_PROTOCOL_WORD) << c.what;
    if (c.result == 0) {
      EXPECT_NE(+reply.accountId, 0u) << c.what;
      EXPECT_EQ(std::string(reply.osVersion, 5), "LINUX") << c.what;
      EXPECT_EQ(reply.rights[0], 0xFF) << c.what;  // the default account has every right
      // Logged on: a console command answers.
      TestReply status = client.Exchange(3020, U32s({0}));
      ASSERT_TRUE(status.ok) << c.what;
      EXPECT_EQ(status.body.size(), sizeof(tagSysStatus)) << c.what;
    } else {
      EXPECT_EQ(+reply.accountId, 0u) << c.what;
      EXPECT_EQ(reply.osVersion[0], '\0') << c.what;
      // Still anonymous: a console command closes without a reply.
      ASSERT_TRUE(client.Send(3020, U32s({0}), false));
      EXPECT_TRUE(client.ClosedByPeer()) << c.what;
    }
  }
}

TEST_F(SessionTest, CommandsBeforeTheirLogon) {
  struct Case {
    uint32_t command;
    bool answers209;  // else the connection closes without a reply
    size_t codeAt = 0;  // a listing's refusal is one zero byte and the code
  } cases[] = {
      {3002, false}, {3005, false}, {2031, false}, {1002, false}, {1001, false}, {1003, false},
      {3224, true, 1},  {3230, true},  {2042, true},  {3522, true},  {3553, true},
  };
  for (const Case& c : cases) {
    TestFrameClient client;
    Connect(client);
    ASSERT_TRUE(client.Send(c.command, std::string(16, '\0'), false));
    if (c.answers209) {
      TestReply r = client.Receive();
      ASSERT_TRUE(r.ok) << c.command;
      ASSERT_GE(r.body.size(), c.codeAt + 4) << c.command;
      EXPECT_EQ(As<uint32_t>(r.body.substr(c.codeAt)), 209u) << c.command;
      // The connection stays: a logon still works.
      TestReply logon = client.Exchange(3001, Bytes(Block("admin", kQVDDefaultAdminPassword, 0)));
      ASSERT_TRUE(logon.ok) << c.command;
      EXPECT_EQ(As<uint32_t>(logon.body), 0u) << c.command;
    } else {
      EXPECT_TRUE(client.ClosedByPeer()) << c.command;
    }
  }
  // A console is not a file client either.
  TestFrameClient console;
  ConsoleLogon(console, "admin", kQVDDefaultAdminPassword);
  TestReply r = console.Exchange(3224, std::string(sizeof(tagFilePathRequest), '\0'));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, std::string("\0\xd1\0\0\0", 5));
}

TEST_F(SessionTest, ConsoleRightsDecideOnTheDaemon) {
  const uint32_t open = AddDomain("open");
  const uint32_t hidden = AddDomain("hidden");
  AddAccount("viewer", {{QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS}, {QVD_RIGHTS_FTP, QVD_FTP_DOMAINS}},
             {{open, QVD_DOMAIN_USERS}});
  struct Case {
    const char* what;
    uint32_t command;
    std::string body;
    // kEmpty: the command's empty answer of `empty` zero bytes, the connection kept.
    enum { kServed, k209, k202, kEmpty, kClosed } outcome;
    size_t empty = 0;
  } cases[] = {
      {"status", 3020, U32s({0}), Case::kServed},
      {"settings read", 3002, U32s({0}), Case::kClosed},
      {"settings write", 3003, std::string(sizeof(tagSettingsMessage), '\0'), Case::k209},
      {"system user write", 3005, std::string(sizeof(tagAccountMessage), '\0'), Case::k209},
      {"system user list", 2031, U32s({0, 0}), Case::kEmpty, sizeof(uint32_t)},
      {"restart the daemon", 1002, U32s({0, 0, 2, 0, 0}), Case::k209},
      {"file service accounts", 2031, U32s({3, 0}), Case::kEmpty, sizeof(uint32_t)},
      {"users of a listed domain", 3103, U32s({open, 0}), Case::kServed},
      {"user list of a listed domain", 2031, U32s({1, open}), Case::kServed},
      {"groups of a listed domain", 3105, U32s({open, 0}), Case::k209},
      {"users of an unlisted domain", 3103, U32s({hidden, 0}), Case::k202},
      {"log of an unlisted domain", 2011, U32s({1, hidden, 0, 10, 0, 99991231}), Case::kEmpty, sizeof(uint32_t)},
      {"delete a domain", 3113, U32s({open, 0}), Case::k209},
      {"stop an unlisted domain", 1002, U32s({1, hidden, 1, 0, 0}), Case::k202},
      {"another account's domains", 3111, U32s({1}), Case::kEmpty, sizeof(tagFtpDomainListReply)},
  };
  for (const Case& c : cases) {
    TestFrameClient client;
    ConsoleLogon(client, "viewer", "pw");
    ASSERT_TRUE(client.Send(c.command, c.body, true)) << c.what;
    if (c.outcome == Case::kClosed) {
      EXPECT_TRUE(client.ClosedByPeer()) << c.what;
      continue;
    }
    TestReply r = client.Receive();
    ASSERT_TRUE(r.ok) << c.what;
    if (c.outcome == Case::k209)
      EXPECT_EQ(As<uint32_t>(r.body), 209u) << c.what;
    else if (c.outcome == Case::k202)
      EXPECT_EQ(As<uint32_t>(r.body), 202u) << c.what;
    else if (c.outcome == Case::kEmpty)
      EXPECT_EQ(r.body, std::string(c.empty, '\0')) << c.what;
    else
      EXPECT_NE(As<uint32_t>(r.body), 209u) << c.what;
    // A refusal keeps the console connected.
    EXPECT_TRUE(client.Exchange(3020, U32s({0})).ok) << c.what;
  }
  // Nothing was changed by the refused requests.
  EXPECT_TRUE(module_->runFlag.load());
  auto hold = module_->LockAccounts();
  EXPECT_NE(module_->FindDomainLocked(open), nullptr);
}

// Whether the dispatcher refused a command of this code since the log held `before` entries.
bool Refused(CSystemModule& m, uint32_t command, unsigned long before) {
  std::vector<tagQvpLogInfo> rows(500);
  const unsigned long n = m.SystemLog().Read(0, 99991231, 0, rows.size(), rows.data());
  const std::string line = "REFUSED [ " + std::to_string(command) + " ]";
  for (unsigned long i = before; i < n && i < rows.size(); ++i)
    if (qvm::GetField(rows[i].text).rfind(line, 0) == 0) return true;
  return false;
}
unsigned long LogLines(CSystemModule& m) {
  std::vector<tagQvpLogInfo> rows(500);
  return m.SystemLog().Read(0, 99991231, 0, rows.size(), rows.data());
}

// Every console row: a console without rights gets the row's refusal form and
// stays connected unless the form is a close; the administrator's request
// reaches the handler. Bodies are zero but for 3111, which names another
// account, and the FTP domain id of the rows that name one.
TEST_F(SessionTest, EveryConsoleRowRefusesInItsOwnFormAndServesWithTheRight) {
  AddAccount("nobody", {});
  const uint32_t domain = AddDomain("rows");
  size_t n = 0;
  const tagCmdRow* rows = QVDCommandRows(&n);
  for (size_t i = 0; i < n; ++i) {
    const tagCmdRow& row = rows[i];
    if (row.logon != QVDLogon::Console) continue;
    std::string body(row.bodySize, '\0');
    if (row.command == 3111) body = U32s({1});
    if (row.rights.domainAt >= 0) std::memcpy(body.data() + row.rights.domainAt, &domain, sizeof domain);
    {
      TestFrameClient client;
      ConsoleLogon(client, "nobody", "pw");
      const unsigned long before = LogLines(*module_);
      ASSERT_TRUE(client.Send(row.command, body, false)) << row.name;
      if (row.refusal.size == 0) {
        EXPECT_TRUE(client.ClosedByPeer()) << row.name;
      } else {
        TestReply r = client.Receive();
        ASSERT_TRUE(r.ok) << row.name;
        ASSERT_EQ(r.body.size(), row.refusal.size) << row.name;
        std::string rest = r.body;
        if (row.refusal.codeAt >= 0) {
          uint32_t code;
          std::memcpy(&code, r.body.data() + row.refusal.codeAt, 4);
          // 202 where the rule asks for an FTP domain the console cannot see.
          EXPECT_TRUE(code == QV_ERR_DENIED || code == QV_ERR_ACCOUNTNOTEXIST) << row.name << " " << code;
          std::memset(rest.data() + row.refusal.codeAt, 0, 4);
        }
        EXPECT_EQ(rest, std::string(row.refusal.size, '\0')) << row.name;
        EXPECT_TRUE(client.Exchange(1001, U32s({0})).ok) << row.name;
      }
      EXPECT_TRUE(Refused(*module_, row.command, before)) << row.name;
    }
    TestFrameClient admin;
    ConsoleLogon(admin, "admin", kQVDDefaultAdminPassword);
    const unsigned long before = LogLines(*module_);
    TestReply served = admin.Exchange(row.command, body);
    EXPECT_TRUE(served.ok) << row.name;
    EXPECT_FALSE(Refused(*module_, row.command, before)) << row.name;
  }
  EXPECT_TRUE(module_->runFlag.load());
}

// 3401 is gated on the right of the kind it names: 5 the database service,
// anything else the database client.
TEST_F(SessionTest, AccountTablesNeedTheRightOfTheKindTheyName) {
  AddAccount("dbs", {{QVD_RIGHTS_DBSERVICE, QVD_SERVICE_ACCOUNTS}});
  AddAccount("dbc", {{QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ACCOUNTS}});
  struct Case {
    const char* user;
    uint32_t kind;
    bool served;
  } cases[] = {
      {"dbs", QVD_KIND_DBSERVICE, true}, {"dbs", QVD_KIND_DBCLIENT, false}, {"dbs", 0, false},
      {"dbc", QVD_KIND_DBSERVICE, false}, {"dbc", QVD_KIND_DBCLIENT, true}, {"dbc", 9, true},
  };
  for (const Case& c : cases) {
    TestFrameClient client;
    ConsoleLogon(client, c.user, "pw");
    tagAccountTablesRequest request{};
    request.kind = c.kind;
    const unsigned long before = LogLines(*module_);
    TestReply r = client.Exchange(3401, Bytes(request));
    ASSERT_TRUE(r.ok) << c.user << " " << c.kind;
    // An empty description lists nothing: served or refused, the answer is the
    // empty list; the refusal log tells them apart.
    EXPECT_EQ(r.body, std::string(sizeof(tagAccountTablesHead), '\0')) << c.user << " " << c.kind;
    EXPECT_EQ(Refused(*module_, 3401, before), !c.served) << c.user << " " << c.kind;
  }
}

TEST_F(SessionTest, FramesStaySmallUntilLogon) {
  const uint32_t cap = QVDPreLogonFrameCap();
  {
    // An anonymous header announcing more than the cap closes at once.
    TestFrameClient client;
    Connect(client);
    tagNetHeader h{0, 3001, cap + 1, 0};
    ASSERT_TRUE(client.SendRaw(&h, sizeof h));
    EXPECT_TRUE(client.ClosedByPeer());
  }
  {
    // A failed logon keeps the cap.
    TestFrameClient client;
    Connect(client);
    ASSERT_TRUE(client.Exchange(3001, Bytes(Block("admin", "bad", 0))).ok);
    tagNetHeader h{client.Token(), 3005, cap + 1, 0};
    ASSERT_TRUE(client.SendRaw(&h, sizeof h));
    EXPECT_TRUE(client.ClosedByPeer());
  }
  // A logged-on connection that fails a new logon is anonymous again: the cap
  // comes back. One byte over it closes; exactly the cap is still read.
  struct Case {
    uint32_t length;
    bool read;
  } afterFailedLogon[] = {{cap + 1, false}, {cap, true}};
  for (const Case& c : afterFailedLogon) {
    TestFrameClient client;
    ConsoleLogon(client, "admin", kQVDDefaultAdminPassword);
    ASSERT_EQ(As<uint32_t>(client.Exchange(3001, Bytes(Block("admin", "bad", 0))).body), 203u);
    std::string body = Bytes(Block("admin", "bad", 0));
    body.resize(c.length, '\0');
    ASSERT_TRUE(client.Send(3001, body, false)) << c.length;
    if (!c.read) {
      EXPECT_TRUE(client.ClosedByPeer()) << c.length;
      continue;
    }
    TestReply r = client.Receive();
    ASSERT_TRUE(r.ok) << c.length;
    EXPECT_EQ(r.body.size(), sizeof(tagConsoleLogonReply)) << c.length;
  }
  // After the logon a large frame is read and answered.
  TestFrameClient client;
  ConsoleLogon(client, "admin", kQVDDefaultAdminPassword);
  std::string big(64 * 1024, '\0');
  TestReply r = client.Exchange(3005, big, false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(+r.header.command, 3005u);
}

TEST_F(SessionTest, ANewLogonLogsOutThePreviousIdentity) {
  AddFileAccount("filer", "fpw");
  TestFrameClient client;
  ConsoleLogon(client, "admin", kQVDDefaultAdminPassword);
  EXPECT_EQ(module_->liveConsoles.load(), 1u);
  // The same console again: still one live console, two logons.
  ASSERT_EQ(As<uint32_t>(client.Exchange(3001, Bytes(Block("admin", kQVDDefaultAdminPassword, 0))).body), 0u);
  EXPECT_EQ(module_->liveConsoles.load(), 1u);
  EXPECT_EQ(module_->consoleLogons.load(), 2u);

  // Now a file client on the same connection: the console is gone.
  TestReply fl = client.Exchange(2041, Scrambled(Block("filer", "fpw", QVD_CLIENT_FILE)));
  ASSERT_TRUE(fl.ok);
  ASSERT_EQ(fl.body.size(), sizeof(tagFLLogonReply));
  tagFLLogonReply flReply = As<tagFLLogonReply>(fl.body);
  EXPECT_EQ(+flReply.result, 0u);
  EXPECT_NE(+flReply.onlineId, 0u);
  EXPECT_EQ(+flReply.protocol, QVD_PROTOCOL_WORD);
  EXPECT_EQ(module_->liveConsoles.load(), 0u);
  EXPECT_EQ(module_->FLService()->Online().GetCount(nullptr), 1u);

  // A failed database logon still logs the file client out.
  TestReply db = client.Exchange(3521, std::string(sizeof(tagReqDBSLogon), '\0'));
  ASSERT_TRUE(db.ok);
  ASSERT_EQ(db.body.size(), sizeof(tagDBLogonReply));
  EXPECT_EQ(As<uint32_t>(db.body), 202u);
  EXPECT_EQ(module_->FLService()->Online().GetCount(nullptr), 0u);
  // And nothing is logged on now.
  ASSERT_TRUE(client.Send(1001, U32s({0}), false));
  EXPECT_TRUE(client.ClosedByPeer());
  EXPECT_EQ(module_->liveConsoles.load(), 0u);
}

TEST_F(SessionTest, TransferClientLogonForms) {
  AddFileAccount("filer", "fpw");
  AddDBAccount("dber", "dpw");
  {
    TestFrameClient client;
    Connect(client);
    TestReply r = client.Exchange(3221, Bytes(Block("filer", "fpw", QVD_CLIENT_FILE)));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.body.size(), sizeof(tagFLLogonReply));
    EXPECT_EQ(+As<tagFLLogonReply>(r.body).accountId, FileAccountId("filer"));
    // Logged on as a file client: traffic answers, console commands close.
    TestReply traffic = client.Exchange(1001, U32s({0}));
    ASSERT_TRUE(traffic.ok);
    EXPECT_EQ(traffic.body.size(), 16u);
    ASSERT_TRUE(client.Send(3020, U32s({0}), false));
    EXPECT_TRUE(client.ClosedByPeer());
  }
  // Only a newer client that logged on asks for an update check.
  struct Case {
    uint32_t build;
    const char* password;
    uint32_t result;
    uint32_t checks;
  } builds[] = {{QVD_CLIENT_BUILD, "dpw", 0, 0}, {QVD_CLIENT_BUILD + 1, "dpw", 0, 1}, {20090101, "wrong", 203, 0}};
  for (const auto& b : builds) {
    const uint32_t before = module_->updateCheckRequests.load();
    TestFrameClient client;
    Connect(client);
    TestReply r = client.Exchange(2041, Scrambled(Block("dber", b.password, QVD_CLIENT_DB, 0, b.build)));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.body.size(), sizeof(tagDBLogonReply));
    tagDBLogonReply reply = As<tagDBLogonReply>(r.body);
    EXPECT_EQ(+reply.result, b.result);
    if (b.result == 0) {
      EXPECT_NE(+reply.accountId, 0u);
      EXPECT_EQ(+reply.sizeValue, 77u);
    }
    EXPECT_EQ(+reply.protocol, QVD_PROTOCOL_WORD);
    EXPECT_EQ(module_->updateCheckRequests.load() - before, b.checks);
  }
  // Wrong passwords answer 203 in each form.
  TestFrameClient client;
  Connect(client);
  EXPECT_EQ(As<uint32_t>(client.Exchange(2041, Scrambled(Block("filer", "x", QVD_CLIENT_FILE))).body), 203u);
  tagReqDBSLogon db{};
  qvm::SetField(db.user, "dber");
  qvm::SetField(db.password, "x");
  EXPECT_EQ(As<uint32_t>(client.Exchange(3521, Bytes(db)).body), 203u);
}

TEST_F(SessionTest, MinuteSweepClosesSessionsWhoseAccountWentAway) {
  AddFileAccount("filer", "fpw");
  TestFrameClient client;
  Connect(client);
  ASSERT_EQ(As<uint32_t>(client.Exchange(3221, Bytes(Block("filer", "fpw", QVD_CLIENT_FILE))).body), 0u);
  module_->OnMinute();
  ASSERT_TRUE(client.Exchange(1001, U32s({0})).ok);  // still there after a sweep

  ASSERT_EQ(module_->FLService()->DelAccount(FileAccountId("filer")), 0u);
  module_->OnMinute();
  EXPECT_TRUE(client.ClosedByPeer(15000));
}

// A change the session has not been swept for yet: the table command's own
// refresh decides, so an account just made an upload account may align its
// table (it then reaches for the database, which this test has none of).
TEST_F(SessionTest, TableAlignmentFollowsTheAccountAsItIsNow) {
  auto a = std::make_unique<tagAccountDBService>();
  std::memset(a.get(), 0, sizeof *a);
  qvm::SetField(a->name, "dber");
  qvm::SetField(a->password, "dpw");
  qvm::SetField(a->tables[0], "t1");
  a->expiry = 99991231;
  a->cardPolicy = 1;
  ASSERT_EQ(module_->DBService()->SetUserInfo(0, a.get()), 0u);
  TestFrameClient client;
  Connect(client);
  const auto logon =
      As<tagDBLogonReply>(client.Exchange(2041, Scrambled(Block("dber", "dpw", QVD_CLIENT_DB, 0, QVD_CLIENT_BUILD))).body);
  ASSERT_EQ(+logon.result, 0u);
  auto request = std::make_unique<tagDBModifyTableRequest>();
  std::memset(request.get(), 0, sizeof *request);
  qvm::SetField(request->table, "t1");
  qvm::SetField(request->check.stampColumn, "st");
  const std::string body(reinterpret_cast<const char*>(request.get()), sizeof *request);
  EXPECT_EQ(As<uint32_t>(client.Exchange(3552, body).body), static_cast<uint32_t>(QV_ERR_DENIED));
  a->type = 1;
  ASSERT_EQ(module_->DBService()->SetUserInfo(logon.accountId, a.get()), 0u);
  EXPECT_EQ(As<uint32_t>(client.Exchange(3552, body).body), static_cast<uint32_t>(QV_ERR_DBCONN));
}

// Sweeps racing with requests: a session whose handler runs is left a refresh
// flag, never rewritten under it; sessions of a living account stay open.
TEST_F(SessionTest, SweepsDuringRequestsKeepLiveSessions) {
  AddFileAccount("filer", "fpw");
  const uint32_t id = FileAccountId("filer");
  constexpr int kClients = 4;
  TestFrameClient clients[kClients];
  for (auto& c : clients) {
    Connect(c);
    ASSERT_EQ(As<uint32_t>(c.Exchange(3221, Bytes(Block("filer", "fpw", QVD_CLIENT_FILE))).body), 0u);
  }
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    tagAccountFLService a{};
    qvm::SetField(a.name, "filer");
    qvm::SetField(a.password, "fpw");
    a.expiry = 99991231;
    a.cardPolicy = 1;
    for (uint32_t round = 0; !done.load(); ++round) {
      a.netspeed[0] = {0, 0, 0, 235959, round % 50 + 500, round % 70 + 500};  // a change the copies must follow
      module_->FLService()->SetUserInfo(id, &a);
      CCmdSession::SweepSessions();
    }
  });
  std::thread workers[kClients];
  std::atomic<int> failures{0};
  for (int i = 0; i < kClients; ++i)
    workers[i] = std::thread([&, i] {
      for (int n = 0; n < 150; ++n)
        if (!clients[i].Exchange(1001, U32s({0})).ok) ++failures;
    });
  for (auto& w : workers) w.join();
  done = true;
  sweeper.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(module_->FLService()->Online().GetCount(nullptr), static_cast<unsigned long>(kClients));
}

TEST_F(SessionTest, ServiceControlClosesSessionsAndKeepsTheBit) {
  AddDBAccount("dber", "dpw");
  TestFrameClient db;
  Connect(db);
  tagReqDBSLogon logon{};
  qvm::SetField(logon.user, "dber");
  qvm::SetField(logon.password, "dpw");
  ASSERT_EQ(As<uint32_t>(db.Exchange(3521, Bytes(logon)).body), 0u);

  TestFrameClient console;
  ConsoleLogon(console, "admin", kQVDDefaultAdminPassword);
  EXPECT_EQ(As<uint32_t>(console.Exchange(1002, U32s({2, 0, 0, 0, 0})).body), 103u);
  EXPECT_EQ(As<uint32_t>(console.Exchange(1002, U32s({1, 12345, 0, 0, 0})).body), 202u);

  // Kind 5 action 1: the database sessions close, the service stops, its bit goes.
  EXPECT_EQ(As<uint32_t>(console.Exchange(1002, U32s({5, 0, 1, 0, 0})).body), 0u);
  EXPECT_TRUE(db.ClosedByPeer(15000));
  EXPECT_FALSE(module_->DBService()->IsRunning());
  EXPECT_EQ(module_->GetSettings().access & QVD_ACCESS_DBSERVICE, 0u);
  EXPECT_TRUE(module_->runFlag.load());  // no restart for a service bit
  module_->OnMinute();
  EXPECT_NE(ReadAll(root_ / "config/system.ini").find("access=-17"), std::string::npos);

  // Kind 0 action 2 asks the main loop to hand over.
  EXPECT_EQ(As<uint32_t>(console.Exchange(1002, U32s({0, 0, 2, 0, 0})).body), 0u);
  EXPECT_FALSE(module_->runFlag.load());
  EXPECT_TRUE(module_->handOver.load());
}

TEST_F(SessionTest, StopClosesEveryConnection) {
  TestFrameClient client;
  ConsoleLogon(client, "admin", kQVDDefaultAdminPassword);
  module_->Stop();
  EXPECT_TRUE(client.ClosedByPeer());
  EXPECT_EQ(module_->liveConsoles.load(), 0u);
}
}  // namespace

// Logon replies carry the newest package of each kind, pending or installed,
// and the built-in version of a kind without a newer one; names that only
// look alike do not count.
TEST_F(SessionTest, LogonRepliesCarryTheLocalPackageVersions) {
  module_.reset();
  for (const char* name : {"srv20090104.zip", "srv20090107.zip", "srv20090109new.zip", "clt20090112.zip",
                           "upd0000001x.zip", "hlp20090103new.zip", "srv2009010.zip"})
    WriteText(root_.Path() + "update/" + name, "PK");
  StartModule();

  TestFrameClient client;
  Connect(client);
  TestReply r = client.Exchange(3001, Bytes(Block("admin", kQVDDefaultAdminPassword, 0)));
  ASSERT_TRUE(r.ok);
  tagConsoleLogonReply reply = As<tagConsoleLogonReply>(r.body);
  EXPECT_EQ(+reply.result, 0u);
  EXPECT_EQ(+reply.versions[0], 20090109u);  // srv: the pending one
  EXPECT_EQ(+reply.versions[1], 20090112u);  // clt
  EXPECT_EQ(+reply.versions[2], 20080504u);  // upd: built in, the look-alike is below it
  EXPECT_EQ(+reply.versions[3], 20090103u);  // hlp
}
