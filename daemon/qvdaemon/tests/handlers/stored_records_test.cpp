// Records a console sends to be stored in the settings files: one that a file
// cannot keep as it is (a '|' inside a '|'-separated field, a line break that
// is not a CR LF pair, an IP rule that does not read back) is refused whole
// with 209 and changes nothing, in memory or on disk; a text that fills its
// field is cut between characters and kept; a save that cannot reach the disk
// is answered with its failure.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "handlers_test_env.h"
#include "qvdaemon/command_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvplus/trans_stats.h"
#include "test_io.h"

namespace {

namespace fs = std::filesystem;

// One body of each command that stores a record; a row spoils one of them.
struct Bodies {
  // Each member is value-initialized, so every text field starts empty and every id zero until
  // Valid fills it in.
  tagFtpUserRequest user{};
  tagFtpGroupRequest group{};
  tagFtpConfigRequest config{};
  tagFtpDomainRequest domain{};
  tagAccountMessage account{};
  tagPasswordSetRequest password{};
};
using Spoil = std::function<void(Bodies&)>;

// A command and the body it stores.
std::pair<const void*, size_t> BodyOf(uint32_t command, const Bodies& b) {
  // Commands not listed here, such as 3022, fall through to the password request.
  switch (command) {
    case 3104: return {&b.user, sizeof b.user};
    case 3106: return {&b.group, sizeof b.group};
    case 3102: return {&b.config, sizeof b.config};
    case 3112: return {&b.domain, sizeof b.domain};
    case 3005: return {&b.account, sizeof b.account};
    default: return {&b.password, sizeof b.password};
  }
}

// One mapped folder with access 1 and a single mask with flags 1. Several rows later overwrite
// this mask's pattern to spoil the body.
void Folder(tagMapedPath& m, const char* name, const char* path, const char* pattern) {
  qvm::SetField(m.name, name);
  qvm::SetField(m.path, path);
  m.access = 1;
  m.masks[0].flags = 1;
  qvm::SetField(m.masks[0].pattern, pattern);
}

// An allowing IP rule whose low address is written as four text parts. The spoiling rows overwrite
// one part with text such as "999", "1x", "300" or "ab", which cannot be read back as an address
// part.
void Loopback(tagIPAccess& r) {
  r.allow = 1;
  const char* parts[4] = {"127", "0", "0", "1"};
  for (int i = 0; i < 4; ++i) qvm::SetField(r.low[i], parts[i]);
}

// A field filled to its last byte with double-byte characters, no terminator,
// and what of it can be kept: every character but the last.
template <size_t N>
std::string FillWithGbk(char (&field)[N]) {
  // The field must hold whole two-byte characters. For example, a 100-byte field takes 50
  // characters, and the first 98 bytes are returned as the text to be kept.
  static_assert(N % 2 == 0);
  // Every pair is the same two-byte character, and no byte is left for a terminator.
  for (size_t i = 0; i < N; i += 2) field[i] = '\xB0', field[i + 1] = '\xA1';
  // The store is expected to drop the final character whole rather than keep half of it.
  return std::string(field, N - 2);
}

// Works like Console::Code, but on a reply that has already been fetched. A missing or short reply
// reads as kClosed, which never equals the expected 0, 209 or 304.
uint32_t Code(const std::optional<std::string>& reply) {
  uint32_t v = kClosed;
  if (reply && reply->size() >= 4) std::memcpy(&v, reply->data(), 4);
  return v;
}

class StoredRecords : public DaemonTest {
 protected:
  // Creates the records in order. The domain comes first because the other bodies need its id. The
  // group comes before the user because the user names group "g" in ingroup.
  void SetUp() override {
    DaemonTest::SetUp();
    admin_ = Admin();
    auto b = Valid();
    // domain_ is still 0 here, so this body creates a new domain rather than naming one.
    b->domain.domain.id = 0;
    ASSERT_EQ(Send(3112, *b), 0u);
    // The domain's id is read back by name, so the next Valid() carries it.
    domain_ = DomainId("d");
    b = Valid();
    b->group.groupId = 0;
    ASSERT_EQ(Send(3106, *b), 0u);
    // The same body is reused. user_ and account_ are still 0 at this point, so each send creates
    // a new record.
    b->user.userId = 0;
    ASSERT_EQ(Send(3104, *b), 0u);
    b->account.id = 0;
    ASSERT_EQ(Send(3005, *b), 0u);
    group_ = IdOf(1, "g");
    user_ = IdOf(1, "u");
    account_ = IdOf(0, "s");
    // A zero id means a lookup found no match, so all four records must exist before any test
    // runs.
    ASSERT_TRUE(domain_ && group_ && user_ && account_);
    sys_->OnMinute();
  }

