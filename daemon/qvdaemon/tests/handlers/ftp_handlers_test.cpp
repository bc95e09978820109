// FTP domain commands spoken by a console over TCP through the command table:
// domains added, renamed, rebound and deleted with their folders; users,
// groups and settings read back; the rights of a console in a domain.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handlers_test_env.h"
#include "platform/socket.h"
#include "qvdaemon/command_records.h"
#include "qvftpd/ftp_server.h"
#include "qvftpsrv/ftp_listener.h"
#include "qvftpsrv/ftp_records.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/trans_stats.h"
#include "test_io.h"

namespace {

using DomainSet = tagFtpDomainRequest;
using ConfigSet = tagFtpConfigRequest;
using UserSet = tagFtpUserRequest;
using GroupSet = tagFtpGroupRequest;
using DomainList = tagFtpDomainListReply;
using Pair = tagDomainItemRequest;
using AccountSet = tagAccountMessage;

// Reads a native-endian 32-bit value through memcpy, so the read needs no alignment in the
// string's buffer. Any read that would run past the end gives 0: offset 8 on a 10-byte reply
// returns 0, not a partial word.
uint32_t Word(const std::string& data, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= data.size()) std::memcpy(&v, data.data() + offset, 4);
  return v;
}

// A reply's result code is its first word. A missing reply, or one shorter than 4 bytes, is
// reported as kClosed instead of being read as a code, so a dropped connection is never taken for
// success.
uint32_t CodeOf(const std::optional<std::string>& reply) { return reply && reply->size() >= 4 ? Word(*reply, 0) : kClosed; }

// Helpers that build request structs, send them through a Console and decode the replies into
// plain values. The tests then compare codes, ids and names directly, without handling raw bytes.
class FtpCommands : public DaemonTest {
 protected:
  // An id of 0 asks for a new domain; a nonzero id changes that domain. make_unique
  // value-initialises the request, so every field not set here is zero. The greeting goes into
  // config.message[0], which the settings check later reads back as "welcome".
  uint32_t SetDomain(Console& c, uint32_t id, const char* name, uint16_t port, uint32_t bind = 0,
                     const char* greeting = "welcome") {
    auto request = std::make_unique<DomainSet>();
    request->domain.id = id;
    request->domain.port = port;
    request->domain.bindAddress = bind;
    qvm::SetField(request->domain.name, name);
    qvm::SetField(request->config.message[0], greeting);
    request->config.active = 15;
    return CodeOf(c.Call(3112, request.get(), sizeof *request));
  }

  // Sends command 3111 with an account id and expects exactly one DomainList back. The copy is
  // capped at the struct's size. Rows are capped by both head.count and QVD_MAX_DOMAINS, so a
  // count that is too large cannot read past the array. No reply gives an empty list.
  std::vector<tagFtpDomain> Domains(Console& c, uint32_t accountId) {
    std::vector<tagFtpDomain> out;
    auto reply = c.Call(3111, accountId);
    if (!reply) return out;
    EXPECT_EQ(reply->size(), sizeof(DomainList));
    auto list = std::make_unique<DomainList>();
    std::memcpy(list.get(), reply->data(), std::min(reply->size(), sizeof *list));
    for (uint32_t i = 0; i < list->head.count && i < QVD_MAX_DOMAINS; ++i) out.push_back(list->domains[i]);
    return out;
  }

  // A linear search by exact name over the domains the console's own account sees. 0 stands for
  // "not found", which the tests use to show that a name is gone.
  uint32_t DomainId(Console& c, const char* name) {
    for (const auto& d : Domains(c, c.accountId))
      if (qvm::GetField(d.name) == name) return d.id;
    return 0;
  }

  // The other fields are derived from the name: "bob" gets username "full bob", password "secret"
  // and memo "memo of bob", and the read-back test checks these. Groups fill the ingroup slots
  // from 0, in the order given.
  uint32_t SetUser(Console& c, uint32_t domain, uint32_t id, const char* name, std::vector<const char*> groups = {}) {
    auto request = std::make_unique<UserSet>();
    request->domainId = domain;
    request->userId = id;
    qvm::SetField(request->user.name, name);
    qvm::SetField(request->user.username, std::string("full ") + name);
    qvm::SetField(request->user.password, "secret");
    qvm::SetField(request->user.memo, "memo of " + std::string(name));
    request->user.expiry = 99991231;
    for (size_t i = 0; i < groups.size(); ++i) qvm::SetField(request->user.ingroup[i], groups[i]);
    return CodeOf(c.Call(3104, request.get(), sizeof *request));
  }

