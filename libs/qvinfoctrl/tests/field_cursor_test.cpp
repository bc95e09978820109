/*
 * Checks nqv_field: empty fields are kept except a trailing one, a field is cut to 63 characters,
 * IsExist matches a whole field regardless of case, and IsExist2 matches a case-sensitive part of
 * the text. GetNextField(1) starts again from the first field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvinfoctrl/ini_ctrl.h"

namespace {

// GetNextField(1) starts at the first field, and 0 continues until null ends the list.
std::vector<std::string> Fields(const char* text) {
  nqv_field cursor(text);
  std::vector<std::string> out;
  for (char* f = cursor.GetNextField(1); f; f = cursor.GetNextField(0)) out.push_back(f);
  return out;
}

TEST(FieldCursor, FieldsEmptyFieldsAndTheEnd) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Fields("a|b||c"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(Fields("a|b|"), (V{"a", "b"}));
  EXPECT_EQ(Fields("|x"), (V{"", "x"}));
  EXPECT_EQ(Fields(""), V{});
  std::string longField(100, 'f');
  EXPECT_EQ(Fields((longField + "|next").c_str()), (V{longField.substr(0, 63), "next"}));

  nqv_field cursor("ftp|FILE|db");
  EXPECT_EQ(cursor.IsExist("file"), 1);
  EXPECT_EQ(cursor.IsExist("fil"), 0);
  EXPECT_EQ(cursor.IsExist2("p|FI"), 1);
  EXPECT_EQ(cursor.IsExist2("P|FI"), 0);
  EXPECT_STREQ(cursor.GetNextField(1), "ftp");
}

}  // namespace