  // The records as set up, each body naming what it changes.
  std::unique_ptr<Bodies> Valid() const {
    auto b = std::make_unique<Bodies>();
    tagFtpDomainRequest& d = b->domain;
    d.domain.id = domain_;
    d.domain.port = 2800;
    qvm::SetField(d.domain.name, "d");
    qvm::SetField(d.config.message[0], "welcome");
    d.config.active = 15;
    Loopback(d.config.ipaccess[0]);
    b->config.domainId = domain_;
    // The settings request carries the same config as the domain request, so sending either one
    // unchanged leaves the settings as they were set up.
    b->config.config = d.config;

    tagAccountFTPGroup& g = b->group.group;
    b->group.domainId = domain_;
    b->group.groupId = group_;
    qvm::SetField(g.name, "g");
    qvm::SetField(g.groupname, "the group");
    qvm::SetField(g.memo, "group memo");
    Folder(g.mapedpath[0], "pub", "/srv/pub", "*.txt");
    Loopback(g.ipaccess[0]);

    tagAccountFTPUser& u = b->user.user;
    b->user.domainId = domain_;
    b->user.userId = user_;
    qvm::SetField(u.name, "u");
    qvm::SetField(u.username, "the user");
    qvm::SetField(u.password, "secret");
    qvm::SetField(u.memo, "user memo");
    u.expiry = 99991231;
    Folder(u.homepath, "home", "/srv/home", "*");
    Folder(u.mapedpath[0], "pics", "/srv/pics", "*.jpg");
    qvm::SetField(u.ingroup[0], "g");
    Loopback(u.ipaccess[0]);

    tagSysAccount& a = b->account.account;
    b->account.id = account_;
    qvm::SetField(a.name, "s");
    qvm::SetField(a.password, "p");
    qvm::SetField(a.user, "the account");
    qvm::SetField(a.memo, "account memo");
    a.expiry = 99991231;
    a.cardPolicy = 1;

    // By default, sets the system account's password to "new"; command 3022 sends this body.
    b->password = {QVD_KIND_SYSTEM, 0, account_, "new"};
    return b;
  }

  uint32_t Send(uint32_t command, const Bodies& b) {
    auto [body, size] = BodyOf(command, b);
    return Code(admin_->Call(command, body, size));
  }

  // A reply of any size other than the whole list counts as not found. The loop stops at
  // QVD_MAX_DOMAINS even if the count is larger, so it never reads past the array.
  uint32_t DomainId(const char* name) {
    auto reply = admin_->Call(3111, admin_->accountId);
    if (!reply || reply->size() != sizeof(tagFtpDomainListReply)) return 0;
    auto list = std::make_unique<tagFtpDomainListReply>();
    std::memcpy(list.get(), reply->data(), sizeof *list);
    for (uint32_t i = 0; i < list->head.count && i < QVD_MAX_DOMAINS; ++i)
      if (qvm::GetField(list->domains[i].name) == name) return list->domains[i].id;
    return 0;
  }

  // The id of a system account (kind 0) or of the domain's FTP user or group (kind 1).
  uint32_t IdOf(uint32_t kind, const char* name) {
    // System accounts are listed without a domain, so kind 0 sends domain 0.
    auto reply = admin_->Call(2032, tagKindRequest{kind, kind ? domain_ : 0});
    // Rows follow the reply's 4-byte first word and are read only while a whole row fits. A
    // missing reply, or one with no matching row, gives 0.
    for (size_t at = 4; reply && at + sizeof(tagUserListEx) <= reply->size(); at += sizeof(tagUserListEx)) {
      tagUserListEx row;
      std::memcpy(&row, reply->data() + at, sizeof row);
      if (qvm::GetField(row.account) == name) return row.id;
    }
    return 0;
  }