  // The groupname is "the " plus the name, so "staff" becomes "the staff". Command 3105 later
  // reads that value back.
  uint32_t SetGroup(Console& c, uint32_t domain, uint32_t id, const char* name) {
    auto request = std::make_unique<GroupSet>();
    request->domainId = domain;
    request->groupId = id;
    qvm::SetField(request->group.name, name);
    qvm::SetField(request->group.groupname, std::string("the ") + name);
    return CodeOf(c.Call(3106, request.get(), sizeof *request));
  }

  // Names of a list reply (2031 or 2032).
  std::vector<std::string> Names(Console& c, uint32_t command, uint32_t kind, uint32_t domain) {
    std::vector<std::string> names;
    auto reply = c.Call(command, Pair{kind, domain});
    if (!reply) return names;
    // The row layout depends on the command: 2031 returns tagUserList rows and 2032 returns
    // tagUserListEx rows. Each name is read as a C string at the offset of that row's account
    // field. For example, two rows of 2032 must make the reply exactly 4 + 2 *
    // sizeof(tagUserListEx) bytes.
    const size_t rowSize = command == 2031 ? sizeof(tagUserList) : sizeof(tagUserListEx);
    const size_t nameAt = command == 2031 ? offsetof(tagUserList, account) : offsetof(tagUserListEx, account);
    const uint32_t n = Word(*reply, 0);
    EXPECT_EQ(reply->size(), 4 + n * rowSize);
    // The loop also stops if the reply is shorter than its count claims, so a short reply yields
    // fewer names instead of an out-of-range read.
    for (uint32_t i = 0; i < n && 4 + (i + 1) * rowSize <= reply->size(); ++i)
      names.emplace_back(reply->data() + 4 + i * rowSize + nameAt);
    return names;
  }
};

