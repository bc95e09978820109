/*
 * Tests the per-session virtual file system of the FTP service and the helpers that build listing
 * lines. Each fixture test stores groups and users through the service, logs a session on, then
 * drives its CFtpVirtualFS. Resolve maps a virtual path onto a real folder, along with the rights,
 * quota and base folder of the mapping in force. ChangeDir moves the current folder, List and
 * ListFacts build transfer text, and SpeedCheck reports rate limits. Refusals show up as reply
 * lines gathered in the session's replies and compared with Slot texts, so tests clear that vector
 * before the calls they check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "ftp_files_test_env.h"
#include "ftp_listing.h"
#include "qvmemory/data.h"
#include "qvrecords/file_rules.h"

namespace {

// Every right a mapping can carry, sub-folder access included; tests use it wherever only the path
// rules should decide.
constexpr uint32_t kAll = QV_MAP_SUBFOLDERS | QV_MAP_READ | QV_MAP_WRITE | QV_MAP_DELETE;

// Adds nothing to FtpFilesTest; it exists so these tests share one fixture name.
class FtpVirtualFS : public FtpFilesTest {};

TEST_F(FtpVirtualFS, ResolvesHomeMappingsAndGroupMappingsWithTheirOwnRights) {
  std::string pub = Folder("pub"), gpub = Folder("gpub"), shared = Folder("shared");
  AddGroup("staff", {Mapping("pub", gpub, kAll), Mapping("shared", shared, QV_MAP_READ, 5)});
  // The home folder gets only the read bit, which is why "/" resolves with bits QV_MAP_READ and
  // quota 0. The user's own mapping carries quota 7.
  uint32_t id = AddUser("ann", QV_MAP_READ, {Mapping("PUB", pub, QV_MAP_READ | QV_MAP_WRITE, 7)}, {"staff"});
  auto s = LoggedOn(id);
  CFtpVirtualFS& vfs = s->VirtualFS();

  struct Case {
    const char* argument;
    int result;
    std::string real;
    uint32_t bits;
    uint32_t quota;
    std::string base;
  };
  // The home folder lies at root_/home, so "/" and bare names resolve there.
  const std::string home = root_ / "home";
  const Case cases[] = {
      {"/", 0, home, QV_MAP_READ, 0, home},
      {"file.txt", 0, home + "/file.txt", QV_MAP_READ, 0, home},
      // The user's mapping wins over the group's of the same name, whatever the case.
      {"/pub", 0, pub, QV_MAP_READ | QV_MAP_WRITE, 7, pub},
      {"/Pub/", 0, pub, QV_MAP_READ | QV_MAP_WRITE, 7, pub},
      {"/shared", 0, shared, QV_MAP_READ, 5, shared},
      // Below the mapped folder itself needs the sub-folder bit of the mapping
      // in force: without it a mapping may be entered and listed, no more.
      {"/pub/file", 1, "", 0, 0, ""},
      {"/shared/a", 1, "", 0, 0, ""},
      {"/pub/sub/file", 1, "", 0, 0, ""},
      {"/shared/a/b", 1, "", 0, 0, ""},
      {"/sub/file", 1, "", 0, 0, ""},
  };
  // Replies are cleared per case so that Last() belongs to this argument, and so that a successful
  // resolution can be shown to have sent nothing.
  for (const Case& c : cases) {
    s->replies.clear();
    ASSERT_EQ(vfs.Resolve(c.argument), c.result) << c.argument;
    if (c.result) {
      EXPECT_EQ(s->Last(), s->Slot(550, 10)) << c.argument;
      continue;
    }
    EXPECT_TRUE(s->replies.empty());
    EXPECT_EQ(vfs.RealPath(), c.real) << c.argument;
    EXPECT_EQ(vfs.Bits(), c.bits) << c.argument;
    EXPECT_EQ(vfs.QuotaMB(), c.quota) << c.argument;
    EXPECT_EQ(vfs.BaseFolder(), c.base) << c.argument;
  }

  // The four refusals below are checked together, in call order, against the recorded replies.
  s->replies.clear();
  EXPECT_EQ(vfs.Resolve(""), 1);
  EXPECT_EQ(vfs.Resolve(nullptr), 1);
  EXPECT_EQ(vfs.Resolve("/../x"), 1);
  // An over-long path is refused with the same reply as an empty or null argument.
  EXPECT_EQ(vfs.Resolve(("/" + std::string(300, 'a')).c_str()), 1);
  EXPECT_EQ(s->replies, (std::vector<std::string>{s->Slot(550, 9), s->Slot(550, 9), s->Slot(550, 13),
                                                  s->Slot(550, 9)}));
}

TEST_F(FtpVirtualFS, GroupMappingWithSubfoldersReachesDeeperAndStaysInsideItsFolder) {
  std::string gpub = Folder("gpub");
  AddGroup("staff", {Mapping("data", gpub, kAll)});
  uint32_t id = AddUser("ann", QV_MAP_READ, {}, {"staff"});
  auto s = LoggedOn(id);
  // "a/b/.." collapses to "a" before the mapping's folder is joined, so both the real and virtual
  // paths come back without the dot-dot.
  ASSERT_EQ(s->VirtualFS().Resolve("/data/a/b/../c.txt"), 0);
  EXPECT_EQ(s->VirtualFS().RealPath(), gpub + "/a/c.txt");
  EXPECT_EQ(s->VirtualFS().VirtualPath(), "/data/a/c.txt");
  // Climbing above the mapped folder is refused, and so is a path that uses backslashes.
  EXPECT_EQ(s->VirtualFS().Resolve("/data/../../etc/passwd"), 1);
  EXPECT_EQ(s->VirtualFS().Resolve("/data/..\\..\\etc"), 1);
}

TEST_F(FtpVirtualFS, MappingsWithoutAnAbsoluteFolderAreRefused) {
  // Neither folder starts at the file system root: one is a drive-letter path and one is empty.
  // Both mappings carry every right, so only the folder form can refuse them.
  uint32_t id = AddUser("ann", QV_MAP_READ | QV_MAP_SUBFOLDERS,
                        {Mapping("win", "C:\\data", kAll), Mapping("empty", "", kAll)});
  auto s = LoggedOn(id);
  EXPECT_EQ(s->VirtualFS().Resolve("/win/x"), 1);
  // The mapping itself is refused too, not just paths below it.
  EXPECT_EQ(s->VirtualFS().Resolve("/empty/x"), 1) << "never the root of the file system";
  EXPECT_EQ(s->VirtualFS().Resolve("/empty"), 1);
}

TEST_F(FtpVirtualFS, ChangeDirectoryRollsBackOnEveryRefusal) {
  std::string pub = Folder("pub");
  Folder("pub/inner");
  Folder("home/sub");
  uint32_t id = AddUser("ann", QV_MAP_READ, {Mapping("pub", pub, QV_MAP_READ)});
  auto s = LoggedOn(id);
  CFtpVirtualFS& vfs = s->VirtualFS();
  struct Case {
    const char* argument;
    std::string reply;
    const char* current;
  };
  // Cases run in order and relative arguments start from the folder the previous case left. Every
  // refusal must leave CurrentDir where it was.
  const Case cases[] = {
      {"..", s->Slot(550, 9), "/"},
      {"/pub", "250 \"/pub\" is current directory.", "/pub"},
      {"..", "250 \"/\" is current directory.", "/"},
      {"/pub/..", "250 \"/\" is current directory.", "/"},
      {"pub", "250 \"/pub\" is current directory.", "/pub"},
      {"a/../../x", s->Slot(550, 13), "/pub"},  // that is /x, which does not exist
      {"a/../../../x", s->Slot(550, 9), "/pub"},
      {"/pub/deeper/still", s->Slot(550, 10), "/pub"},
      // Seen in /pub's listing, but its entries lie below what the mapping opens.
      {"/pub/inner", s->Slot(550, 10), "/pub"},
      {"/sub", "250 \"/sub\" is current directory.", "/sub"},
      {"/missing", s->Slot(550, 13), "/sub"},
      {"", s->Slot(550, 9), "/sub"},
  };
  for (const Case& c : cases) {
    vfs.ChangeDir(c.argument);
    EXPECT_EQ(s->Last(), c.reply) << c.argument;
    EXPECT_EQ(vfs.CurrentDir(), c.current) << c.argument;
  }
  // A 260-byte path is refused like an empty one and the current folder stays /sub.
  vfs.ChangeDir(("/" + std::string(260, 'x')).c_str());
  EXPECT_EQ(s->Last(), s->Slot(550, 9));
  EXPECT_EQ(vfs.CurrentDir(), "/sub");
}

TEST_F(FtpVirtualFS, ADeletedAccountStaysDeleted) {
  uint32_t id = AddUser("ann", QV_MAP_READ);
  uint32_t other = AddUser("bob", QV_MAP_READ);
  auto s = LoggedOn(id);
  // Before any change to the store, Refresh reports nothing to reload.
  EXPECT_EQ(s->VirtualFS().Refresh(), FtpRefresh::kUnchanged);
  // DelAccount returns 0 on success.
  ASSERT_EQ(service_->DelAccount(id, 0, "admin"), 0u);
  EXPECT_EQ(s->VirtualFS().Resolve("/x"), 1);
  EXPECT_EQ(s->Last(), "503 account deleted.");
  // A later change of the store (another account) does not bring it back.
  auto bob = std::make_unique<tagAnsGetFtpUserInfo>();
  // Editing a different account changes the store, which would make a session reload.
  service_->GetUserInfo(other, bob.get());
  qvm::SetField(bob->user.memo, "edited");
  ASSERT_EQ(service_->SetUserInfo(other, &bob->user, "admin"), 0u);
  s->replies.clear();
  s->VirtualFS().ChangeDir("/");
  QVMData listing;
  // A refused listing writes nothing into the buffer.
  EXPECT_FALSE(s->VirtualFS().List(&listing, false));
  EXPECT_EQ(listing.Length(), 0u);
  unsigned long down = 1, up = 1;
  EXPECT_FALSE(s->VirtualFS().SpeedCheck(&down, &up));
  // The three calls after the clear yield exactly two replies, both the deletion message.
  EXPECT_EQ(s->replies, (std::vector<std::string>{"503 account deleted.", "503 account deleted."}));
}

TEST_F(FtpVirtualFS, AnEditedAccountIsReloadedBeforeTheNextResolution) {
  std::string pub = Folder("pub");
  uint32_t id = AddUser("ann", QV_MAP_READ);
  auto s = LoggedOn(id);
  EXPECT_EQ(s->VirtualFS().Resolve("/pub/x"), 1);
  tagAnsGetFtpUserInfo* info = new tagAnsGetFtpUserInfo{};
  service_->GetUserInfo(id, info);
  // The new mapping goes into the first mapping slot. It carries the sub-folder bit, so "/pub/x"
  // resolves once the session reloads.
  info->user.mapedpath[0] = Mapping("pub", pub, kAll);
  ASSERT_EQ(service_->SetUserInfo(id, &info->user, "admin"), 0u);
  delete info;
  EXPECT_EQ(s->VirtualFS().Resolve("/pub/x"), 0);
  EXPECT_EQ(s->VirtualFS().RealPath(), pub + "/x");
}

TEST_F(FtpVirtualFS, SpeedRulesOfUserThenGroupsThenDomain) {
  auto g = std::make_unique<tagAccountFTPGroup>();
  qvm::SetField(g->name, "staff");
  // The last two values of the rule come back as up 20 and down 30, as checked below.
  g->netspeed[0] = tagNetSpeed{0, 0, 0, 235959, 20, 30};
  ASSERT_EQ(service_->SetGroupInfo(0, g.get(), "admin"), 0u);
  uint32_t id = AddUser("ann", QV_MAP_READ, {}, {"staff"});
  auto s = LoggedOn(id);
  unsigned long down = 0, up = 0;
  ASSERT_TRUE(s->VirtualFS().SpeedCheck(&down, &up));
  EXPECT_EQ(down, 30u);
  EXPECT_EQ(up, 20u);

  tagAnsGetFtpUserInfo* info = new tagAnsGetFtpUserInfo{};
  service_->GetUserInfo(id, info);
  tagAccountFTPUser user = info->user;
  delete info;
  auto own = std::make_unique<tagAccountFTPUser>(user);
  // Speed rules and mappings are cleared so the user record holds only the one rule set next. That
  // rule then takes precedence over the group's 20/30.
  std::memset(own->netspeed, 0, sizeof own->netspeed);
  std::memset(own->mapedpath, 0, sizeof own->mapedpath);
  own->netspeed[0] = tagNetSpeed{0, 0, 0, 235959, 5, 6};
  ASSERT_EQ(service_->SetUserInfo(id, own.get(), "admin"), 0u);
  ASSERT_TRUE(s->VirtualFS().SpeedCheck(&down, &up));
  EXPECT_EQ(down, 6u);
  EXPECT_EQ(up, 5u);
}

// Listing lines.

std::tm LocalOf(int year, int month, int day, int hour, int minute) {
  // Builds a broken-down time with no normalization: tm_wday, tm_yday and tm_isdst stay zero.
  std::tm t{};
  // std::tm counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(FtpListing, RecentEntriesShowTheTimeOlderOnesTheYear) {
  // Days are encoded as year*400 + month*32 + day: 2026*400 + 12*32 + 14 = 810798. 17 January is
  // 810449, 349 units back, and 16 January is 810448, 350 back.
  const int32_t today = 2026 * 400 + 12 * 32 + 14;
  // The first option selects name-only output (see the "a b" call below); here full lines are
  // wanted.
  FtpListingOptions full{false, today};
  struct Case {
    std::tm when;
    bool folder;
    uint64_t size;
    const char* line;
  };
  const Case cases[] = {
      {LocalOf(2026, 12, 1, 9, 5), false, 1234, "-rw-rw-rw- 1 user group 00000000001234 Dec 01 09:05 a\r\n"},
      // A year counts 400 day units and a month 32: 350 units back from
      // 14 December 2026 is the edge between 16 and 17 January.
      {LocalOf(2026, 1, 17, 23, 59), true, 0, "drw-rw-rw- 1 user group 00000000000000 Jan 17 23:59 a\r\n"},
      {LocalOf(2026, 1, 16, 23, 59), false, 5, "-rw-rw-rw- 1 user group 00000000000005 Jan 16 2026 a\r\n"},
      {LocalOf(2020, 7, 4, 12, 0), false, 12345678901234ULL, "-rw-rw-rw- 1 user group 12345678901234 Jul 04 2020 a\r\n"},
  };
  // Full lines carry fixed permission, link, user and group columns, a size zero-padded to 14
  // digits, then either the time or the year.
  for (const Case& c : cases) EXPECT_EQ(FtpListEntryLine("a", c.folder, c.size, c.when, full), c.line);
  // In name-only mode the line is the bare name plus CRLF, and spaces in the name are kept.
  EXPECT_EQ(FtpListEntryLine("a b", false, 1, LocalOf(2020, 1, 1, 0, 0), FtpListingOptions{true, today}), "a b\r\n");
  // With the third argument true the date is framed by spaces and a year takes the five-wide time
  // column.
  EXPECT_EQ(FtpListDate(LocalOf(2020, 7, 4, 12, 0), today, true), " Jul 04  2020 ");
  EXPECT_EQ(FtpListDate(LocalOf(2026, 7, 4, 12, 0), today, true), " Jul 04 12:00 ");
}

TEST_F(FtpVirtualFS, RootListsMappingsThenTheHomeFolderAndOtherFoldersWithSelfEntries) {
  std::string pub = Folder("pub");
  // This folder does not exist yet; listing the root is what creates it.
  std::string missing = root_ / "made-by-listing";
  AddGroup("staff", {Mapping("team", Folder("team"), kAll)});
  uint32_t id = AddUser("ann", kAll, {Mapping("pub", pub, kAll), Mapping("new", missing, kAll)}, {"staff"});
  WriteBytes(root_ / "home/a.txt", "12345");
  WriteBytes(root_ / "home/skip.tmp", "x");
  Folder("home/sub");
  WriteBytes(root_ / "home/sub/b.txt", "");
  // An old file lists with its year.
  std::filesystem::last_write_time(root_ / "home/sub/b.txt",
                                   std::filesystem::file_time_type::clock::from_sys(
                                       std::chrono::sys_seconds(std::chrono::seconds(1500000000))));  // July 2017

  auto s = LoggedOn(id);
  QVMData names;
  ASSERT_TRUE(s->VirtualFS().List(&names, true));
  std::string text(names.Buffer(), names.Length());
  // Names at the root start with the user's mappings in their stored order, then the group's,
  // before any home folder entry.
  EXPECT_EQ(text.substr(0, std::string("pub\r\nnew\r\nteam\r\n").size()), "pub\r\nnew\r\nteam\r\n");
  EXPECT_NE(text.find("a.txt\r\n"), std::string::npos);
  EXPECT_NE(text.find("sub\r\n"), std::string::npos);
  EXPECT_EQ(text.find(".\r\n"), std::string::npos) << "no self entries at /";

  QVMData full;
  ASSERT_TRUE(s->VirtualFS().List(&full, false));
  std::string lines(full.Buffer(), full.Length());
  // Mapping entries list as folders whose size is space-padded, unlike the zero-padded sizes of
  // files.
  EXPECT_EQ(lines.rfind("drw-rw-rw- 1 user group              0 ", 0), 0u) << lines;
  EXPECT_NE(lines.find(" pub\r\n"), std::string::npos);
  EXPECT_NE(lines.find(" new\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(missing)) << "a missing mapped folder is created";
  // a.txt holds 5 bytes.
  EXPECT_NE(lines.find("-rw-rw-rw- 1 user group 00000000000005 "), std::string::npos);

  s->VirtualFS().ChangeDir("/sub");
  QVMData sub;
  ASSERT_TRUE(s->VirtualFS().List(&sub, false));
  std::string subLines(sub.Buffer(), sub.Length());
  // 1500000000 seconds after the epoch falls on 14 July 2017 UTC, far older than today, so the
  // year shows instead of the time.
  EXPECT_NE(subLines.find("-rw-rw-rw- 1 user group 00000000000000 Jul 14 2017 b.txt\r\n"), std::string::npos)
      << subLines;
  // Below the root, listings carry "." and ".." entries.
  EXPECT_NE(subLines.find(" .\r\n"), std::string::npos);
  EXPECT_NE(subLines.find(" ..\r\n"), std::string::npos);
}

TEST_F(FtpVirtualFS, FileMasksHideFilesButNeverFolders) {
  tagMapedPath home = Mapping("", Folder("home"), kAll);
  auto u = std::make_unique<tagAccountFTPUser>();
  qvm::SetField(u->name, "ann");
  // A far expiry keeps the account valid whatever the test clock.
  u->expiry = 99991231;
  u->homepath = home;
  // Masks are checked in slot order: *.tmp is excluded first, then "*" with flags 0 admits
  // everything else.
  u->homepath.masks[0].flags = QV_MASK_EXCLUDE;
  qvm::SetField(u->homepath.masks[0].pattern, "*.tmp");
  u->homepath.masks[1].flags = 0;
  qvm::SetField(u->homepath.masks[1].pattern, "*");
  // Id 0 adds a new account; the session then logs on with u->id.
  ASSERT_EQ(service_->SetUserInfo(0, u.get(), "admin"), 0u);
  WriteBytes(root_ / "home/keep.txt", "1");
  WriteBytes(root_ / "home/hide.tmp", "1");
  Folder("home/dir.tmp");
  auto s = LoggedOn(u->id);
  QVMData names;
  ASSERT_TRUE(s->VirtualFS().List(&names, true));
  std::string text(names.Buffer(), names.Length());
  EXPECT_NE(text.find("keep.txt\r\n"), std::string::npos);
  EXPECT_EQ(text.find("hide.tmp"), std::string::npos);
  // Folders bypass the masks, so dir.tmp is listed while hide.tmp is not.
  EXPECT_NE(text.find("dir.tmp\r\n"), std::string::npos);
}

// Names on disk that cannot be carried: every listing still lists the rest,
// and says so in one line of the domain's log, however many there are.
std::vector<std::string> LeftOutLines(IQVLogCtrl& log) {
  // The 4096 entries and the date range 0 to 99991231 cover the whole log of this test.
  std::vector<tagQvpLogInfo> entries(4096);
  const unsigned long n = log.Read(0, 99991231, 0, entries.size(), entries.data());
  std::vector<std::string> lines;
  for (unsigned long i = 0; i < n; ++i) {
    // Entry text need not be null-terminated, so its length is bounded by the field size.
    const std::string text(entries[i].text, strnlen(entries[i].text, sizeof entries[i].text));
    if (text.find("names could not be listed") != std::string::npos) lines.push_back(text);
  }
  return lines;
}

TEST_F(FtpVirtualFS, NamesThatCannotBeCarriedAreCountedInOneLogLinePerListing) {
  const std::string tooLong = [] {
    std::string name;
    // 127 two-byte sequences give a 254-byte name on disk.
    for (int i = 0; i < 127; ++i) name += "\xC3\xB6";  // 254 bytes here, 508 in GB18030
    return name;
  }();
  const std::string longDir = std::string(100, 'd') + "/" + std::string(100, 'e');
  struct Case {
    const char* what;
    std::string folder;  // beneath the home folder
    std::vector<std::string> names;
    size_t count;
    std::vector<std::string> inLine;  // pieces of the log line
  };
  std::vector<Case> cases = {
      {"bytes no UTF-8 and a name too long", "two", {"bad\xFF\xFE.txt", tooLong}, 2,
       {"/two: 2 names could not be listed: ", "bad\\xFF\\xFE.txt", "\\xC3\\xB6\\xC3\\xB6"}},
      {"a lone byte and a line end that would forge a reply", "forge", {"\x80", "x\r\n226 done\xFF"}, 2,
       {"\\x80", "x\\x0D\\x0A226 done\\xFF"}},
      {"thousands of them", "many", {}, 3000, {"/many: 3000 names could not be listed: ", ", ..."}},
      {"a deep folder and a long name", longDir, {std::string(60, '\xFF'), "z\xFF"}, 2,
       {"...: 2 names could not be listed: ", "z\\xFF", "\\xFF\\xFF\\xFF..."}},
  };
  // 3000 names, each ending in a byte that is not UTF-8, prove the log line is cut short, ending
  // ", ...", rather than growing with the count.
  for (int i = 0; i < 3000; ++i) cases[2].names.push_back("n" + std::to_string(i) + "\xFF");
  uint32_t id = AddUser("ann", kAll);
  for (const Case& c : cases) {
    Folder("home/" + c.folder);
    // Every folder also gets kept.txt, showing that valid names still list beside the bad ones.
    for (const std::string& name : c.names) WriteBytes(root_ / ("home/" + c.folder + "/" + name), "x");
    WriteBytes(root_ / ("home/" + c.folder + "/kept.txt"), "kept");
  }
  // This folder has only valid names and serves the final no-log check.
  Folder("home/clean");
  WriteBytes(root_ / "home/clean/kept.txt", "kept");

  auto s = LoggedOn(id);
  CFtpVirtualFS& fs = s->VirtualFS();
  IQVLogCtrl& log = service_->OwnLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs.ChangeDir(("/" + c.folder).c_str());
    ASSERT_EQ(fs.CurrentDir(), "/" + c.folder) << s->Last();
    // Counting lines first lets each of the three commands be shown to add exactly one.
    size_t seen = LeftOutLines(log).size();
    for (const char* command : {"LIST", "NLST", "MLSD"}) {
      QVMData out;
      const std::string name = command;
      // MLSD goes through ListFacts on the current folder, NLST is the name-only List, and LIST is
      // the full one.
      ASSERT_TRUE(name == "MLSD" ? fs.ListFacts(fs.CurrentDir(), &out) : fs.List(&out, name == "NLST"));
      const std::string text(out.Buffer(), out.Length());
      EXPECT_NE(text.find("kept.txt\r\n"), std::string::npos) << command;
      // No raw 0xFF byte reaches the transfer text; the offending names are dropped, not altered.
      EXPECT_EQ(text.find('\xFF'), std::string::npos) << command;
      EXPECT_EQ(fs.ListedLeftOut(), c.count) << command;
      const std::vector<std::string> lines = LeftOutLines(log);
      ASSERT_EQ(lines.size(), seen + 1) << command << ": one line per listing";
      seen = lines.size();
      const std::string& line = lines.back();
      // Each log line starts with the command, a space and the virtual folder. The deep-folder
      // case shows its path shortened to "..." ahead of the count.
      EXPECT_EQ(line.rfind(name + " /", 0), 0u) << line;
      EXPECT_LE(line.size(), kFtpLeftOutLineMax) << line;
      // CR and LF in names are written as \x0D\x0A, so a name can never split the log line.
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      for (const std::string& piece : c.inLine) EXPECT_NE(line.find(piece), std::string::npos) << piece << " in " << line;
    }
  }
  // A folder whose names all fit says nothing.
  const size_t before = LeftOutLines(log).size();
  fs.ChangeDir("/clean");
  QVMData out;
  ASSERT_TRUE(fs.List(&out, false));
  // A clean listing resets the left-out count to 0 and writes no log line.
  EXPECT_EQ(fs.ListedLeftOut(), 0u);
  EXPECT_EQ(LeftOutLines(log).size(), before);
}

}  // namespace