  // What a console can read of the records.
  std::string Memory() {
    // Joins the raw bytes of seven reads, covering the four records and their lists. Any changed
    // byte, changed length or closed connection makes the string differ.
    std::string out;
    for (const auto& reply :
         {admin_->Call(3101, domain_), admin_->Call(3103, tagDomainItemRequest{domain_, user_}),
          admin_->Call(3105, tagDomainItemRequest{domain_, group_}), admin_->Call(3004, account_),
          admin_->Call(2032, tagKindRequest{1, domain_}), admin_->Call(2032, tagKindRequest{0, 0}),
          admin_->Call(3111, admin_->accountId)})
      out += (reply ? *reply : std::string("(no reply)")) + "\n--\n";
    return out;
  }

  // The settings files, with their contents.
  std::map<std::string, std::string> Disk() const {
    // Keyed by full path, so an added or removed file shows as a difference just as changed
    // contents do.
    std::map<std::string, std::string> files;
    for (const char* top : {"config", "ftpdomains"})
      for (const auto& e : fs::recursive_directory_iterator(Path(top))) {
        const std::string path = e.path().string();
        // Paths holding loginfo or transinfo are left out of the comparison.
        if (e.is_regular_file() && path.find("loginfo") == std::string::npos &&
            path.find("transinfo") == std::string::npos)
          files[path] = ReadAll(path);
      }
    return files;
  }

  void Restart() {
    // The console is released before the daemon stops. The new daemon reads the same install
    // folder back from disk, and may listen on a different port, which StartDaemon stores in
    // port_.
    admin_.reset();
    StopDaemon();
    StartDaemon();
    admin_ = Admin();
  }