// One domain is carried through its whole life. The id captured at the first add is reused at
// every later step, so the steps must run in this order.
TEST_F(FtpCommands, DomainsAreAddedRenamedReboundAndDeleted) {
  auto admin = Admin();
  // Added with port 0: listens on 21, with its folder tree.
  ASSERT_EQ(SetDomain(*admin, 0, "alpha", 0), 0u);
  auto domains = Domains(*admin, admin->accountId);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(qvm::GetField(domains[0].name), "alpha");
  EXPECT_EQ(+domains[0].port, 21);
  // A domain the admin creates is listed with every rights bit set for the admin.
  EXPECT_EQ(+domains[0].rights, 0xFFFFFFFFu);
  const uint32_t id = domains[0].id;
  for (const char* sub : {"users", "groups", "transinfo", "loginfo", "backup/transinfo", "backup/loginfo"})
    EXPECT_TRUE(Exists(std::string("ftpdomains/alpha/") + sub)) << sub;

  // Names: no second "alpha" in any letter case, nothing that is not a folder name.
  EXPECT_EQ(SetDomain(*admin, 0, "ALPHA", 2100), 201u);
  // Each bad name must be refused with 209, both when adding (id 0) and when renaming the existing
  // domain. The count check after the loop shows that none of them was stored.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:d", "x\ny"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SetDomain(*admin, 0, name, 2100), 209u);
    EXPECT_EQ(SetDomain(*admin, id, name, 2100), 209u);
  }
  EXPECT_EQ(Domains(*admin, admin->accountId).size(), 1u);

  // Users and groups, set and read back.
  ASSERT_EQ(SetGroup(*admin, id, 0, "staff"), 0u);
  ASSERT_EQ(SetUser(*admin, id, 0, "bob", {"staff"}), 0u);
  EXPECT_EQ(Names(*admin, 2031, 1, id), std::vector<std::string>{"bob"});
  EXPECT_EQ(Names(*admin, 2031, 2, id), std::vector<std::string>{"staff"});
  EXPECT_EQ((Names(*admin, 2032, 1, id)), (std::vector<std::string>{"staff", "bob"}));  // groups first
  // Groups come first in a 2032 reply, so row 0 is "staff" and row 1 is "bob". The copy skips the
  // 4-byte count and one row to reach bob's id, which command 3103 then uses.
  tagUserListEx bobRow{};
  {
    auto reply = admin->Call(2032, Pair{1, id});
    ASSERT_TRUE(reply);
    std::memcpy(&bobRow, reply->data() + 4 + sizeof(tagUserListEx), sizeof bobRow);
  }
  auto user = admin->Call(3103, Pair{id, bobRow.id});
  ASSERT_TRUE(user);
  ASSERT_EQ(user->size(), sizeof(tagAnsGetFtpUserInfo));
  auto bob = std::make_unique<tagAnsGetFtpUserInfo>();
  std::memcpy(bob.get(), user->data(), sizeof *bob);
  EXPECT_EQ(+bob->status, 0u);
  EXPECT_EQ(qvm::GetField(bob->user.username), "full bob");
  EXPECT_EQ(qvm::GetField(bob->user.ingroup[0]), "staff");
  // Group id 1 is requested; "staff" is the only group created in this domain.
  auto group = admin->Call(3105, Pair{id, 1});
  ASSERT_TRUE(group);
  ASSERT_EQ(group->size(), sizeof(tagAnsGetFtpGroup));
  // The 3105 reply starts with a 4-byte status word before the group record, so groupname lies at
  // 4 plus its offset in tagAccountFTPGroup.
  EXPECT_EQ(std::string(group->data() + 4 + offsetof(tagAccountFTPGroup, groupname)), "the staff");

  // Settings, read and written.
  auto config = admin->Call(3101, id);
  ASSERT_TRUE(config);
  // The reply is a status word followed by the settings. Their first bytes are message[0], so the
  // text at offset 4 is the greeting SetDomain stored.
  ASSERT_EQ(config->size(), 10700u);
  EXPECT_EQ(Word(*config, 0), 0u);
  EXPECT_EQ(std::string(config->data() + 4), "welcome");
  auto set = std::make_unique<ConfigSet>();
  set->domainId = id;
  // The settings read back are copied into the request, so the 3102 write changes only message[0]
  // and keeps every other field as the daemon returned it.
  std::memcpy(&set->config, config->data() + 4, sizeof set->config);
  qvm::SetField(set->config.message[0], "hello again");
  EXPECT_EQ(CodeOf(admin->Call(3102, set.get(), sizeof *set)), 0u);
  config = admin->Call(3101, id);
  ASSERT_TRUE(config);
  EXPECT_EQ(std::string(config->data() + 4), "hello again");
  // A domain that does not exist is never served (the table's rights check
  // answers before the handler's 202).
  EXPECT_NE(admin->Code(3101, uint32_t{4242}), 0u);

  // Renamed: the folder moves with everything in it, and the domain goes on
  // saving there, never under the old name.
  ASSERT_EQ(SetDomain(*admin, id, "beta", 21), 0u);
  // The old folder is gone and bob's file sits under the new name, so the rename moved the tree
  // rather than copying it.
  EXPECT_FALSE(Exists("ftpdomains/alpha"));
  EXPECT_TRUE(Exists("ftpdomains/beta/users/bob.ini"));
  EXPECT_EQ(DomainId(*admin, "beta"), id);
  EXPECT_EQ(DomainId(*admin, "alpha"), 0u);
  ASSERT_EQ(SetUser(*admin, id, 0, "carol"), 0u);
  EXPECT_TRUE(Exists("ftpdomains/beta/users/carol.ini"));
  EXPECT_EQ(Names(*admin, 2031, 1, id), (std::vector<std::string>{"bob", "carol"}));
  // After a minute tick the old folder must still be absent, which shows that no periodic save
  // wrote under the old name.
  sys_->OnMinute();
  EXPECT_FALSE(Exists("ftpdomains/alpha"));

  // Rebound: another port and address.
  ASSERT_EQ(SetDomain(*admin, id, "beta", 2121, 0x7F000001), 0u);
  domains = Domains(*admin, admin->accountId);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(+domains[0].port, 2121);
  EXPECT_EQ(+domains[0].bindAddress, 0x7F000001u);
  EXPECT_EQ(Names(*admin, 2031, 1, id), (std::vector<std::string>{"bob", "carol"}));

  // What a restart loads is what the commands left.
  sys_->OnMinute();
  // The console is released before the daemon stops, and a new one is made after the restart.
  // Every check that follows reads only what was loaded from disk.
  admin.reset();
  StopDaemon();
  EXPECT_FALSE(Exists("ftpdomains/alpha"));
  StartDaemon();
  admin = Admin();
  EXPECT_EQ(DomainId(*admin, "beta"), id);
  EXPECT_EQ(Names(*admin, 2031, 1, id), (std::vector<std::string>{"bob", "carol"}));

  // Deleted: its folder goes; a second delete knows nothing of it.
  EXPECT_EQ(admin->Code(3113, Pair{id, 0}), 0u);
  EXPECT_FALSE(Exists("ftpdomains/beta"));
  EXPECT_TRUE(Domains(*admin, admin->accountId).empty());
  EXPECT_NE(admin->Code(3113, Pair{id, 0}), 0u);
  // Once the domain is deleted, looking up a user in it fails as well.
  EXPECT_NE(admin->Code(3103, Pair{id, 1}), 0u);
  // Only the domain's own folder goes; the ftpdomains parent stays.
  EXPECT_TRUE(Exists("ftpdomains"));
}

