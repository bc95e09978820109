/*
 * Tests the console frame's rules that need no display. They cover the no-update switch, and build
 * and pending-package lookup from files in a temporary update folder. They also cover the hourly
 * update clock, node ids, child types, domain merging, context menus, service requests and new
 * registrations. OEM branding is read from a resource file the test generates. Most tests run a
 * table of cases against one function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "framecore/app_rules.h"
#include "framecore/oem_brand.h"
#include "framecore/tree_rules.h"
#include "framecore/update_clock.h"
#include "qvoem/oem_res.h"
#include "temp_folder.h"

namespace {

// True when x occurs in v.
bool Has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(FrameRules, NoUpdateSwitchInAnyCaseAfterTheProgramName) {
  struct Case {
    std::vector<std::string> args;
    bool set;
  } cases[] = {
      {{"qoradmin", "-NOUPDATE"}, true},
      {{"qoradmin", "x", "-NoUpdate"}, true},
      {{"-noupdate"}, false},  // the program's own name is not a switch
      {{"qoradmin", "-noupdates"}, false},
  };
  // The last argument names the failing case.
  for (const Case& c : cases) EXPECT_EQ(HasNoUpdateSwitch(c.args), c.set) << c.args.back();
}

TEST(FrameRules, AboutBuildNumberFromInstalledPackagesAtLeastTheFirstBuild) {
  TempFolder home;
  std::filesystem::create_directory(home / "update");
  EXPECT_EQ(AboutBuildNumber(home.Path()), 20080907);
  // Installed packages are named kind, number, ".zip". Both numbers here are below the floor, so
  // the floor still shows.
  std::ofstream(home / "update/clt20070101.zip") << "x";
  std::ofstream(home / "update/srv20080101.zip") << "x";
  EXPECT_EQ(AboutBuildNumber(home.Path()), 20080907);
  EXPECT_EQ(AboutVersionText("Talvane Transfer System", AboutBuildNumber(home.Path())),
            "Talvane Transfer System 3.02.080907");
  std::ofstream(home / "update/srv20260314.zip") << "x";
  // The "new" suffix marks a pending package: AboutBuildNumber ignores it and FindPendingUpdate
  // reports it.
  std::ofstream(home / "update/clt20270101new.zip") << "x";  // pending, not installed
  EXPECT_EQ(AboutBuildNumber(home.Path()), 20260314);
  EXPECT_EQ(AboutVersionText("T", 20260314), "T 3.02.260314");
  EXPECT_EQ(FindPendingUpdate(home.Path(), "clt"), 20270101);
  std::ofstream(home / "update/clt20280101.zip") << "x";  // an installed newer one
  // Once a newer package of the same kind is installed, the pending one is no longer reported.
  EXPECT_EQ(FindPendingUpdate(home.Path(), "clt"), 0);
}

TEST(FrameRules, UpdateClockClosesAtMidnightAndOnAPendingPackageNeverOnTheFirstTick) {
  struct Step {
    int hour;
    bool pending;
    ConsoleUpdateClock::Decision want;
  };
  // The clock starts at an hour above 24, so its first tick only records the hour. After that,
  // entering hour 0 closes, and entering another hour closes only if a package is pending.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first tick at midnight", {{0, true, ConsoleUpdateClock::kStay}, {0, true, ConsoleUpdateClock::kStay}}},
      {"across midnight", {{23, false, ConsoleUpdateClock::kStay}, {0, false, ConsoleUpdateClock::kCloseForUpdate}}},
      {"new hour, nothing pending", {{9, false, ConsoleUpdateClock::kStay}, {10, false, ConsoleUpdateClock::kStay}}},
      {"new hour, package pending", {{9, true, ConsoleUpdateClock::kStay}, {10, true, ConsoleUpdateClock::kCloseForUpdate}}},
      {"same hour again", {{9, false, ConsoleUpdateClock::kStay}, {9, true, ConsoleUpdateClock::kStay}}},
  };
  for (const Case& c : cases) {
    ConsoleUpdateClock clock;
    // The lambda answers the pending-package query with the step's flag.
    for (const Step& s : c.steps) EXPECT_EQ(clock.Tick(s.hour, [&] { return s.pending; }), s.want) << c.name;
  }
  // A decided close waits while a modal window is open or a request runs.
  EXPECT_FALSE(UpdateCloseMayRun(true, false));
  EXPECT_FALSE(UpdateCloseMayRun(false, true));
  EXPECT_TRUE(UpdateCloseMayRun(false, false));
  EXPECT_EQ(ClockText(0, 0, 5), "00:00:05");
}

TEST(FrameRules, NodeIdsAreOneBytePerLevel) {
  // Position i goes to byte i, lowest first: path 2, 6, 3 gives 0x030602. The empty path is the
  // root's 0, and eight levels fill all 64 bits.
  struct Case {
    std::vector<int> path;
    uint64_t id;
  } cases[] = {{{}, 0}, {{2}, 0x02}, {{2, 6, 3}, 0x030602}, {{1, 1, 1, 1, 1, 1, 1, 255}, 0xFF01010101010101ull}};
  for (const Case& c : cases) {
    EXPECT_EQ(NodeIdFromPath(c.path), c.id);
    EXPECT_EQ(NodePathFromId(c.id), c.path);
  }
}

TEST(FrameRules, ChildrenFollowTheFirstSixRightsWords) {
  const uint32_t fileAndFtp[6] = {0, 1, 0, 0, 0, 7};
  // Word 1 gives type 3 and word 5 gives type 7; zero words add nothing.
  EXPECT_EQ(DaemonChildTypes(fileAndFtp), (std::vector<uint32_t>{kNodeFileService, kNodeFtpService}));
  const uint32_t all[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(DaemonChildTypes(all).size(), 6u);
  const uint32_t none[6] = {};
  EXPECT_TRUE(DaemonChildTypes(none).empty());
  EXPECT_EQ(TreeTextKey(kNodeRoot), "root");
  EXPECT_EQ(TreeTextKey(kNodeSystem), "type1");
  EXPECT_EQ(TreeTextKey(kNodeFtpService), "type6");
  // Types 2 to 7 use images 4 to 9.
  EXPECT_EQ(TreeImageOf(kNodeFtpService), 9);
  EXPECT_EQ(TreeImageIcons().size(), 13u);
}

TEST(FrameRules, DomainListMergesIntoTheFtpServiceNode) {
  std::vector<DomainRow> rows = {{5, 1, 1, "five"}, {9, 1, 0, "nine"}, {2, 1, 1, "two"}};
  // Existing id 2 takes row 2, id 7 has no row and is removed, and id 5 takes row 0. Row 1 (id 9)
  // is new.
  DomainMerge m = MergeDomains({2, 7, 5}, rows);
  EXPECT_EQ(m.update, (std::vector<int>{2, -1, 0}));
  EXPECT_EQ(m.add, (std::vector<int>{1}));
  std::vector<uint32_t> many(66, 1000);
  m = MergeDomains(many, {});
  // With no rows the first 64 children are removed, and children from index 64 on stay as they
  // are.
  EXPECT_EQ(m.update[63], -1);
  EXPECT_EQ(m.update[64], -2);
}

TEST(FrameRules, ContextMenusGreyPerNodeType) {
  // Root greys every server item but Add. A daemon greys Shutdown until logged on and Connect
  // after. Services and domains grey Start for a non-zero state, Stop and Restart for 0 or
  // unknown, and always Close This. Clients grey nothing, and other types get no menu.
  struct Case {
    uint32_t type, state;
    bool loggedOn;
    int submenu;
    std::vector<int> grey, live;
  } cases[] = {
      {kNodeRoot, 0, false, 0, {kCmdEditServer, kCmdDeleteServer, kCmdConnect, kCmdShutdown}, {kCmdAddServer}},
      {kNodeDaemon, 0, false, 0, {kCmdShutdown}, {kCmdConnect, kCmdEditServer, kCmdDeleteServer}},
      {kNodeDaemon, 0, true, 0, {kCmdConnect}, {kCmdShutdown}},
      {kNodeFileService, 1, true, 1, {kCmdStart, kCmdCloseThis}, {kCmdStop, kCmdRestart, kCmdCloseAll}},
      {kNodeDbService, 0, true, 1, {kCmdStop, kCmdRestart}, {kCmdStart}},
      {kNodeFtpDomain, kDomainStateUnknown, true, 1, {kCmdStart, kCmdStop, kCmdRestart}, {kCmdCloseAll}},
      {kNodeFileClient, 0, true, 2, {}, {kCmdStartAll, kCmdStopAll}},
      {kNodeSystem, 0, true, -1, {}, {}},
      {kNodeFtpService, 0, true, -1, {}, {}},
  };
  for (const Case& c : cases) {
    TreeMenu m = TreeContextMenu(c.type, c.state, c.loggedOn);
    EXPECT_EQ(m.submenu, c.submenu) << c.type;
    for (int id : c.grey) EXPECT_TRUE(Has(m.disabled, id)) << c.type << " " << id;
    for (int id : c.live) EXPECT_TRUE(Has(m.items, id) && !Has(m.disabled, id)) << c.type << " " << id;
  }
}

TEST(FrameRules, ServiceItemsBecomeTheOnlinePagesRequests) {
  // Kind is the node type, except 1 for an FTP domain, which alone also sends its domain id.
  // Service actions are 0 start, 1 stop, 2 restart, 3 close all. Clients send 2 for Start All and
  // 3 for Stop All, and other items give no request.
  struct Case {
    uint32_t type, domain;
    int command;
    bool valid;
    uint32_t kind, sentDomain, action;
  } cases[] = {
      {kNodeFileService, 0, kCmdStop, true, 3, 0, 1},
      {kNodeDbService, 0, kCmdRestart, true, 5, 0, 2},
      {kNodeFtpDomain, 4, kCmdStart, true, 1, 4, 0},
      {kNodeFtpDomain, 4, kCmdCloseAll, true, 1, 4, 3},
      {kNodeFileClient, 0, kCmdStartAll, true, 4, 0, 2},
      {kNodeDbClient, 0, kCmdStopAll, true, 6, 0, 3},
      {kNodeDbClient, 0, kCmdStart, false, 0, 0, 0},
      {kNodeFileService, 0, kCmdCloseThis, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TreeServiceAction a = TreeServiceCommand(c.type, c.domain, c.command);
    EXPECT_EQ(a.valid, c.valid) << c.type << " " << c.command;
    if (!c.valid) continue;
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.domain, c.sentDomain);
    EXPECT_EQ(a.action, c.action);
  }
  // A running service shows the second status.
  EXPECT_EQ(ServiceNodeText("File", "stopped", "running", true), "File(running)");
  tagNetConnInfo r = NewRegistration();
  EXPECT_EQ(r.port, 9981u);
  EXPECT_EQ(r.proxyPort, 80u);
  EXPECT_EQ(r.soapPort, 80u);
  EXPECT_EQ(r.connectTimeout, 15u);
  // Both send and receive time-outs are 60.
  EXPECT_EQ(r.sendTimeout + r.recvTimeout, 120u);
}

std::string MakeOem(const TempFolder& tmp, const std::string& records) {
  std::filesystem::create_directories(tmp / "oemres");
  std::string out = tmp / "oemres/oem.res";
  // Builds the resource with an external generator script and the default OEM key. The quotes keep
  // a record such as the address with '&' in one shell argument.
  std::string cmd = std::string("/usr/bin/python3 ") + QVO_MAKE_OEM + " '" + out + "' '" + kQVODefaultOemKey + "' " + records;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return out;
}

TEST(FrameRules, OemBrandReadsTheIdentitysKeysAndRefusesAnIconPath) {
  TempFolder tmp;
  QVOemRes res;
  ASSERT_TRUE(res.Load(MakeOem(tmp, "id=kestrin2 adtitlee=Acme adtitle=AcmeCN 'addresse=Road&r&nTown' "
                                    "adicon=acme.png qoradmine=AcmeAdmin url=http://acme.test")
                           .c_str()));
  // With a non-Chinese locale the shortcut title comes from the "qoradmine" record.
  OemBrand b = ReadOemBrand(res, ConsoleIdentity{}, false, tmp.Path());
  EXPECT_EQ(b.code, 5);
  EXPECT_EQ(b.titleEnglish, "Acme");
  EXPECT_EQ(b.titleChinese, "AcmeCN");
  EXPECT_EQ(b.addressEnglish, "Road\r\nTown");
  EXPECT_EQ(b.shortcutTitle, "AcmeAdmin");
  EXPECT_EQ(b.webLink, "http://acme.test");
  EXPECT_EQ(b.mailLink, "");
  // The path is the folder, "oemres/" and the icon name.
  EXPECT_EQ(b.iconPath, tmp / "oemres/acme.png");
  b = ReadOemBrand(res, ConsoleIdentity{}, true, tmp.Path());
  EXPECT_EQ(b.shortcutTitle, ConsoleIdentity{}.shortcutDefault);  // no "qoradmin" record

  // Any separator, colon, dot name or empty name gives no icon.
  struct Case {
    const char* icon;
    bool kept;
  } icons[] = {{"a.png", true}, {"../a.png", false}, {"/etc/x", false}, {"..", false}, {"", false}, {"a:b", false}};
  for (const Case& c : icons) EXPECT_EQ(IsPlainFileName(c.icon), c.kept) << c.icon;
  EXPECT_EQ(OemCodeOf("MORVEL"), 1);
  EXPECT_EQ(OemCodeOf("Ulmark"), 6);
  // "Brevant" is ReadOemBrand's fallback id and maps to no code.
  EXPECT_EQ(OemCodeOf("Brevant"), 0);
  EXPECT_TRUE(IsChineseLocale("zh_CN.UTF-8"));
  EXPECT_FALSE(IsChineseLocale("en_US"));
}

}  // namespace
