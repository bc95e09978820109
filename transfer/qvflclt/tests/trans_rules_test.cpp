#include "qvflclt/trans_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

// Seconds since 1970 of a local date and time.
int64_t Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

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
    rule.today = 20260610;
    EXPECT_EQ(FLSameFile(rule, c.source, c.target), c.same) << c.what;
  }
}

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
    std::memset(rules, 0, sizeof rules);
    rules[5].flags = c.flags;  // any of the eight counts
    const FLDeleteFlags got = FLDeriveDeleteFlags(rules, QVFL_DELETES);
    EXPECT_EQ(got.localBefore, c.want.localBefore) << c.flags;
    EXPECT_EQ(got.localAfter, c.want.localAfter) << c.flags;
    EXPECT_EQ(got.remoteBefore, c.want.remoteBefore) << c.flags;
    EXPECT_EQ(got.remoteAfter, c.want.remoteAfter) << c.flags;
  }
}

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

TEST(FLStartPath, OneLeadingAndOneTrailingSlash) {
  EXPECT_EQ(FLStartPath(""), "/");
  EXPECT_EQ(FLStartPath("/"), "/");
  EXPECT_EQ(FLStartPath("a/b"), "/a/b/");
  EXPECT_EQ(FLStartPath("/a/b/"), "/a/b/");
}

}  // namespace