// The folder is removed on disk behind the daemon's back. The rename must build the full tree
// under the new name, and the later user save must land there.
TEST_F(FtpCommands, RenamingADomainWhoseFolderWasRemovedByHandCreatesTheNewTree) {
  auto admin = Admin();
  ASSERT_EQ(SetDomain(*admin, 0, "lost", 2200), 0u);
  const uint32_t id = DomainId(*admin, "lost");
  std::filesystem::remove_all(Path("ftpdomains/lost"));
  ASSERT_EQ(SetDomain(*admin, id, "found", 2200), 0u);
  for (const char* sub : {"users", "groups", "transinfo", "loginfo", "backup/transinfo", "backup/loginfo"})
    EXPECT_TRUE(Exists(std::string("ftpdomains/found/") + sub)) << sub;
  EXPECT_EQ(SetUser(*admin, id, 0, "dave"), 0u);
  EXPECT_TRUE(Exists("ftpdomains/found/users/dave.ini"));
}

// Renaming the first of three domains must leave it first in the 3111 list, not move it to the
// end.
TEST_F(FtpCommands, ARenamedDomainKeepsItsPlaceInTheList) {
  auto admin = Admin();
  for (const char* name : {"d1", "d2", "d3"}) ASSERT_EQ(SetDomain(*admin, 0, name, 2700), 0u);
  ASSERT_EQ(SetDomain(*admin, DomainId(*admin, "d1"), "d1x", 2700), 0u);
  std::vector<std::string> order;
  for (const auto& d : Domains(*admin, admin->accountId)) order.push_back(qvm::GetField(d.name));
  EXPECT_EQ(order, (std::vector<std::string>{"d1x", "d2", "d3"}));
}

// A folder the daemon did not make already holds the target name. The rename must be refused, and
// the domain, its user file and the foreign file must all stay as they were.
TEST_F(FtpCommands, ARenameOntoAFolderLeftBehindKeepsTheDomainAsItWas) {
  auto admin = Admin();
  ASSERT_EQ(SetDomain(*admin, 0, "kept", 2250), 0u);
  const uint32_t id = DomainId(*admin, "kept");
  ASSERT_EQ(SetUser(*admin, id, 0, "ann"), 0u);
  std::filesystem::create_directories(Path("ftpdomains/taken"));
  { std::ofstream(Path("ftpdomains/taken/other.txt")) << "not ours"; }
  EXPECT_NE(SetDomain(*admin, id, "taken", 2250), 0u);
  EXPECT_EQ(DomainId(*admin, "kept"), id);
  EXPECT_TRUE(Exists("ftpdomains/kept/users/ann.ini"));
  EXPECT_TRUE(Exists("ftpdomains/taken/other.txt"));
  EXPECT_EQ(Names(*admin, 2031, 1, id), std::vector<std::string>{"ann"});
}

