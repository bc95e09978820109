// The account stores that keep their lists in the one account-list engine,
// driven alike through a small handle per store: system users, FTP users and
// groups, file and database service accounts, file and database transfer
// accounts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_test_env.h"
#include "db_account_store.h"
#include "fl_account_store.h"
#include "ftp_domain_store.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvflclt/fl_client.h"
#include "qvfile/paths.h"
#include "qvmemory/fields.h"

namespace fs = std::filesystem;

namespace {

// One store opened on an install folder.
class Store {
 public:
  // Stores are driven through this interface: Add answers the new id, while Rename and Delete
  // answer 0 on success and anything else on refusal, whatever each underlying call returns.
  virtual ~Store() = default;
  virtual uint32_t Add(const char* name) = 0;  // the new id, 0 when refused
  virtual uint32_t Rename(uint32_t id, const char* name) = 0;
  virtual uint32_t Delete(uint32_t id) = 0;
  virtual std::vector<tagUserListEx> Rows() = 0;
  virtual void Save() = 0;
  // The names of all rows, for membership checks; two rows of the same name become one entry.
  std::set<std::string> Names() {
    std::set<std::string> out;
    for (auto& r : Rows()) out.insert(qvm::GetField(r.account));
    return out;
  }
};

// Ignores the root it is opened with: CSystemModule finds its files through the process's install
// folder, which SetUp sets before any store opens.
class SystemStore : public Store {
 public:
  SystemStore() { m_.LoadConfig(); }
  // SetAccount answers a status rather than an id, so the new id is looked up by name once the add
  // succeeds.
  uint32_t Add(const char* name) override { return Put(0, name) == 0 ? Find(name) : 0; }
  uint32_t Rename(uint32_t id, const char* name) override { return Put(id, name); }
  uint32_t Delete(uint32_t id) override { return m_.DeleteAccount(id, nullptr); }
  std::vector<tagUserListEx> Rows() override {
    std::vector<tagUserListEx> rows(256);
    // The listing call's answer is capped at 256 before resizing, so the vector never grows past
    // the rows the buffer was given.
    rows.resize(std::min<uint32_t>(m_.GetAccountList(nullptr, rows.data(), 256), 256));
    return rows;
  }
  void Save() override { m_.SaveConfig(); }

 private:
  // A zeroed account with only a name and a far expiry; the same record serves an add (id 0) and a
  // rename (a known id).
  uint32_t Put(uint32_t id, const char* name) {
    tagSysAccount a{};
    qvm::SetField(a.name, name);
    a.expiry = 99991231;
    return m_.SetAccount(id, a);
  }
  // Linear scan of the current rows; the first row whose name matches wins, and 0 means no row has
  // that name.
  uint32_t Find(const char* name) {
    for (auto& r : Rows())
      if (qvm::GetField(r.account) == name) return r.id;
    return 0;
  }
  CSystemModule m_;
};

// One class for both FTP kinds: groups_ picks group or user records for every call. record_ is
// declared before store_, so it is initialised before store_ receives its address.
class FtpStore : public Store {
 public:
  FtpStore(const std::string& root, bool groups) : groups_(groups), store_(root + "ftpdomains/main/", 0, &record_) {
    store_.Load();
  }
  uint32_t Add(const char* name) override {
    uint32_t id = Put(0, name);
    return id;
  }
  // Put answers an id, so a nonzero id is turned into the status 0 and a refusal into 1.
  uint32_t Rename(uint32_t id, const char* name) override { return Put(id, name) ? 0 : 1; }
  uint32_t Delete(uint32_t id) override {
    std::string name;
    // The name that DelAccount reports back is not used here.
    return store_.DelAccount(id, groups_, &name);
  }
  std::vector<tagUserListEx> Rows() override {
    std::vector<tagUserListEx> rows(256);
    // The last argument is the inverse of groups_.
    rows.resize(store_.GetUserList(nullptr, rows.data(), 256, !groups_));
    return rows;
  }
  void Save() override { store_.Save(false); }
  // Exposes the manager to the group-membership test, which calls it directly.
  CFtpDomainManager& Domain() { return store_; }

