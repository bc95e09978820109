#include "qvfile/safe_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qvmemory/gbk_text.h"

TEST(SafeName, RefusesWhatCouldLeaveTheFolder) {
  struct Case {
    const char* name;
    int safe;
  } cases[] = {
      {"alice", 1},       {"a.b", 1},          {"...", 1},         {"\xd5\xc5\xc8\xfd", 1},  // GBK text
      {"", 0},            {".", 0},            {"..", 0},          {"a/b", 0},
      {"a\\b", 0},        {"c:x", 0},          {"a\tb", 0},        {"a\r\nb", 0},
      {"\x7f", 0},        {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(QVFIsSafeName(c.name), c.safe) << (c.name ? c.name : "(null)");
}

TEST(SafeName, UnterminatedFieldIsRefused) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(QVFIsSafeName(field, sizeof field), 0);
  field[3] = 0;
  EXPECT_EQ(QVFIsSafeName(field, sizeof field), 1);
}

// Names beyond GBK hold GB18030 four-byte sequences (lead, digit, lead, digit):
// each is one character, never split, its digits never ASCII of their own.
TEST(SafeName, FourByteSequencesAreWholeCharacters) {
  const std::string emoji = "\x94\x39\xFC\x36", eszett = "\x81\x30\x89\x38";
  struct Case {
    std::string text;
    size_t first;      // QVFGbkCharLength at 0 (a double-byte character needs its trail byte)
    size_t lead;       // qvm::GbCharLength at 0 (a lead takes the byte after it along)
    size_t backslash;  // QVFFindBackslash
    size_t cutTo5;     // qvm::CutGbk(text, 5)
  } cases[] = {
      {emoji, 4, 4, std::string::npos, 4},
      {emoji + "\\b", 4, 4, 4, 5},
      {"a" + emoji + eszett, 1, 1, std::string::npos, 5},
      {"ab" + emoji, 1, 1, std::string::npos, 2},
      {emoji + "\xE5\x5C\\", 4, 4, 6, 4},               // a GBK trail byte 0x5C after it
      {"\x81\x30\x81", 1, 2, std::string::npos, 3},      // cut short: no four-byte character
      {"\x81\x30\x39\x30", 1, 2, std::string::npos, 4},  // third byte no lead
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVFGbkCharLength(c.text.data(), c.text.size()), c.first) << c.text;
    EXPECT_EQ(qvm::GbCharLength(c.text, 0), c.lead) << c.text;
    EXPECT_EQ(QVFFindBackslash(c.text), c.backslash) << c.text;
    EXPECT_EQ(qvm::CutGbk(c.text, 5), std::min(c.text.size(), c.cutTo5)) << c.text;
  }
  EXPECT_EQ(QVFIsSafeName(("emoji" + emoji + eszett + ".txt").c_str()), 1);
  // Only ASCII letters outside characters are upper-cased: the digits stay.
  EXPECT_EQ(QVFNameKey(("a" + emoji + "b").c_str()), "A" + emoji + "B");
  EXPECT_EQ(QVFSlashPath(eszett + "\\" + emoji), eszett + "/" + emoji);
}