// The domain's folder becomes a symlink. The delete must remove the link without following it, so
// keep.txt survives and the link itself is gone.
TEST_F(FtpCommands, DeletingADomainRemovesNothingOutsideItsOwnFolder) {
  auto admin = Admin();
  ASSERT_EQ(SetDomain(*admin, 0, "gamma", 2300), 0u);
  const uint32_t id = DomainId(*admin, "gamma");
  // The domain's folder is swapped for a link to a folder elsewhere.
  std::filesystem::create_directories(Path("elsewhere"));
  { std::ofstream(Path("elsewhere/keep.txt")) << "keep"; }
  std::filesystem::remove_all(Path("ftpdomains/gamma"));
  std::filesystem::create_directory_symlink(Path("elsewhere"), Path("ftpdomains/gamma"));
  EXPECT_EQ(admin->Code(3113, Pair{id, 0}), 0u);
  EXPECT_TRUE(Exists("elsewhere/keep.txt"));
  EXPECT_FALSE(std::filesystem::is_symlink(Path("ftpdomains/gamma")));

  // A domain whose name begins another's takes only its own folder.
  ASSERT_EQ(SetDomain(*admin, 0, "ab", 2301), 0u);
  ASSERT_EQ(SetDomain(*admin, 0, "abc", 2302), 0u);
  EXPECT_EQ(admin->Code(3113, Pair{DomainId(*admin, "ab"), 0}), 0u);
  EXPECT_FALSE(Exists("ftpdomains/ab"));
  EXPECT_TRUE(Exists("ftpdomains/abc/users"));
  EXPECT_NE(DomainId(*admin, "abc"), 0u);
}

// Sixty-four adds succeed. The sixty-fifth must be refused with 208, make no folder and leave the
// list at 64.
TEST_F(FtpCommands, NoMoreThanSixtyFourDomains) {
  auto admin = Admin();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(SetDomain(*admin, 0, ("n" + std::to_string(i)).c_str(), 0), 0u) << i;
  EXPECT_EQ(SetDomain(*admin, 0, "n64", 0), 208u);
  EXPECT_FALSE(Exists("ftpdomains/n64"));
  EXPECT_EQ(Domains(*admin, admin->accountId).size(), 64u);
}