 private:
  uint32_t Put(uint32_t id, const char* name) {
    if (groups_) {
      auto g = std::make_unique<tagAccountFTPGroup>();
      qvm::SetField(g->name, name);
      // On success the id is read back from the record that SetGroupInfo was handed, for a new
      // group and a renamed one alike.
      return store_.SetGroupInfo(id, g.get()) == 0 ? g->id : 0;
    }
    auto u = std::make_unique<tagAccountFTPUser>();
    qvm::SetField(u->name, name);
    u->expiry = 99991231;
    return store_.SetUserInfo(id, u.get()) == 0 ? u->id : 0;
  }
  bool groups_;
  tagFtpDomain record_{};
  CFtpDomainManager store_;
};

class FlServiceStore : public Store {
 public:
  explicit FlServiceStore(const std::string& root) : store_(root, 0, nullptr) { store_.Load(); }
  uint32_t Add(const char* name) override { return Put(0, name); }
  uint32_t Rename(uint32_t id, const char* name) override { return Put(id, name) ? 0 : 1; }
  uint32_t Delete(uint32_t id) override { return store_.DelAccount(id); }
  std::vector<tagUserListEx> Rows() override {
    std::vector<tagUserListEx> rows(256);
    rows.resize(store_.GetUserList(nullptr, rows.data(), 256));
    return rows;
  }
  void Save() override { store_.Save(); }

 private:
  uint32_t Put(uint32_t id, const char* name) {
    tagAccountFLService a{};
    qvm::SetField(a.name, name);
    // Here too the id comes back in the record passed to SetUserInfo.
    return store_.SetUserInfo(id, &a) == 0 ? a.id : 0;
  }
  CFLAccountStore store_;
};

class DbServiceStore : public Store {
 public:
  explicit DbServiceStore(const std::string& root) : store_(root, 0, nullptr) { store_.Load(); }
  uint32_t Add(const char* name) override { return Put(0, name); }
  uint32_t Rename(uint32_t id, const char* name) override { return Put(id, name) ? 0 : 1; }
  uint32_t Delete(uint32_t id) override { return store_.DelAccount(id); }
  std::vector<tagUserListEx> Rows() override {
    std::vector<tagUserListEx> rows(256);
    rows.resize(store_.GetUserList(nullptr, rows.data(), 256));
    return rows;
  }
  void Save() override { store_.Save(); }

 private:
  uint32_t Put(uint32_t id, const char* name) {
    auto a = std::make_unique<tagAccountDBService>();
    qvm::SetField(a->name, name);
    uint32_t newId = id;
    // This store reports a new id through newId. A rename keeps the id it was given, so an Add (id
    // 0) answers newId and a rename answers id.
    return store_.SetUserInfo(id, a.get(), &newId) == 0 ? (id ? id : newId) : 0;
  }
  CDBAccountStore store_;
};

// Ignores the root; the client works from the process's install folder. Save here is the client's
// OnMinute call, and the tests expect files and reloads to reflect changes once it has run.
class FlClientStore : public Store {
 public:
  FlClientStore() : client_(0, 0, nullptr) {}
  uint32_t Add(const char* name) override { return Put(0, name); }
  uint32_t Rename(uint32_t id, const char* name) override { return Put(id, name) ? 0 : 1; }
  uint32_t Delete(uint32_t id) override { return client_.DelAccount(id); }
  std::vector<tagUserListEx> Rows() override {
    std::vector<tagUserListEx> rows(256);
    rows.resize(client_.GetUserList(nullptr, rows.data(), 256));
    return rows;
  }
  void Save() override { client_.OnMinute(); }
  CQVFLClient& Client() { return client_; }

 private:
  uint32_t Put(uint32_t id, const char* name) {
    auto a = std::make_unique<tagAccountFLTrans>();
    qvm::SetField(a->connection.name, name);
    qvm::SetField(a->homepath, "/srv/mirror");  // never empty: that would be the root of the file system
    a->disabled = 1;
    // SetUserInfo gives no id back here, so the id of a new or renamed account is found by
    // scanning the rows for its name.
    if (client_.SetUserInfo(id, a.get()) != 0) return 0;
    for (auto& r : Rows())
      if (qvm::GetField(r.account) == name) return r.id;
    return 0;
  }
  CQVFLClient client_;
};

class DbClientStore : public Store {
 public:
  DbClientStore() : client_(nullptr) {}
  uint32_t Add(const char* name) override { return Put(0, name); }
  uint32_t Rename(uint32_t id, const char* name) override { return Put(id, name) ? 0 : 1; }
  uint32_t Delete(uint32_t id) override { return client_.DelAccount(id); }
  std::vector<tagUserListEx> Rows() override {
    std::vector<tagUserListEx> rows(256);
    rows.resize(client_.GetUserList(nullptr, rows.data(), 256));
    return rows;
  }
  void Save() override { client_.OnMinute(); }

