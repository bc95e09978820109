#include "qvfile/safe_name.h"

#include <gtest/gtest.h>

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