TEST_F(FtpCommands, AConsoleWithoutTheRightToADomainCannotReadOrChangeIt) {
  auto admin = Admin();
  ASSERT_EQ(SetDomain(*admin, 0, "seen", 2400), 0u);
  ASSERT_EQ(SetDomain(*admin, 0, "hidden", 2401), 0u);
  const uint32_t seen = DomainId(*admin, "seen"), hidden = DomainId(*admin, "hidden");
  ASSERT_EQ(SetUser(*admin, hidden, 0, "eve"), 0u);

  // This account may list and modify FTP domains but is granted only "seen", and there only with
  // QVD_DOMAIN_USERS. Command 3005 with id 0 adds it as a new system account.
  tagSysAccount limited{};
  qvm::SetField(limited.name, "limited");
  qvm::SetField(limited.password, "l");
  limited.expiry = 99991231;
  limited.cardPolicy = 1;
  QVDSetRights(limited.rights, QVD_RIGHTS_FTP, QVD_FTP_DOMAINS | QVD_FTP_MODIFY);
  limited.domains[0] = {seen, QVD_DOMAIN_USERS};
  ASSERT_EQ(admin->Code(3005, AccountSet{0, limited}), 0u);

  auto c = LoggedOn("limited", "l");
  // It sees its one domain, with its own rights there.
  auto visible = Domains(*c, c->accountId);
  // The limited console is shown only "seen", with rights equal to its grant there instead of all
  // bits.
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(+visible[0].id, seen);
  EXPECT_EQ(+visible[0].rights, QVD_DOMAIN_USERS);

  // The hidden domain: neither read nor changed, and told apart from no
  // domain at all by nothing (an unknown id answers alike).
  for (const uint32_t other : {hidden, 4242u}) {
    // The hidden id and an id no domain has (4242) must give the same 202 for every read and
    // change. The console therefore cannot tell the two apart.
    EXPECT_EQ(c->Code(3101, other), 202u) << other;
    auto cfg = std::make_unique<ConfigSet>();
    cfg->domainId = other;
    EXPECT_EQ(CodeOf(c->Call(3102, cfg.get(), sizeof *cfg)), 202u) << other;
    EXPECT_EQ(c->Code(3103, Pair{other, 1}), 202u) << other;
    EXPECT_EQ(SetUser(*c, other, 0, "mallory"), 202u) << other;
    EXPECT_EQ(SetDomain(*c, other, "renamed", 2401), 202u) << other;
  }
  // Deleting needs its own right first.
  EXPECT_EQ(c->Code(3113, Pair{hidden, 0}), 209u);
  // The admin still finds "hidden" with eve in it, so the refused delete changed nothing.
  EXPECT_EQ(DomainId(*admin, "hidden"), hidden);
  EXPECT_EQ(Names(*admin, 2031, 1, hidden), std::vector<std::string>{"eve"});
  // In its own domain: users yes, groups no.
  EXPECT_EQ(SetUser(*c, seen, 0, "frank"), 0u);
  EXPECT_EQ(Word(*c->Call(3103, Pair{seen, 1}), 0), 0u);
  EXPECT_EQ(SetGroup(*c, seen, 0, "crew"), 209u);
  EXPECT_EQ(c->Code(3105, Pair{seen, 1}), 209u);
  // No new domains without the right to make them.
  EXPECT_EQ(SetDomain(*c, 0, "mine", 2402), 209u);
  // Lists of the hidden domain and of other users' domains carry no result
  // code: their empty answers, and the console stays connected.
  EXPECT_EQ(c->Call(2031, Pair{1, hidden}), std::string(sizeof(uint32_t), '\0'));
  // A 3111 for the admin's account id returns a zeroed DomainList of full size, not an error code.
  EXPECT_EQ(c->Call(3111, admin->accountId), std::string(sizeof(DomainList), '\0'));
  // The request's third field, 77, comes back as the third field of the head, while the other head
  // fields are 0.
  tagOnlineHead head{0, 0, 77};
  EXPECT_EQ(c->Call(3023, tagOnlineListRequest{QVD_KIND_FTPUSER, hidden, 77}),
            std::string(reinterpret_cast<const char*>(&head), sizeof head));
  // A working call after the refused ones shows the console is still connected.
  EXPECT_EQ(Word(*c->Call(3103, Pair{seen, 1}), 0), 0u);
}

// With the real FTP server: a domain whose port is taken is saved but answers
// 105 with a system-log line; once the port is free, sending it again starts it.
TEST_F(FtpCommands, ADomainThatCannotListenIsKeptAndReportedNotStarted) {
  // The guard's destructor resets the listener factory when the test leaves scope, including when
  // an ASSERT returns early.
  FTPInstallServer();
  struct NoServerAfter {
    ~NoServerAfter() { FTPSetListenerFactory(nullptr); }
  } noServerAfter;
  // Port 0 lets the system pick a free port. LocalPort reads which port was taken, and the socket
  // stays open so the domain cannot listen there.
  qvplat::ListenResult taken = qvplat::TcpListen(0, 1);
  ASSERT_EQ(taken.failed, qvplat::ListenResult::kOk);
  const uint16_t port = qvplat::LocalPort(taken.fd.Get());
  auto admin = Admin();
  EXPECT_EQ(SetDomain(*admin, 0, "busy", port), 105u);
  const uint32_t id = DomainId(*admin, "busy");
  ASSERT_NE(id, 0u);
  // After a minute tick system.ini names "busy", so the domain was saved even though it could not
  // listen.
  sys_->OnMinute();
  EXPECT_NE(ReadAll(Path("config/system.ini")).find("busy"), std::string::npos);
  // Reads up to 500 system-log entries across all dates. rfind at position 0 tests for a prefix,
  // so exactly one line must start with the domain's start message.
  std::vector<tagQvpLogInfo> lines(500);
  const unsigned long n = sys_->SystemLog().Read(0, 99991231, 0, lines.size(), lines.data());
  int started = 0;
  for (unsigned long i = 0; i < n; ++i) started += qvm::GetField(lines[i].text).rfind("START FTP DOMAIN [ busy ]", 0) == 0;
  EXPECT_EQ(started, 1);

  // Reset closes the socket and frees the port. Sending the same id again must succeed and show
  // the domain as running.
  taken.fd.Reset();
  EXPECT_EQ(SetDomain(*admin, id, "busy", port), 0u);
  const auto domains = Domains(*admin, admin->accountId);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(+domains[0].running, 1u);
}