 private:
  uint32_t Put(uint32_t id, const char* name) {
    auto a = std::make_unique<tagAccountDBTrans>();
    qvm::SetField(a->srvconn.name, name);
    a->disabled = 1;
    if (client_.SetUserInfo(id, a.get()) != 0) return 0;
    for (auto& r : Rows())
      if (qvm::GetField(r.account) == name) return r.id;
    return 0;
  }
  CQVDBClient client_;
};

// Describes one store kind to the tests: where its account files and its list live, and how to
// open it.
struct Kind {
  const char* title;
  const char* accountFolder;  // under the install folder
  // Relative to the install folder; the temporary-file test appends ".tmp~" to it.
  const char* listFile;
  // Receives the install folder; the system and transfer kinds ignore it.
  std::function<std::unique_ptr<Store>(const std::string& root)> open;
};

// Seven kinds, each run through every test in turn; the FTP users and groups share one list file
// but keep separate account folders.
const Kind kKinds[] = {
    {"system users", "config/system/", "config/system.ini",
     [](const std::string&) { return std::unique_ptr<Store>(new SystemStore()); }},
    {"ftp users", "ftpdomains/main/users/", "ftpdomains/main/service.ini",
     [](const std::string& root) { return std::unique_ptr<Store>(new FtpStore(root, false)); }},
    {"ftp groups", "ftpdomains/main/groups/", "ftpdomains/main/service.ini",
     [](const std::string& root) { return std::unique_ptr<Store>(new FtpStore(root, true)); }},
    {"file service", "config/flservice/", "config/flservice.ini",
     [](const std::string& root) { return std::unique_ptr<Store>(new FlServiceStore(root)); }},
    {"database service", "config/dbservice/", "config/dbservice.ini",
     [](const std::string& root) { return std::unique_ptr<Store>(new DbServiceStore(root)); }},
    {"file transfer", "config/fltransfer/", "config/fltransfer.ini",
     [](const std::string&) { return std::unique_ptr<Store>(new FlClientStore()); }},
    {"database transfer", "config/dbtransfer/", "config/dbtransfer.ini",
     [](const std::string&) { return std::unique_ptr<Store>(new DbClientStore()); }},
};

class AccountStores : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before any store opens, since three kinds find their files only through the
    // install folder.
    UseInstallFolder(root_.Path());
    SetTestClock(20261214, 120000);
  }
  std::unique_ptr<Store> Open(const Kind& k) { return k.open(root_.Path()); }
  // Account files are named in the file system's encoding.
  bool HasFile(const Kind& k, const std::string& name) {
    // A name that cannot be converted to the native encoding counts as having no file.
    std::string native;
    return QVFNativePath((root_ / (std::string(k.accountFolder) + name + ".ini")).c_str(), &native) &&
           fs::exists(native);
  }
  // Upper-case hex, two digits per byte, for failure messages where GBK names would print as
  // noise; "ab" gives "6162". The comma operator appends b only after snprintf has filled it.
  static std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) out += (std::snprintf(b, sizeof b, "%02X", c), b);
    return out;
  }
  std::set<std::string> Files(const Kind& k) {
    std::set<std::string> out;
    std::error_code ec;
    // The error_code overload makes a missing folder yield an empty set instead of throwing.
    for (auto& e : fs::directory_iterator(root_ / k.accountFolder, ec)) out.insert(e.path().filename().string());
    return out;
  }
  void Fresh() {
    // Wipes and recreates the same folder, so the install folder set in SetUp stays valid and each
    // kind starts empty.
    fs::remove_all(root_.Path());
    fs::create_directories(root_.Path());
  }
  TempFolder root_;
};