  std::unique_ptr<Console> admin_;
  uint32_t domain_ = 0, group_ = 0, user_ = 0, account_ = 0;
};

TEST_F(StoredRecords, ARecordAFileCannotKeepIsRefusedWholeAndChangesNothing) {
  const struct {
    const char* what;
    uint32_t command;
    Spoil spoil;
  } rows[] = {
      {"user: a mask pattern holding '|'", 3104,
       [](Bodies& b) { qvm::SetField(b.user.user.mapedpath[0].masks[0].pattern, "*.jpg|*.png"); }},
      {"new user: a mask pattern holding '|'", 3104,
       [](Bodies& b) {
         // A new record needs id 0 and a name not yet taken, so the refusal cannot come from a
         // clash with "u".
         b.user.userId = 0;
         qvm::SetField(b.user.user.name, "v");
         qvm::SetField(b.user.user.mapedpath[0].masks[0].pattern, "*.jpg|*.png");
       }},
      {"user: a home folder mask holding '|'", 3104,
       [](Bodies& b) { qvm::SetField(b.user.user.homepath.masks[0].pattern, "a|b"); }},
      {"user: a memo with a line feed alone", 3104, [](Bodies& b) { qvm::SetField(b.user.user.memo, "one\ntwo"); }},
      {"user: a name holding '|'", 3104, [](Bodies& b) { qvm::SetField(b.user.user.name, "u|x"); }},
      {"user: a full name ending in CR", 3104, [](Bodies& b) { qvm::SetField(b.user.user.username, "full\r"); }},
      {"user: a group name with a line feed", 3104, [](Bodies& b) { qvm::SetField(b.user.user.ingroup[1], "a\nb"); }},
      {"user: a password with a line feed", 3104, [](Bodies& b) { qvm::SetField(b.user.user.password, "p\nq"); }},
      {"user: an IP rule that does not read back", 3104,
       [](Bodies& b) {
         // The second rule starts valid, so only the first address part, "999", spoils it.
         Loopback(b.user.user.ipaccess[1]);
         qvm::SetField(b.user.user.ipaccess[1].low[0], "999");
       }},
      {"group: a mask pattern holding '|'", 3106,
       [](Bodies& b) { qvm::SetField(b.group.group.mapedpath[0].masks[0].pattern, "*.jpg|*.png"); }},
      {"group: a memo with a line feed alone", 3106, [](Bodies& b) { qvm::SetField(b.group.group.memo, "\n"); }},
      {"group: a name holding '|'", 3106, [](Bodies& b) { qvm::SetField(b.group.group.name, "g|x"); }},
      {"group: a group name with a line feed", 3106, [](Bodies& b) { qvm::SetField(b.group.group.groupname, "a\nb"); }},
      {"group: an IP rule that does not read back", 3106,
       [](Bodies& b) { qvm::SetField(b.group.group.ipaccess[0].low[3], "1x"); }},
      {"settings: a message with a line feed alone", 3102,
       [](Bodies& b) { qvm::SetField(b.config.config.message[3], "too\nmany"); }},
      {"settings: an IP rule that does not read back", 3102,
       [](Bodies& b) { qvm::SetField(b.config.config.ipaccess[0].low[1], "300"); }},
      {"new domain: a name holding '|'", 3112,
       [](Bodies& b) {
         // With id 0 this is a new domain, so a refusal must also leave no new folder under
         // ftpdomains.
         b.domain.domain.id = 0;
         qvm::SetField(b.domain.domain.name, "e|f");
       }},
      {"new domain: a message with a line feed alone", 3112,
       [](Bodies& b) {
         b.domain.domain.id = 0;
         qvm::SetField(b.domain.domain.name, "e");
         qvm::SetField(b.domain.config.message[1], "x\n");
       }},
      {"domain: an IP rule that does not read back", 3112,
       [](Bodies& b) { qvm::SetField(b.domain.config.ipaccess[0].low[0], "ab"); }},
      {"renamed domain: a message ending in CR", 3112,
       [](Bodies& b) {
         // The rename goes with a bad message, so a partly applied save would show up as a renamed
         // folder.
         qvm::SetField(b.domain.domain.name, "renamed");
         qvm::SetField(b.domain.config.message[0], "hi\r");
       }},
      {"system user: a name holding '|'", 3005, [](Bodies& b) { qvm::SetField(b.account.account.name, "s|x"); }},
      {"system user: a memo with a line feed alone", 3005,
       [](Bodies& b) { qvm::SetField(b.account.account.memo, "one\ntwo"); }},
      {"system user: a display name ending in CR", 3005,
       [](Bodies& b) { qvm::SetField(b.account.account.user, "x\r"); }},
      {"system user: a password with a line feed", 3005,
       [](Bodies& b) { qvm::SetField(b.account.account.password, "p\nq"); }},
      {"new system user: a memo with a line feed alone", 3005,
       [](Bodies& b) {
         b.account.id = 0;
         qvm::SetField(b.account.account.name, "t");
         qvm::SetField(b.account.account.memo, "\n");
       }},
      {"system user's password with a line feed", 3022,
       [](Bodies& b) { qvm::SetField(b.password.password, "p\nq"); }},
      {"FTP user's password with CR", 3022,
       [](Bodies& b) {
         // Turns the password request toward the FTP user of the set-up domain. Its password field
         // is left empty and then set.
         b.password = {QVD_KIND_FTPUSER, b.user.domainId, b.user.userId, {}};
         qvm::SetField(b.password.password, "p\r");
       }},
  };
  // The day's first minute work notes its update check; the later ones write
  // only what changed.
  sys_->OnMinute();
  // Snapshots are taken once, after the minute work, and every refused row is compared against
  // them.
  const std::string memory = Memory();
  const auto disk = Disk();
  // Compared whole; the records are too large to be shown.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto b = Valid();
    row.spoil(*b);
    // 209 means the whole record was refused.
    EXPECT_EQ(Send(row.command, *b), 209u);
    // Minute work runs after each refused send, so any pending write would reach the disk before
    // the comparison.
    sys_->OnMinute();
    EXPECT_TRUE(Memory() == memory);
    EXPECT_EQ(Disk(), disk);
  }
  // After a restart the records are read back from disk, so both snapshots must still match.
  Restart();
  EXPECT_TRUE(Memory() == memory);
  EXPECT_EQ(Disk(), disk);
}

