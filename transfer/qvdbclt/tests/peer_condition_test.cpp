// The peer's condition text is taken only as a plain filter, wrapped so that
// its OR stays inside the range it narrows.
#include <gtest/gtest.h>

#include <string>

#include "qvdbclt/peer_condition.h"

namespace {

struct Case {
  const char* text;
  const char* local;  // what reaches local SQL ("" when refused or empty)
};

TEST(PeerCondition, PlainFiltersOnlyAndAlwaysParenthesised) {
  const Case cases[] = {
      {"", ""},
      {"region=1", "AND (region=1)"},
      {"region = 1 OR region=2", "AND (region = 1 OR region=2)"},
      {"name LIKE 'ab%'", "AND (name LIKE 'ab%')"},
      {"a IS NOT NULL AND NOT (b <> -2.5)", "AND (a IS NOT NULL AND NOT (b <> -2.5))"},
      {"k NOT IN (1, 2,'x')", "AND (k NOT IN (1, 2,'x'))"},
      {"k between 1 and 9", "AND (k between 1 and 9)"},
      {"a>=1 and b<=2 and c!=3 and d<4 and e>5", "AND (a>=1 and b<=2 and c!=3 and d<4 and e>5)"},
      {"t='\xb1\xb1\xbe\xa9'", "AND (t='\xb1\xb1\xbe\xa9')"},
      // GBK characters whose trail byte is a backslash, anywhere in the text.
      {"x='\x95\x5c'", "AND (x='\x95\x5c')"},
      {"x IN ('\x81\x5c\x81\x5c" "a', 'b\x95\x5c')", "AND (x IN ('\x81\x5c\x81\x5c" "a', 'b\x95\x5c'))"},
      // Refused: not a column compared with a literal, or more than a filter.
      {"1=1 OR 1=1", ""},
      {"x=1) OR (1=1", ""},
      {"(x=1", ""},
      {"x=1; DELETE FROM t", ""},
      {"x=SLEEP(5)", ""},
      {"x=(SELECT 1)", ""},
      {"x=1 -- c", ""},
      {"x=1 /* c */", ""},
      {"x='a''b'", ""},
      {"x='a\\'", ""},
      {"x='\x80\x5c'", ""},      // 0x80 begins no character: the backslash is one of its own
      {"x='\x95\x95\x5c'", ""},  // the first two bytes are one character, the backslash its own
      {"x='a\nb'", ""},
      {"[x]=1", ""},
      {"\"x\"=1", ""},
      {"`x`=1", ""},
      {"x=1 OR", ""},
      {"x LIKE 1", ""},
      {"AND=1", ""},
      {"x=y", ""},
      {"x=1x", ""},
      {"x IN ()", ""},
      {"x=1 | 1", ""},
      {"x = 'unterminated", ""},
  };
  for (const Case& c : cases) {
    char out[1024];
    int refused = QVDBMakePeerCondition(c.text, 200, out, sizeof out);
    EXPECT_STREQ(out, c.local) << c.text;
    EXPECT_EQ(refused, c.text[0] && !c.local[0] ? 1 : 0) << c.text;
  }
}

TEST(PeerCondition, DeepNestingIsRefusedWithoutRecursingForever) {
  std::string deep(5000, '(');
  deep += "x=1";
  deep += std::string(5000, ')');
  EXPECT_EQ(QVDBIsPlainCondition(deep.c_str(), deep.size()), 0);
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "NOT ";
  nots += "x=1";
  EXPECT_EQ(QVDBIsPlainCondition(nots.c_str(), nots.size()), 0);
}

TEST(PeerCondition, TextWithoutTerminatorEndsAtItsField) {
  char field[8] = {'x', '=', '1', ' ', 'O', 'R', ' ', 'y'};  // no NUL inside
  EXPECT_EQ(QVDBIsPlainCondition(field, 3), 1);
  char out[64];
  EXPECT_EQ(QVDBMakePeerCondition(field, 3, out, sizeof out), 0);
  EXPECT_STREQ(out, "AND (x=1)");
}

}  // namespace
