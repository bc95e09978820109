/*
 * Table-driven tests of the pure rules in trans_rules, with each case building its own input so no
 * state is shared. They cover whether a source and a target write time count as the same file (by
 * endpoint kind, direction, tolerance, timerule and time flag) and which delete flags one deletion
 * rule yields. They also cover which home and start paths are refused, how the not-carried summary
 * is worded and trimmed to its room, how a logon refusal is worded against a failure count, and
 * how a start path gets its slashes.
 */
#include "qvflclt/trans_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Seconds since 1970 of a local date and time.
int64_t Local(int y, int mo, int d, int h, int mi, int s) {
  // Every time in the table is built through here, so cases that compare days and minutes hold in
  // whatever zone the machine is set to.
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // -1 leaves daylight saving to mktime, so a summer hour is not shifted by one against the other
  // values.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

// One FLSameFile expectation: the rule inputs that vary, the two write times in seconds, and
// whether the pair should count as the same file.
struct TimeCase {
  const char* what;
  uint8_t endpoint;
  bool upload;
  bool timerule;
  bool timeFlag;
  int64_t source;
  int64_t target;
  bool same;
};

constexpr int64_t T = 1700000000;  // a time of day that is neither 00:00 nor near midnight in any zone offset

// Tolerance is 2 for every case: T+2 against T is the same file, T+3 is not. With timerule set, a
// target newer beyond the tolerance still counts as the same, while a newer source never does.
TEST(FLSameFile, KindsRulesAndTolerance) {
  const int64_t noon = Local(2026, 6, 10, 12, 30, 0);
  const TimeCase cases[] = {
      {"equal", QVFL_PEER, false, false, true, T, T, true},
      {"source newer by the tolerance", QVFL_PEER, false, false, true, T + 2, T, true},
      {"source newer beyond the tolerance", QVFL_PEER, false, false, true, T + 3, T, false},
      {"source newer beyond the tolerance, timerule", QVFL_PEER, false, true, true, T + 3, T, false},
      {"target newer by the tolerance", QVFL_PEER, false, false, true, T - 2, T, true},
      {"target newer beyond the tolerance", QVFL_PEER, false, false, true, T - 3, T, false},
      {"target newer beyond the tolerance, timerule", QVFL_PEER, false, true, true, T - 3, T, true},
      {"path: source newer, timerule", QVFL_PATH, false, true, true, T + 100, T, false},
      {"path: target newer, timerule", QVFL_PATH, false, true, true, T - 100, T, true},
      {"upload: source newer", QVFL_PEER, true, false, true, T + 3, T, false},
      {"upload: source newer, timerule", QVFL_PEER, true, true, true, T + 3, T, false},
      {"upload: target newer, time flag 0", QVFL_FTP, true, false, false, noon - 3600, noon, true},
      {"upload: source newer, time flag 0", QVFL_FTP, true, false, false, noon + 3600, noon, false},
      {"upload: target newer, time flag 1", QVFL_FTP, true, false, true, noon - 3600, noon, false},
      {"ftp: same minute, seconds lost", QVFL_FTP, false, false, true, noon, noon + 40, true},
      {"ftp: other minute same day", QVFL_FTP, false, false, true, noon + 120, noon, false},
      {"ftp: target listed at 00:00", QVFL_FTP, true, false, true, noon, Local(2026, 6, 10, 0, 0, 0), true},
      {"ftp: source listed at 00:00 is not enough", QVFL_FTP, false, false, true, Local(2026, 6, 10, 0, 0, 0), noon,
       false},
      {"ftp: old source on the same date", QVFL_FTP, false, false, true, Local(2025, 5, 2, 9, 0, 0),
       Local(2025, 5, 2, 17, 45, 0), true},
      {"ftp: source under 350 units old", QVFL_FTP, false, false, true, Local(2025, 9, 20, 9, 0, 0),
       Local(2025, 9, 20, 17, 45, 0), false},
      {"ftp: other date", QVFL_FTP, false, false, true, Local(2025, 5, 2, 9, 0, 0), Local(2025, 5, 3, 9, 0, 0),
       false},
      {"peer: same minute beyond the tolerance", QVFL_PEER, false, false, true, noon, noon + 40, false},
  };
  for (const TimeCase& c : cases) {
    FLTimeRule rule;
    rule.endpoint = c.endpoint;
    rule.upload = c.upload;
    rule.tolerance = 2;
    rule.timerule = c.timerule;
    rule.timeFlag = c.timeFlag;
    // today is the day noon is built on, so the FTP cases around noon are read as listed today and
    // the cases on other days are not.
    rule.today = 20260610;
    EXPECT_EQ(FLSameFile(rule, c.source, c.target), c.same) << c.what;
  }
}

// A side bit alone gives no flag; each result needs its side bit and its phase bit on the same
// rule, and one rule carrying both sides and both phases sets all four.
TEST(FLDeriveDeleteFlags, SideAndPhaseBitsOfAnyRule) {
  struct Case {
    uint32_t flags;
    FLDeleteFlags want;
  } cases[] = {
      {0, {}},
      {QV_DEL_LOCAL, {}},
      {QV_DEL_LOCAL | QV_DEL_BEFORE, {true, false, false, false}},
      {QV_DEL_LOCAL | QV_DEL_AFTER, {false, true, false, false}},
      {QV_DEL_REMOTE | QV_DEL_BEFORE, {false, false, true, false}},
      {QV_DEL_REMOTE | QV_DEL_AFTER, {false, false, false, true}},
      {QV_DEL_LOCAL | QV_DEL_REMOTE | QV_DEL_BEFORE | QV_DEL_AFTER, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    tagAutoDelInfo rules[QVFL_DELETES];
    // Zeroing every rule leaves slot 5 as the only source of bits, so the result shows what a
    // single rule yields wherever it sits.
    std::memset(rules, 0, sizeof rules);
    rules[5].flags = c.flags;  // any of the eight counts
    const FLDeleteFlags got = FLDeriveDeleteFlags(rules, QVFL_DELETES);
    EXPECT_EQ(got.localBefore, c.want.localBefore) << c.flags;
    EXPECT_EQ(got.localAfter, c.want.localAfter) << c.flags;
    EXPECT_EQ(got.remoteBefore, c.want.remoteBefore) << c.flags;
    EXPECT_EQ(got.remoteAfter, c.want.remoteAfter) << c.flags;
  }
}

// An empty result means the account is accepted; the refused cases are an empty home, a relative
// home, a home with a '..' step and a start that climbs above the home.
TEST(FLUnsafePaths, RefusesHomesAndStartsThatLeaveTheTree) {
  struct Case {
    const char* home;
    const char* start;
    bool safe;
  } cases[] = {
      {"/srv/mirror", "/", true},
      {"/srv/mirror", "/a/b/", true},
      {"", "/", false},
      {"srv/mirror", "/", false},
      {"/srv/../etc", "/", false},
      {"/srv/mirror", "/a/../../", false},
  };
  for (const Case& c : cases) {
    tagAccountFLTrans a{};
    std::strcpy(a.homepath, c.home);
    std::strcpy(a.startpath, c.start);
    EXPECT_EQ(FLUnsafePaths(a).empty(), c.safe) << c.home << " " << c.start;
  }
}

// In 'the first is cut' the prefix '1 name could not be carried: ' is 29 characters; 26 of the
// wide name plus ', ...' make exactly 60. In 'the second does not fit' each line is 83 characters:
// 30 + 83 + 2 + 83 = 198 exceeds 179, so the second becomes ', ...'.
TEST(FLNotCarriedText, CountsInTheRightNumberAndCutsWhereMoreFollows) {
  const std::string a = "remote name skipped, not valid in the file system's encoding: /tree1/dir01/bad\\xFF1";
  const std::string b = "remote name skipped, not valid in the file system's encoding: /tree1/dir01/bad\\xFF2";
  const std::string wide(300, 'w');
  struct Case {
    const char* what;
    uint64_t count;
    std::vector<std::string> lines;
    size_t room;
    std::string text;
  } cases[] = {
      {"one name", 1, {"x"}, 179, "1 name could not be carried: x"},
      {"two names, both shown", 2, {"x", "y"}, 179, "2 names could not be carried: x, y"},
      {"named and counted", 7, {"x"}, 179, "7 names could not be carried: x"},
      {"the second does not fit", 2, {a, b}, 179, "2 names could not be carried: " + a + ", ..."},
      {"the first is cut", 1, {wide}, 60, "1 name could not be carried: " + std::string(26, 'w') + ", ..."},
      {"no lines", 3, {}, 179, "3 names could not be carried"},
  };
  for (const Case& c : cases) {
    const std::string text = FLNotCarriedText(c.count, c.lines, c.room);
    EXPECT_EQ(text, c.text) << c.what;
    // Every case, cut or not, must also fit its room.
    EXPECT_LE(text.size(), c.room) << c.what;
  }
}

// Below a count of 10, a 203 refusal is one fixed text that hides the peer's words and names both
// causes; at 10 it names the lock and the count. A 205 refusal passes the peer's text through even
// at 20.
TEST(FLLogonRefusalText, TellsALockFromAWrongPasswordOnlyPastTheLocksLimit) {
  const std::string first = FLLogonRefusalText(203, "password error", 0);
  EXPECT_EQ(first.find("password error"), std::string::npos) << first;
  EXPECT_NE(first.find("user name or password, or it has locked this address out"), std::string::npos) << first;
  EXPECT_EQ(FLLogonRefusalText(203, "password error", 9), first);
  const std::string locked = FLLogonRefusalText(203, "password error", 10);
  EXPECT_EQ(locked.rfind("the peer has locked this address out for this user after 10 failed logons", 0), 0u)
      << locked;
  EXPECT_EQ(FLLogonRefusalText(205, "the account is disabled", 20), "the account is disabled");
}

// Empty and '/' both give '/'; otherwise a slash is added at each end only where one is missing.
TEST(FLStartPath, OneLeadingAndOneTrailingSlash) {
  EXPECT_EQ(FLStartPath(""), "/");
  EXPECT_EQ(FLStartPath("/"), "/");
  EXPECT_EQ(FLStartPath("a/b"), "/a/b/");
  EXPECT_EQ(FLStartPath("/a/b/"), "/a/b/");
}

}  // namespace
