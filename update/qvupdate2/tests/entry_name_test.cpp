/*
 * Tests CutEntryName, which turns a stored zip entry name into a path below the base plus a folder
 * flag, or refuses it. The table shows several rules: drive letters and leading slashes are
 * dropped, a ".." drops everything before it, and backslashes count as separators. Empty and "."
 * segments are removed, and a trailing separator marks a folder. A name that cuts to nothing, or
 * holds a ':' or a control character after the first segment, is refused.
 */
#include "qvupdate2/entry_name.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* stored;
  bool accepted;
  const char* relative;
  bool folder;
};

TEST(CutEntryName, CutsEveryWayOutOfTheBase) {
  const Case cases[] = {
      {"qordaemon", true, "qordaemon", false},
      {"language/qorrseng.lng", true, "language/qorrseng.lng", false},
      {"help/", true, "help", true},
      {"../../x", true, "x", false},
      {"/abs", true, "abs", false},
      {"//abs/y", true, "abs/y", false},
      {"C:\\x", true, "x", false},
      {"c:/win/sys", true, "win/sys", false},
      {"..\\..\\y", true, "y", false},
      {"a/b/../c", true, "c", false},
      {"a/./b//c", true, "a/b/c", false},
      {"a\\b\\", true, "a/b", true},
      {"..", false, "", false},
      {"../", false, "", false},
      {"", false, "", false},
      {"/", false, "", false},
      {"C:", false, "", false},
      {"a/b:c", false, "", false},
      {"a/\x01", false, "", false},
      {"a\nb", false, "", false},
  };
  for (const Case& c : cases) {
    std::string rel;
    bool folder = false;
    EXPECT_EQ(qvupd::CutEntryName(c.stored, &rel, &folder), c.accepted) << c.stored;
    if (c.accepted) {
      EXPECT_EQ(rel, c.relative) << c.stored;
      EXPECT_EQ(folder, c.folder) << c.stored;
    }
  }
}

// 255 characters pass and 256 fail; a name of 300 "abcd/" segments is refused as well.
TEST(CutEntryName, RefusesOverlongNames) {
  std::string rel;
  bool folder;
  EXPECT_FALSE(qvupd::CutEntryName(std::string(256, 'a'), &rel, &folder));
  EXPECT_TRUE(qvupd::CutEntryName(std::string(255, 'a'), &rel, &folder));
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "abcd/";
  EXPECT_FALSE(qvupd::CutEntryName(deep, &rel, &folder));
}

}  // namespace