TEST_F(StoredRecords, TextsThatFillTheirFieldAreCutBetweenCharactersAndKept) {
  // The text at an offset of a reply (each reply begins with a 4-byte word).
  auto text = [](const std::optional<std::string>& reply, size_t offset) {
    // The text is read as a C string starting after the 4-byte word. It ends at the first zero
    // byte, which the stored text needs in order to stop at the kept part.
    return reply && reply->size() > 4 + offset ? std::string(reply->c_str() + 4 + offset) : std::string("(no reply)");
  };
  auto user = [&] { return text(admin_->Call(3103, tagDomainItemRequest{domain_, user_}), offsetof(tagAccountFTPUser, memo)); };
  auto group = [&] { return text(admin_->Call(3105, tagDomainItemRequest{domain_, group_}), offsetof(tagAccountFTPGroup, memo)); };
  // Adding 2 * 100 reaches message[2], assuming message entries lie 100 bytes apart.
  auto message = [&] { return text(admin_->Call(3101, domain_), offsetof(tagFtpConfig, message) + 2 * 100); };
  auto account = [&] { return text(admin_->Call(3004, account_), offsetof(tagSysAccount, memo)); };
  const struct {
    const char* what;
    uint32_t command;
    std::function<std::string(Bodies&)> set;  // returns what is to be kept
    std::function<std::string()> read;
  } rows[] = {
      {"user memo", 3104, [](Bodies& b) { return FillWithGbk(b.user.user.memo); }, user},
      {"user memo with CR LF pairs", 3104,
       [](Bodies& b) {
         qvm::SetField(b.user.user.memo, "one\r\ntwo\r\n");
         return std::string("one\r\ntwo\r\n");
       },
       user},
      {"group memo", 3106, [](Bodies& b) { return FillWithGbk(b.group.group.memo); }, group},
      {"domain message", 3102, [](Bodies& b) { return FillWithGbk(b.config.config.message[2]); }, message},
      {"system user memo", 3005, [](Bodies& b) { return FillWithGbk(b.account.account.memo); }, account},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto b = Valid();
    // set fills the body and returns the expected text, which is read back through the matching
    // command.
    const std::string kept = row.set(*b);
    EXPECT_EQ(Send(row.command, *b), 0u);
    EXPECT_EQ(row.read(), kept);
    // Checked again after a restart, so the cut text must also be what is written to disk and
    // loaded again.
    Restart();
    EXPECT_EQ(row.read(), kept);
  }
}

TEST_F(StoredRecords, ASaveThatCannotReachTheDiskIsAnsweredWithItsFailure) {
  const struct {
    const char* file;  // made a folder, so that no file can take its place
    uint32_t command;
    Spoil change;
  } rows[] = {
      {"ftpdomains/d/users/u.ini", 3104, [](Bodies& b) { qvm::SetField(b.user.user.memo, "changed"); }},
      {"ftpdomains/d/groups/g.ini", 3106, [](Bodies& b) { qvm::SetField(b.group.group.memo, "changed"); }},
      {"ftpdomains/d/service.ini", 3102, [](Bodies& b) { qvm::SetField(b.config.config.message[0], "changed"); }},
      {"ftpdomains/d/service.ini", 3112, [](Bodies& b) { qvm::SetField(b.domain.config.message[0], "again"); }},
      {"config/system/s.ini", 3005, [](Bodies& b) { qvm::SetField(b.account.account.memo, "changed"); }},
      {"config/system/s.ini", 3022, [](Bodies&) {}},
      {"ftpdomains/d/users/u.ini", 3022,
       [](Bodies& b) { b.password = {QVD_KIND_FTPUSER, b.user.domainId, b.user.userId, "new"}; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.command) + " " + row.file);
    // A folder with a child now sits where the file should be, so the save cannot replace it.
    fs::remove(Path(row.file));
    fs::create_directories(Path(row.file) + "/blocked");
    auto b = Valid();
    row.change(*b);
    // 304 is expected as the answer to a failed save.
    EXPECT_EQ(Send(row.command, *b), 304u);
    fs::remove_all(Path(row.file));
  }
}

}  // namespace