// 錦, 誠, 運: GBK characters whose trail byte is 0x5C.
const char* const kGbkNames[] = {"\xE5\x5C", "\xD5\x5C\xDF\x5C", "a\xE5\x5C" "b", "\xB0\x41\xE5\x5C"};

TEST_F(AccountStores, NoFileOutlivesItsAccount) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    Fresh();
    std::set<std::string> before;
    {
      auto s = Open(k);
      // Files that opening the store creates by itself are taken as the baseline, so only account
      // files are compared.
      before = Files(k);
      uint32_t ann = s->Add("ann"), ben = s->Add("ben");
      ASSERT_NE(s->Add("cat"), 0u);
      ASSERT_NE(ann, 0u);
      ASSERT_NE(ben, 0u);
      ASSERT_EQ(s->Rename(ben, "bob"), 0u);
      ASSERT_EQ(s->Delete(ann), 0u);
      s->Save();
    }
    std::set<std::string> expected = before;
    // After the rename and delete, only the renamed and the untouched accounts keep files: ann.ini
    // and ben.ini must both be gone.
    expected.insert({"bob.ini", "cat.ini"});
    EXPECT_EQ(Files(k), expected);
    auto again = Open(k);
    // A reopened store must not bring back either the deleted or the renamed account.
    EXPECT_EQ(again->Names().count("ann") + again->Names().count("ben"), 0u);
  }
}

TEST_F(AccountStores, GbkNamesAreStoredReloadedAndListed) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    Fresh();
    {
      auto s = Open(k);
      // Each name has a trail byte equal to a backslash, which must not be taken as a path
      // separator.
      for (const char* name : kGbkNames) EXPECT_NE(s->Add(name), 0u) << name;
      s->Save();
    }
    auto again = Open(k);
    const auto names = again->Names();
    for (const char* name : kGbkNames) {
      EXPECT_EQ(names.count(name), 1u) << Hex(name);
      EXPECT_TRUE(HasFile(k, name)) << Hex(name);
    }
    // A single-byte backslash stays refused.
    EXPECT_EQ(again->Add("a\\b"), 0u);
  }
}

// A process killed while it changes and saves its list leaves files that load:
// every account the list names has its file.
TEST_F(AccountStores, KillDuringSaveLeavesALoadableList) {
  // Three rounds by default, twenty when QV_FULL is set to any value.
  const int rounds = std::getenv("QV_FULL") ? 20 : 3;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    Fresh();
    for (int round = 0; round < rounds; ++round) {
      int ready[2];
      // The pipe lets the parent wait until the child has opened its store, so every kill lands
      // during the change-and-save loop rather than during the load.
      ASSERT_EQ(pipe(ready), 0);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(ready[0]);
        auto s = Open(k);
        (void)!write(ready[1], "x", 1);
        // Endless churn over names k0 to k6. A missing name is added; a present one is renamed to
        // r0 to r4 when i is a multiple of 3, else deleted; each step saves. For example, i=0 adds
        // k0, i=7 deletes it (7%3=1), i=14 adds it again, and i=21 renames it to r1 (21%5=1).
        for (uint32_t i = 0;; ++i) {
          const std::string name = "k" + std::to_string(i % 7);
          auto rows = s->Rows();
          auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return qvm::GetField(r.account) == name; });
          if (it == rows.end())
            s->Add(name.c_str());
          else if (i % 3 == 0)
            s->Rename(it->id, ("r" + std::to_string(i % 5)).c_str());
          else
            s->Delete(it->id);
          s->Save();
        }
      }
      // Closing the unused write end; the read below blocks until the child writes its byte.
      close(ready[1]);
      char c;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      close(ready[0]);
      // The delay grows by 7 ms each round (5, 12, 19 ms and so on), so the kills fall at
      // different points of a save.
      usleep(5000 + 7000 * round);
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      // Confirms that the kill ended the child, not an early exit of its own.
      ASSERT_TRUE(WIFSIGNALED(status));
      auto s = Open(k);
      for (const auto& name : s->Names())
        EXPECT_TRUE(HasFile(k, name)) << round << " " << name;
    }
  }
}

