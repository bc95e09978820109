// The FTP and account pages' forms driving a real daemon through the console's
// connection class, and curl as the FTP client of the domains they configure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "daemon_install.h"
#include "ftpforms/account_form.h"
#include "ftpforms/ftp_access_form.h"
#include "ftpforms/ftp_dir_forms.h"
#include "ftpforms/ftp_domain_forms.h"
#include "ftpforms/rights_group_form.h"
#include "qvftpsrv/ftp_records.h"
#include "temp_folder.h"
#include "test_io.h"

namespace {

namespace fs = std::filesystem;

// Binds a loopback socket to port 0 so the kernel picks an unused port, reads the chosen port
// back, and closes the socket so the daemon can bind that port.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Checks pred every 100 ms for seconds*10 rounds and once more at the end, so WaitFor(p, 10) tries
// 101 times over about ten seconds. Returns whether pred held.
template <class Pred>
bool WaitFor(Pred pred, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

// curl against the domain's port: its output and whether it exited 0.
struct CurlResult {
  std::string out;
  bool ok;
};
// -s hides progress while -S keeps error text, and 2>&1 folds that text into out. --noproxy '*'
// keeps proxy settings in the environment off the loopback address, and --max-time 10 bounds a
// stalled transfer.
CurlResult Curl(int port, const std::string& path, const std::string& args, const std::string& user = "carl:secret") {
  int status = 0;
  // path follows the port's slash, so "pub/" names a folder and "" the root.
  std::string out = Shell("curl -s -S --noproxy '*' --max-time 10 -u '" + user + "' " + args + " 'ftp://127.0.0.1:" +
                              std::to_string(port) + "/" + path + "' 2>&1",
                          &status);
  return {out, status == 0};
}

// The greeting line curl sees, or "" when nothing answers.
std::string Greeting(int port) {
  // The 220 greeting arrives before login, so any user name will do. -v prints the server's lines
  // with a "< " prefix.
  const std::string out = Curl(port, "", "-v --list-only", "nobody:x").out;
  const size_t at = out.find("< 220 ");
  if (at == std::string::npos) return "";
  // Skips the 6 bytes of "< 220 " and stops at the line end, so "< 220 hello shop\r\n" gives
  // "hello shop".
  return out.substr(at + 6, out.find_first_of("\r\n", at) - at - 6);
}

// Connection callbacks that these tests do not need.
struct Owner : SrvConnectOwner {
  void PostLostLink(uint32_t, CSrvConnect*) override {}
  void PostStatusRefresh() override {}
};

class FtpPagesE2E : public ::testing::Test {
 protected:
  // Each test gets a fresh daemon, the language table that error texts come from, and an admin
  // connection. Failure at any step aborts the test.
  void SetUp() override {
    daemon_ = std::make_unique<DaemonInstall>(FTPFORMS_BIN_DIR);
    ASSERT_TRUE(daemon_->Start());
    ASSERT_TRUE(LangTable().Load("qorrseng.lng", FTPFORMS_BIN_DIR));
    admin_ = Logon("admin", "417263", &adminId_);
    ASSERT_TRUE(admin_);
  }

  // Returns null when either connect or login fails, and the error text is dropped. id receives
  // the account id that Login reports.
  std::unique_ptr<CSrvConnect> Logon(const char* user, const char* password, uint32_t* id) {
    auto c = std::make_unique<CSrvConnect>(&owner_);
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    std::strcpy(info.host, "127.0.0.1");
    info.port = static_cast<uint32_t>(daemon_->Port());
    info.connectTimeout = 5;
    info.sendTimeout = info.recvTimeout = 20;
    std::string err;
    if (!c->Connect(info, &err) || !c->Login(user, password, &err, id)) return nullptr;
    return c;
  }

  // Lists the domains that account can see over the given connection, so the same call shows what
  // a limited operator sees. The list head is read and discarded.
  std::vector<tagFtpDomain> Domains(CSrvConnect& c, uint32_t account) {
    tagDomainListHead head{};
    return ReadDomainList(c.GetFtpDomainList(account, nullptr, nullptr), &head);
  }

  // The domain sheet as an operator fills it for a new domain.
  uint32_t NewDomain(const std::string& name, int port, const std::string& greeting) {
    // Returns 102 when the new-domain defaults cannot be loaded, otherwise the code from
    // SendDomain, which is 0 on success. Both forms read data before either writes it back.
    FtpDomainSheetData data;
    if (!LoadDomainForNew(*admin_, adminId_, &data)) return 102;
    CPGFtpCfgsysForm settings;
    settings.FromRecord(data);
    settings.name = name;
    settings.bindText = "127.0.0.1";
    settings.portText = std::to_string(port);
    CPGFtpMsgcfgForm messages;
    messages.FromRecord(*data.config);
    messages.messages[0] = greeting;
    // ToRecord returns the id of a refused control; kFtpCfgsysOk means every field was taken.
    EXPECT_EQ(settings.ToRecord(&data), kFtpCfgsysOk);
    messages.ToRecord(data.config.get());
    return SendDomain(*admin_, adminId_, data);
  }

  // Exact, case-sensitive match on the name. Returns 0 when no visible domain has it.
  uint32_t DomainId(const std::string& name) {
    for (const tagFtpDomain& d : Domains(*admin_, adminId_))
      if (name == d.name) return d.id;
    return 0;
  }

  // What the independent reader finds in the daemon's files, once it holds want.
  std::string StoredFiles(const std::string& domain, const std::string& user, const std::string& want) {
    std::string out;
    // The reader is rerun until want appears or 70 s pass. The last output is returned even when
    // want never showed, so the caller's failed expectation prints it.
    WaitFor(
        [&] {
          out = Shell("/usr/bin/python3 " FTPFORMS_TESTS_DIR "ftp_files_reader.py '" + daemon_->Folder() + "' " + domain +
                      " " + user);
          return out.find(want) != std::string::npos;
        },
        70);
    return out;
  }

  Owner owner_;
  std::unique_ptr<DaemonInstall> daemon_;
  std::unique_ptr<CSrvConnect> admin_;
  uint32_t adminId_ = 0;
};

TEST_F(FtpPagesE2E, DomainSheetCreatesChangesControlsAndDeletesAServedDomain) {
  // New-domain defaults straight from the daemon: port 21, active 15, every used message set, and
  // the slot at index QVFTP_USED_MESSAGES empty.
  FtpDomainSheetData fresh;
  ASSERT_TRUE(LoadDomainForNew(*admin_, adminId_, &fresh));
  EXPECT_EQ(+fresh.domain.port, 21);
  EXPECT_EQ(fresh.config->active, 15u);
  CPGFtpMsgcfgForm defaults;
  defaults.FromRecord(*fresh.config);
  for (const std::string& m : defaults.messages) EXPECT_FALSE(m.empty());
  EXPECT_EQ(fresh.config->message[QVFTP_USED_MESSAGES][0], 0);

  const int port = FreePort();
  ASSERT_EQ(NewDomain("shop", port, "hello shop"), 0u);
  CPGFtpdomainForm page;
  // The first reply counts as a change; a second identical reply does not.
  ASSERT_TRUE(page.TakeList(Domains(*admin_, adminId_)));
  ASSERT_EQ(page.held.size(), 1u);
  const std::vector<std::string> row = page.RowTexts(0);
  EXPECT_EQ(row[1], "shop");
  // The bind column shows the dotted address that NewDomain set.
  EXPECT_EQ(row[2], "127.0.0.1");
  EXPECT_EQ(row[3], std::to_string(port));
  EXPECT_EQ(page.RowImage(0), 0);
  EXPECT_FALSE(page.TakeList(Domains(*admin_, adminId_)));
  EXPECT_EQ(Greeting(port), "hello shop");

  FtpDomainSheetData data;
  // Loading for modify brings the stored greeting back at message 0. A change to one message is
  // then sent with the other fields as loaded.
  ASSERT_TRUE(LoadDomainForModify(*admin_, page.held[0], &data));
  CPGFtpMsgcfgForm messages;
  messages.FromRecord(*data.config);
  EXPECT_EQ(messages.messages[0], "hello shop");
  messages.messages[0] = "hello again";
  messages.ToRecord(data.config.get());
  ASSERT_EQ(SendDomain(*admin_, adminId_, data), 0u);
  EXPECT_EQ(Greeting(port), "hello again");
  // "-" stands in the user position, so the reader shows the domain's own files.
  const std::string files = StoredFiles("shop", "-", "message.ready=hello again");
  EXPECT_NE(files.find("message.ready=hello again"), std::string::npos) << files;
  EXPECT_NE(files.find("port=" + std::to_string(port)), std::string::npos) << files;
  EXPECT_NE(files.find("bind=127.0.0.1"), std::string::npos) << files;

  const uint32_t id = page.held[0].id;
  // The third argument picks the action, as the trailing comments name. A stopped domain stops
  // answering, and its row then shows image 1.
  ASSERT_EQ(admin_->ServiceControl(1, id, 1, 0), 0u);  // stop
  EXPECT_TRUE(WaitFor([&] { return Greeting(port).empty(); }, 10));
  // The result is not needed here, only the refreshed held rows.
  page.TakeList(Domains(*admin_, adminId_));
  EXPECT_EQ(page.RowImage(0), 1);
  ASSERT_EQ(admin_->ServiceControl(1, id, 0, 0), 0u);  // start
  EXPECT_TRUE(WaitFor([&] { return Greeting(port) == "hello again"; }, 10));
  ASSERT_EQ(admin_->ServiceControl(1, id, 2, 0), 0u);  // restart
  EXPECT_TRUE(WaitFor([&] { return Greeting(port) == "hello again"; }, 10));

  // A name taken without regard to case is refused with its text.
  const uint32_t taken = NewDomain("SHOP", FreePort(), "x");
  EXPECT_EQ(taken, 201u);
  EXPECT_EQ(LangTable().GetErrorText(static_cast<int>(taken)), "The account already exists");

  // The domain has a folder under ftpdomains named after it. Deleting the domain removes the
  // folder and the listener.
  ASSERT_TRUE(fs::exists(daemon_->Folder() + "ftpdomains/shop"));
  ASSERT_EQ(admin_->DeleteFtpDomain(id, adminId_), 0u);
  EXPECT_FALSE(fs::exists(daemon_->Folder() + "ftpdomains/shop"));
  EXPECT_TRUE(WaitFor([&] { return Greeting(port).empty(); }, 10));
  // The list goes from one row to none, so TakeList reports a change.
  EXPECT_TRUE(page.TakeList(Domains(*admin_, adminId_)));
  EXPECT_TRUE(page.held.empty());
}

// A user's whole record as the account sheet's pages leave it.
struct UserSheet {
  // Held on the heap. The general, home and folder pages below each write their part into this one
  // record.
  std::unique_ptr<tagAccountFTPUser> record = std::make_unique<tagAccountFTPUser>();
  CPGAccountForm general;
};

TEST_F(FtpPagesE2E, FtpUserMadeThroughThePagesIsServed) {
  const int port = FreePort();
  ASSERT_EQ(NewDomain("files", port, "hello files"), 0u);
  const uint32_t domain = DomainId("files");
  TempFolder tmp;
  const std::string home = tmp / "home", pub = tmp / "pub";
  fs::create_directories(home);
  fs::create_directories(pub);
  std::ofstream(home + "/home.txt") << "from home\n";
  std::ofstream(tmp / "a.txt") << "upload\n";
  std::ofstream(tmp / "a.tmp") << "refused\n";

  // New account defaults: a year's expiry, every home right.
  UserSheet sheet;
  tagAccountFTPUser& user = *sheet.record;
  // The date is a yyyymmdd number, as 99991231 below shows, so adding 10000 moves it one year on.
  user.expiry = ConsoleToday() + 10000;
  // Every home right starts set. The home page below clears all boxes except read, list and
  // sub-folders.
  user.homepath.access = 0xFFFFFFFF;
  CPGAccountForm& general = sheet.general;
  general.LoadFtpUser(user, ConsoleToday());
  general.name = "carl";
  general.passwordKind = 1;
  general.password = "secret";
  // With password kind 1, OnOK replaces the typed password by its digest before the record is
  // stored.
  general.OnOK();
  EXPECT_EQ(general.password, "5EF50BDFAEBA5BE9DABDC9804099A663");  // md5("secret")

  CPGFtpcfgHomepathForm homePage;
  homePage.FromRecord(user.homepath);
  for (bool& b : homePage.bits.checked) b = false;
  homePage.bits.checked[0] = homePage.bits.checked[8] = homePage.bits.checked[12] = true;  // read, list, sub-folders
  homePage.folder = home;

  CPGFtpDircfgForm folders;
  folders.FromRecord(user.mapedpath);
  CDlgFtpDirForm dir;
  dir.FromRecord(CPGFtpDircfgForm::NewMapping());
  // The mapping's name comes from the browsed folder's last part; the trailing slash is ignored.
  dir.TakeBrowsed(pub + "/");
  EXPECT_EQ(dir.name, "pub");
  for (bool& b : dir.bits.checked) b = false;
  // Write; the server asks for "inherit" (sub-folders) for anything below a mapping's root.
  dir.bits.checked[1] = dir.bits.checked[12] = true;
  // An excluding mask, so an upload named *.tmp into this mapping is refused, as checked below.
  tagFileMask tmpMask{};
  std::strcpy(tmpMask.pattern, "*.tmp");
  tmpMask.flags = QV_MASK_EXCLUDE;
  ASSERT_TRUE(dir.masks.New(tmpMask));
  tagMapedPath mapping;
  // kFtpDirOk means the dialog accepted the name, folder and rights.
  ASSERT_EQ(dir.ToRecord(&mapping), kFtpDirOk);
  ASSERT_TRUE(folders.Add(mapping));

  // The general page writes first. The home and folder pages then write homepath and mapedpath
  // after it.
  ASSERT_EQ(general.StoreFtpUser(&user), kAccountOk);
  homePage.ToRecord(&user.homepath);
  folders.ToRecord(user.mapedpath);
  // Id 0 adds a new user to the domain.
  ASSERT_EQ(admin_->SetFtpUser(domain, 0, user), 0u);

  EXPECT_EQ(Curl(port, "home.txt", "").out, "from home\n");
  // -T uploads the local file into the "pub/" folder under its own name.
  const CurlResult upload = Curl(port, "pub/", "-T " + (tmp / "a.txt"));
  EXPECT_TRUE(upload.ok) << upload.out;
  EXPECT_EQ(ReadAll(pub + "/a.txt"), "upload\n");
  EXPECT_FALSE(Curl(port, "pub/", "-T " + (tmp / "a.tmp")).ok);
  EXPECT_FALSE(fs::exists(pub + "/a.tmp"));
  EXPECT_FALSE(Curl(port, "home.txt", "", "carl:wrong").ok);

  uint32_t userId = 0;
  // Finds carl's id by account name among the domain's listed rows.
  for (const tagUserList& row : ReadUserList(admin_->GetUserList(1, domain)))
    if (std::string(row.account) == "carl") userId = row.id;
  ASSERT_NE(userId, 0u);
  // The record follows a 4-byte word in the reply. When the reply is short, the expectation fails
  // and a zeroed record is returned.
  auto fetch = [&] {
    ReplyView reply = admin_->GetFtpUser(domain, userId);
    EXPECT_TRUE(reply.Has(4, sizeof(tagAccountFTPUser)));
    auto r = std::make_unique<tagAccountFTPUser>();
    if (reply.Has(4, sizeof *r)) std::memcpy(r.get(), reply.data + 4, sizeof *r);
    return r;
  };
  // Disabled, and expired from today, the user is refused; restored, served again.
  const struct {
    bool disabled;
    uint32_t expiry;
    bool served;
  } states[] = {{true, ConsoleToday() + 10000, false}, {false, ConsoleToday(), false}, {false, 99991231, true}};
  for (const auto& s : states) {
    auto r = fetch();
    CPGAccountForm page;
    page.LoadFtpUser(*r, ConsoleToday());
    EXPECT_EQ(page.password, "5EF50BDFAEBA5BE9DABDC9804099A663");
    page.OnOK();  // a stored digest stays as it is
    page.disabled = s.disabled;
    // DateToPicker turns the yyyymmdd number into the form's date fields.
    page.expiry = DateToPicker(s.expiry);
    ASSERT_EQ(page.StoreFtpUser(r.get()), kAccountOk);
    // Passing carl's id updates his record instead of adding a user.
    ASSERT_EQ(admin_->SetFtpUser(domain, userId, *r), 0u);
    EXPECT_EQ(Curl(port, "home.txt", "").ok, s.served) << s.disabled << " " << s.expiry;
  }

  // A group with a mapping, joined through the group chooser.
  auto group = std::make_unique<tagAccountFTPGroup>();
  CPGAccountForm groupPage;
  groupPage.LoadFtpGroup(*group);
  groupPage.name = "staff";
  ASSERT_EQ(groupPage.StoreFtpGroup(group.get()), kAccountOk);
  CDlgFtpDirForm docs;
  docs.FromRecord(CPGFtpDircfgForm::NewMapping());
  docs.name = "docs";
  // The group's mapping is named docs, points at carl's home folder, and takes the group's first
  // mapping slot.
  docs.folder = home;
  ASSERT_EQ(docs.ToRecord(&group->mapedpath[0]), kFtpDirOk);
  // Id 0 creates the group.
  ASSERT_EQ(admin_->SetFtpGroup(domain, 0, *group), 0u);

  auto r = fetch();
  CPGAccountForm page;
  page.LoadFtpUser(*r, ConsoleToday());
  CDlgFtpGroupForm chooser;
  // The chooser lists the domain's groups and checks those named in page.groups; carl is in none
  // yet.
  chooser.FromReply(ReadUserList(admin_->GetUserList(2, domain)), page.groups);
  ASSERT_EQ(chooser.rows.size(), 1u);
  EXPECT_FALSE(chooser.rows[0].checked);
  chooser.rows[0].checked = true;
  // ToText joins the checked names, so one group gives just "staff".
  page.groups = chooser.ToText();
  EXPECT_EQ(page.groups, "staff");
  ASSERT_EQ(page.StoreFtpUser(r.get()), kAccountOk);
  ASSERT_EQ(admin_->SetFtpUser(domain, userId, *r), 0u);

  r = fetch();
  CPGFtpDircfgForm merged;
  // The fetched record holds carl's own mapping and the group's mapping, the latter marked as
  // inherited from staff.
  merged.FromRecord(r->mapedpath);
  const auto rows = merged.Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // The two rows are told apart by name rather than by position.
    const bool own = rows[i].name == "pub";
    EXPECT_EQ(rows[i].inherited, !own) << rows[i].name;
    EXPECT_EQ(rows[i].group, own ? "" : "staff") << rows[i].name;
    EXPECT_EQ(merged.CanModify(i), own) << rows[i].name;
    EXPECT_EQ(rows[i].name, own ? "pub" : "docs");
  }
  merged.ToRecord(r->mapedpath);
  EXPECT_STREQ(r->mapedpath[0].name, "pub");  // the page sends the user's own mappings alone
  EXPECT_EQ(r->mapedpath[1].name[0], 0);
  ASSERT_EQ(admin_->SetFtpUser(domain, userId, *r), 0u);
  r = fetch();
  merged.FromRecord(r->mapedpath);
  EXPECT_EQ(merged.Count(), 2);  // the group's mapping is not stored twice

  // carl's files hold only his own mapping at path0, besides the home folder and the domain's
  // greeting.
  const std::string files = StoredFiles("files", "carl", "mapedpath.path0=" + pub);
  EXPECT_NE(files.find("homepath.path0=" + home), std::string::npos) << files;
  EXPECT_NE(files.find("mapedpath.path0=" + pub), std::string::npos) << files;
  EXPECT_EQ(files.find("mapedpath.path1="), std::string::npos) << files;
  EXPECT_NE(files.find("message.ready=hello files"), std::string::npos) << files;
}

// A system account made on the rights pages.
std::unique_ptr<tagSysAccount> NewSystemUser(const char* name, const char* password) {
  auto r = std::make_unique<tagSysAccount>();
  // All 16 rights words are set to 0xFFFFFFFF before the page loads the record, so every rights
  // page starts fully checked.
  for (int w = 0; w < 16; ++w) QVDSetRights(r->rights, w, 0xFFFFFFFF);
  r->cardPolicy = 1;
  CPGAccountForm general;
  general.LoadSysAccount(*r, ConsoleToday());
  general.name = name;
  general.password = password;
  // OnOK runs before StoreSysAccount, as it does on the account page's save.
  general.OnOK();
  general.StoreSysAccount(r.get());
  return r;
}

// Returns null when the reply is shorter than the 4-byte word plus the record.
std::unique_ptr<tagSysAccount> FetchSystemUser(CSrvConnect& c, uint32_t id) {
  ReplyView reply = c.GetAccount(id);
  if (!reply.Has(4, sizeof(tagSysAccount))) return nullptr;
  auto r = std::make_unique<tagSysAccount>();
  std::memcpy(r.get(), reply.data + 4, sizeof *r);
  return r;
}

TEST_F(FtpPagesE2E, SystemUserRightsReachTheDaemon) {
  ASSERT_EQ(NewDomain("shop", FreePort(), "hello shop"), 0u);
  ASSERT_EQ(NewDomain("web", FreePort(), "hello web"), 0u);
  const uint32_t shop = DomainId("shop"), web = DomainId("web");

  // "ops": users of "shop" only; FTP domain control, new and modify, no delete.
  auto ops = NewSystemUser("ops", "opspw");
  CRTFTPAccessForm access;
  // A fresh account's FTP word is 0xFFFFFFFF, which shows as all domains.
  access.FromRecord(QVDRights(ops->rights, QVD_RIGHTS_FTP), ops->domains);
  EXPECT_TRUE(access.allDomains);
  access.SetDomains(Domains(*admin_, adminId_));
  ASSERT_EQ(access.rows.size(), 2u);
  // Boxes 0, 2 and 3 give 0x01 | 0x04 | 0x08 = 0x0D. Box 0 is domain control, which new and modify
  // need.
  const bool boxes[5] = {true, false, true, true, false};
  std::copy(boxes, boxes + 5, access.boxes);
  access.allDomains = false;
  for (size_t i = 0; i < access.rows.size(); ++i) {
    if (access.rows[i].id != shop) continue;
    access.rows[i].checked = true;
    CDlgFtpDomainAccessForm one;
    one.FromRecord(access.RowAccess(i));
    EXPECT_TRUE(one.group.all);
    // Clears every right for shop and sets box 1 alone, giving shop's entry 0x02. ops later sees
    // that value as its rights there.
    one.group.ClickAll(false);
    one.group.ClickBox(1, true);  // user manage
    access.SetRowAccess(i, one.ToRecord());
  }
  uint32_t word = 0;
  // Writes the word, and an entry for each checked row into ops->domains. web's row is unchecked,
  // so web gets no entry.
  access.ToRecord(&word, ops->domains);
  EXPECT_EQ(word, 0x0Du);
  QVDSetRights(ops->rights, QVD_RIGHTS_FTP, word);
  CPGQorUserAccessForm daemonPage;
  // The daemon rights are loaded and stored back unchanged, all set.
  daemonPage.FromRecord(QVDRights(ops->rights, QVD_RIGHTS_DAEMON));
  EXPECT_TRUE(daemonPage.group.all);
  QVDSetRights(ops->rights, QVD_RIGHTS_DAEMON, daemonPage.ToRecord());
  // Account id 0 creates the account; Word(0) is the reply's status word.
  ASSERT_EQ(admin_->SetAccount(0, *ops).Word(0), 0u);

  uint32_t opsId = 0;
  auto asOps = Logon("ops", "opspw", &opsId);
  ASSERT_TRUE(asOps);
  // ops sees only the domain named in its entries.
  const auto seen = Domains(*asOps, opsId);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_STREQ(seen[0].name, "shop");
  EXPECT_EQ(+seen[0].rights, 0x02u);
  auto user = std::make_unique<tagAccountFTPUser>();
  std::strcpy(user->name, "u1");
  EXPECT_EQ(asOps->SetFtpUser(shop, 0, *user), 0u);
  // Delete is not among ops' rights on shop, so the daemon refuses with a nonzero code.
  EXPECT_EQ(asOps->DeleteFtpDomain(shop, opsId), 209u);

  // The admin adds "web"; an operator who sees only "shop" then edits ops.
  auto stored = FetchSystemUser(*admin_, opsId);
  ASSERT_TRUE(stored);
  // Gives ops an entry for web, a domain lim cannot see.
  stored->domains[1] = {web, 0x1F};
  ASSERT_EQ(admin_->SetAccount(opsId, *stored).Word(0), 0u);
  auto lim = NewSystemUser("lim", "limpw");
  // lim has the FTP word 0x1F and every right on shop alone.
  QVDSetRights(lim->rights, QVD_RIGHTS_FTP, 0x1F);
  lim->domains[0] = {shop, 0xFFFFFFFF};
  ASSERT_EQ(admin_->SetAccount(0, *lim).Word(0), 0u);
  uint32_t limId = 0;
  auto asLim = Logon("lim", "limpw", &limId);
  ASSERT_TRUE(asLim);
  auto edited = FetchSystemUser(*asLim, opsId);
  ASSERT_TRUE(edited);
  CRTFTPAccessForm limPage;
  limPage.FromRecord(QVDRights(edited->rights, QVD_RIGHTS_FTP), edited->domains);
  // lim's own domain list limits the page's rows to shop.
  limPage.SetDomains(Domains(*asLim, limId));
  ASSERT_EQ(limPage.rows.size(), 1u);
  EXPECT_TRUE(limPage.rows[0].checked);
  // Replaces shop's entry with 0x03.
  limPage.SetRowAccess(0, 0x03);
  // ToRecord keeps entries for domains not shown on the page, so web's 0x1F survives lim's save.
  limPage.ToRecord(&word, edited->domains);
  QVDSetRights(edited->rights, QVD_RIGHTS_FTP, word);
  ASSERT_EQ(asLim->SetAccount(opsId, *edited).Word(0), 0u);
  auto after = FetchSystemUser(*admin_, opsId);
  ASSERT_TRUE(after);
  EXPECT_EQ(+after->domains[0].domainId, shop);
  EXPECT_EQ(+after->domains[0].rights, 0x03u);
  EXPECT_EQ(+after->domains[1].domainId, web);
  EXPECT_EQ(+after->domains[1].rights, 0x1Fu);
}

}  // namespace