TEST_F(FtpCommands, StatisticsOfADomainCoverItsUsersAndItsGroups) {
  auto admin = Admin();
  ASSERT_EQ(SetDomain(*admin, 0, "stats", 2500), 0u);
  const uint32_t id = DomainId(*admin, "stats");
  for (const char* g : {"g1", "g2", "g3"}) ASSERT_EQ(SetGroup(*admin, id, 0, g), 0u);
  ASSERT_EQ(SetUser(*admin, id, 0, "u1", {"g1", "g2", "g3"}), 0u);
  admin.reset();
  StopDaemon();
  {
    // Thirty days of transfers, newest first, up to the test's today.
    QVPTransDays days{};
    // The dates run back one day per row from the 14th. After the 1st comes 20261130, so 20261201
    // is followed by 20261130, 20261129 and so on.
    int date = 20261214;
    for (int i = 0; i < QVP_TRANS_DAYS; ++i) {
      days[i].date = static_cast<uint32_t>(date);
      days[i].logons = 1;
      days[i].downloadBytes = 1000 + i;
      date = date % 100 == 1 ? 20261130 : date - 1;
    }
    // The user's ini file is written while the daemon is stopped, so the restart loads these days.
    IQVIniCtrl ini("%sftpdomains/stats/users/u1.ini", home_.Path().c_str());
    ASSERT_TRUE(ini.SaveTransInfo("transinfo", days));
    ASSERT_TRUE(ini.Save());
  }
  StartDaemon();
  admin = Admin();
  struct {
    uint32_t kind, domain, id, first, last;
  } request{1, id, 0xFFFFFFFF, 20260101, 20261231};
  auto reply = admin->Call(2022, request);
  ASSERT_TRUE(reply);
  // 30 rows of the user and 30 of each group it belongs to.
  EXPECT_EQ(Word(*reply, 0), 120u);
  EXPECT_EQ(reply->size(), 4 + 120 * sizeof(tagTotalInfo));
  // The day reply holds 30 tagTransDayInfo rows, and its first word is the newest date written.
  auto days = admin->Call(2021, std::array<uint32_t, 3>{1, id, 4});
  ASSERT_TRUE(days);
  ASSERT_EQ(days->size(), 30 * sizeof(tagTransDayInfo));
  EXPECT_EQ(Word(*days, 0), 20261214u);
}

TEST_F(FtpCommands, DefaultsAndEveryDomainsSessions) {
  auto admin = Admin();
  // The defaults reply is a tagAnsFtpDefault whose message text must not be empty.
  auto defaults = admin->Call(3114, uint32_t{0});
  ASSERT_TRUE(defaults);
  ASSERT_EQ(defaults->size(), sizeof(tagAnsFtpDefault));
  EXPECT_FALSE(std::string(defaults->data() + offsetof(tagAnsFtpDefault, message)).empty());

  ASSERT_EQ(SetDomain(*admin, 0, "one", 2600), 0u);
  ASSERT_EQ(SetDomain(*admin, 0, "two", 2601), 0u);
  // Kind 1, domain 0 and since 0 ask for sessions across every domain. A 16-byte reply is the head
  // alone, with the counter sum at offset 8.
  auto all = admin->Call(3023, std::array<uint32_t, 4>{1, 0, 0, 0});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 16u);  // nobody is logged on
  uint64_t sum = 0;
  std::memcpy(&sum, all->data() + 8, 8);
  EXPECT_GE(sum, 2u);  // every registry starts its counter at 1
  // Nothing changed since: the same sum, no rows.
  struct {
    uint32_t kind, domain;
    uint64_t since;
  } since{1, 0, sum};
  auto again = admin->Call(3023, since);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 16u);
  uint64_t sum2 = 0;
  std::memcpy(&sum2, again->data() + 8, 8);
  EXPECT_EQ(sum2, sum);
}

}  // namespace