TEST_F(AccountStores, TemporaryFilesOfKilledSavesGoAtLoad) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.title);
    Fresh();
    {
      auto s = Open(k);
      ASSERT_NE(s->Add("ann"), 0u);
      s->Save();
    }
    // The names a save would use for its temporary copies of the list and of an account file.
    const std::string list = root_ / (std::string(k.listFile) + ".tmp~");
    const std::string account = root_ / (std::string(k.accountFolder) + "ann.ini.tmp~");
    WriteText(list, "[system]\r\n");
    WriteText(account, "[account]\r\n");
    auto s = Open(k);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(fs::exists(account));
    // Removing the leftovers must not cost the account that was properly saved.
    EXPECT_EQ(s->Names().count("ann"), 1u);
  }
}

TEST_F(AccountStores, BadSystemAccountIsSkippedAndKept) {
  // One name containing a slash, a duplicate of ann under ids 2 and 3, and bob under 5.
  WriteText(root_ / "config/system.ini",
            "[accounts]\r\naccount0=bad/name|4\r\naccount1=ann|2\r\naccount2=ann|3\r\naccount3=bob|5\r\n");
  WriteText(root_ / "config/system/ann.ini", "[account]\r\naccess=99991231|0|0\r\n");
  WriteText(root_ / "config/system/bob.ini", "[account]\r\naccess=99991231|0|0\r\n");
  {
    SystemStore s;
    EXPECT_EQ(s.Names(), (std::set<std::string>{"ann", "bob"})) << "no default admin beside loaded accounts";
    s.Save();
    // A new account takes an id above every line, the kept ones included.
    EXPECT_EQ(s.Add("cat"), 6u);
  }
  const std::string list = ReadAll(root_ / "config/system.ini");
  // After the save, the skipped bad line and the duplicate ann line stay in the list as they were
  // written.
  EXPECT_NE(list.find("=bad/name|4\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("=ann|3\r\n"), std::string::npos) << list;
  // Only bad lines: no default account either.
  WriteText(root_ / "config/system.ini", "[accounts]\r\naccount0=bad/name|4\r\n");
  SystemStore again;
  EXPECT_TRUE(again.Names().empty());
}

TEST_F(AccountStores, GroupsLeaveTheirMembersWhenDeletedAndFollowARename) {
  FtpStore groups(root_.Path(), true);
  CFtpDomainManager& d = groups.Domain();
  uint32_t staff = groups.Add("staff");
  ASSERT_NE(groups.Add("ops"), 0u);
  // Creates an FTP user in the named groups straight through the domain manager.
  auto member = [&](const char* name, std::initializer_list<const char*> in) {
    auto u = std::make_unique<tagAccountFTPUser>();
    qvm::SetField(u->name, name);
    int i = 0;
    for (const char* g : in) qvm::SetField(u->ingroup[i++], g);
    ASSERT_EQ(d.SetUserInfo(0, u.get()), 0u);
  };
  // Upper-case "STAFF" still counts ann as a member of staff, as the next check expects.
  member("ann", {"STAFF", "ops"});
  member("ben", {"ops"});
  EXPECT_EQ(d.GroupMembers("staff"), std::vector<std::string>{"ann"});
  ASSERT_EQ(groups.Rename(staff, "crew"), 0u);
  EXPECT_EQ(d.GroupMembers("crew"), std::vector<std::string>{"ann"});
  EXPECT_TRUE(d.GroupMembers("staff").empty());
  std::string name;
  // Deletes the renamed group by its id through the manager, with true selecting a group.
  ASSERT_EQ(d.DelAccount(staff, true, &name), 0u);
  // A new group of the old name grants nothing to the former members.
  ASSERT_NE(groups.Add("crew"), 0u);
  EXPECT_TRUE(d.GroupMembers("crew").empty());
  EXPECT_EQ(d.GroupMembers("ops"), (std::vector<std::string>{"ann", "ben"}));
  // No Save precedes this reload, so the test expects the membership changes to have reached disk
  // through the set and delete calls themselves.
  FtpStore reloaded(root_.Path(), true);
  EXPECT_TRUE(reloaded.Domain().GroupMembers("crew").empty());
  EXPECT_EQ(reloaded.Domain().GroupMembers("ops").size(), 2u);
}

}  // namespace
