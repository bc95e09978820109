/*
 * Tests the GBK-aware name helpers. They split and join the comma list of group names, split a
 * mapping field into inherited flag, group and name, and cut text into a fixed-size field without
 * splitting a two-byte character.
 */
#include <gtest/gtest.h>

#include "ftpforms/ftp_names.h"

namespace {

// Empty parts from leading, trailing or doubled commas are dropped, so "" gives no groups. Joining
// puts a single comma between names.
TEST(FtpNames, GroupsTextSplitsAtCommasAndSkipsEmptyParts) {
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "b"}},
      {",a,", {"a"}},
      {"", {}},
      // A GBK name whose trail byte is ',' cannot happen (trail bytes start at 0x40); kept whole.
      {"\xDF\x5C,b", {"\xDF\x5C", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitGroupsText(c.text), c.want) << c.text;
  EXPECT_EQ(JoinGroupsText({"a", "b"}), "a,b");
  EXPECT_EQ(JoinGroupsText({}), "");
}

// A field starting with a backslash is inherited and reads as group, then backslash, then name;
// without one the whole field is the name. The two-byte character's trail byte has the separator's
// value, so the split walks whole characters instead of bytes.
TEST(FtpNames, MappingNameSplitsWalkingGbkCharacters) {
  const struct {
    std::string field;
    bool inherited;
    std::string group, name;
  } cases[] = {
      {"pub", false, "", "pub"},
      {"\\staff\\pub", true, "staff", "pub"},
      // 運 is DF 5C: its trail byte is no separator.
      {"\\\xDF\x5C\\pub", true, "\xDF\x5C", "pub"},
      {"\\staff\\\xDF\x5C", true, "staff", "\xDF\x5C"},
      {"\\staff", true, "staff", ""},
      {"\\", true, "", ""},
  };
  for (const auto& c : cases) {
    const MappingName n = SplitMappingName(c.field);
    EXPECT_EQ(n.inherited, c.inherited) << c.field;
    EXPECT_EQ(n.group, c.group) << c.field;
    EXPECT_EQ(n.name, c.name) << c.field;
  }
}

// field holds 3 bytes plus the terminator. "ab" plus the two-byte character needs 4, and cutting
// after its lead byte would leave half a character, so the whole character is dropped. "a" plus
// the character is exactly 3 bytes and fits.
TEST(FtpNames, GbkTextIsCutBetweenCharacters) {
  char field[4];
  SetGbkText(field, "ab\xDF\x5C");
  EXPECT_STREQ(field, "ab");
  SetGbkText(field, "a\xDF\x5C" "b");
  EXPECT_STREQ(field, "a\xDF\x5C");
}

}  // namespace
