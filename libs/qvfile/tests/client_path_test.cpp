/*
 * Checks that QVFJoinClientPath puts exactly one '/' between the home folder and a client path,
 * reads '\' as a separator, and refuses dot steps, drive or host prefixes, empty components,
 * control characters and an empty home, leaving the output string as it was. It also checks that
 * the FileTime conversions agree in both directions.
 */
#include "qvfile/client_path.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ClientPath, JoinsBelowHomeOrRefuses) {
  struct Case {
    const char* home;
    const char* path;
    // With false, a separator after or between names refuses the path ("a/", "a/b"), while a
    // leading one is dropped. With true, inner separators become '/' and a trailing one is
    // removed.
    bool subFolders;
    const char* full;  // null: refused
  } cases[] = {
      {"/srv/acct", "x", false, "/srv/acct/x"},  // never "/srv/acctx"
      {"/srv/acct/", "/x", false, "/srv/acct/x"},
      {"/srv/acct", "", false, "/srv/acct"},
      {"/srv/acct", "/", false, "/srv/acct"},
      {"/srv/acct", "\\x", false, "/srv/acct/x"},
      {"/srv/acct", "a\\b", true, "/srv/acct/a/b"},
      {"/srv/acct", "a/b/", true, "/srv/acct/a/b"},
      {"/srv/acct", "a/b", false, nullptr},
      {"/srv/acct", "a/", false, nullptr},
      {"/srv/acct", "a\\b", false, nullptr},
      {"/srv/acct", "\xdf\x5c", false, "/srv/acct/\xdf\x5c"},  // 0x5C as a GBK trail byte
      {"/srv/acct", "\xdf\x5c/x", true, "/srv/acct/\xdf\x5c/x"},
      {"/srv/acct", "..", true, nullptr},
      {"/srv/acct", "a/../../etc", true, nullptr},
      {"/srv/acct", "\\..\\x", true, nullptr},
      {"/srv/acct", ".", true, nullptr},
      {"/srv/acct", "a/./b", true, nullptr},
      {"/srv/acct", "C:/x", true, nullptr},
      {"/srv/acct", "C:", false, nullptr},
      {"/srv/acct", "//host/share", true, nullptr},
      {"/srv/acct", "\\\\host\\share", true, nullptr},
      {"/srv/acct", "a//b", true, nullptr},
      {"/srv/acct", "a\tb", true, nullptr},
      {"/srv/acct", "a\x01", true, nullptr},
      {"", "x", true, nullptr},
      {"/", "x", false, "/x"},
  };
  for (const auto& c : cases) {
    // Seeded so that a refused join can be seen to leave the output unchanged.
    std::string full = "untouched";
    // The size counts the terminating zero, so the whole string lies inside the field.
    const bool ok = QVFJoinClientPath(c.home, c.path, std::strlen(c.path) + 1, c.subFolders, &full);
    EXPECT_EQ(ok, c.full != nullptr) << c.home << " + " << c.path;
    EXPECT_EQ(full, c.full ? c.full : "untouched") << c.home << " + " << c.path;
  }
}

TEST(ClientPath, FieldWithoutZeroEndsAtItsSize) {
  char field[3] = {'a', 'b', 'c'};
  std::string full;
  // With size 2, only "ab" is read; the 'c' and the missing zero are never reached.
  ASSERT_TRUE(QVFJoinClientPath("/h", field, 2, false, &full));
  EXPECT_EQ(full, "/h/ab");
}

#include "qvfile/file_time.h"

TEST(FileTime, ConvertsBothWays) {
  struct Case {
    uint64_t fileTime;
    int64_t seconds;
  } cases[] = {
      {116444736000000000ULL, 0},
      {134416800000000000ULL, 1797206400},  // 2026-12-14 00:00:00 UTC
      {0, -11644473600LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVFSecondsFromFileTime(c.fileTime), c.seconds) << c.fileTime;
    EXPECT_EQ(QVFFileTimeFromSeconds(c.seconds), c.fileTime) << c.seconds;
  }
  // 9999999 units are just under one second of 10^7 units, so the result stays 1797206400.
  EXPECT_EQ(QVFSecondsFromFileTime(134416800009999999ULL), 1797206400);  // sub-second units dropped
  // One second before the table's zero value comes back as 0.
  EXPECT_EQ(QVFFileTimeFromSeconds(-11644473601LL), 0u);
}
