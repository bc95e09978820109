#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_rules.h"

namespace {

using qvdb::MapNarrowText;
using qvdb::MapWideText;
using qvdb::TextReplacer;

std::string Replaced(const char* pairs, std::string text) {
  TextReplacer r;
  r.Set(pairs);
  r.Apply(text);
  return text;
}

TEST(TextReplaceTest, PairsApplyInReverseOrderOfTheText) {
  struct Case {
    const char* pairs;
    const char* text;
    const char* want;
  } cases[] = {
      {"a|b|b|c", "ab", "bc"},          // b->c first (ac), then a->b
      {"aa|a", "aaaa", "aa"},           // no overlapping matches, no re-scan of what was put in
      {"a|aa", "aa", "aaaa"},           // replacement text is not searched again
      {"x|", "axbx", "ab"},             // an empty "to" deletes
      {"|b|a|c", "a", "a"},             // an empty "from" ends the list at once
      {"a|b||c|d|e", "ad", "bd"},       // ... also later in the text
      {nullptr, "abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(Replaced(c.pairs, c.text), c.want) << (c.pairs ? c.pairs : "null");
  // "abc" alone is a pair with an empty "to".
  EXPECT_EQ(Replaced("abc", "xabcx"), "xx");
}

TEST(TextReplaceTest, SearchIsAwareOfDoubleByteCharacters) {
  // \xB0\xA1 is one GBK character; "\xA1\xB0" must not match across two characters.
  std::string text = "\xB0\xA1\xB0\xA1";
  EXPECT_EQ(Replaced("\xA1\xB0|X", text), text);
  EXPECT_EQ(Replaced("\xB0\xA1|Y", text), "YY");
}

TEST(TextReplaceTest, LimitsOfTheList) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "p" + std::to_string(i) + "|q|";
  TextReplacer r;
  r.Set(many.c_str());
  EXPECT_EQ(r.Size(), 256u);
  std::string longFrom(100, 'a');
  r.Set((longFrom + "|b").c_str());
  std::string text(63, 'a');
  r.Apply(text);
  EXPECT_EQ(text, "b");  // "from" is cut to 63 characters
  std::u16string wide(63, u'a');
  r.Apply(wide);
  EXPECT_EQ(wide, u"b");
}

TEST(CodeMapTest, NarrowAndWideTextUnderEachMap) {
  const std::string guo = "\xB9\xFA";  // GBK 国
  auto m0 = MapNarrowText(guo, 0);
  EXPECT_EQ(m0.type, 7);
  EXPECT_EQ(m0.bytes, guo + '\0');
  auto m1 = MapNarrowText(guo, 1);
  EXPECT_EQ(m1.type, 8);
  EXPECT_EQ(m1.bytes, std::string("\xFD\x56\0\0", 4));  // U+56FD and a wide NUL
  auto m2 = MapNarrowText(guo, 2);
  EXPECT_EQ(m2.type, 8);
  EXPECT_EQ(m2.bytes, std::string("\x0B\x57\0\0", 4));  // U+570B 國
  auto m3 = MapNarrowText(guo, 3);
  EXPECT_EQ(m3.type, 7);
  EXPECT_EQ(m3.bytes, std::string("\xB0\xEA\0", 3));  // Big5 國
  // The corrections after the traditional mapping: 云 becomes 雲.
  auto cloud = MapNarrowText("\xD4\xC6", 3);
  EXPECT_EQ(cloud.bytes, std::string("\xB6\xB3\0", 3));  // Big5 雲

  std::u16string wide = u"\u56FD";
  EXPECT_EQ(MapWideText(wide, 0).type, 8);
  EXPECT_EQ(MapWideText(wide, 2).bytes, std::string("\x0B\x57\0\0", 4));
  auto w3 = MapWideText(wide, 3);
  EXPECT_EQ(w3.type, 7);
  EXPECT_EQ(w3.bytes, std::string("\xB0\xEA\0", 3));
  // A character that Big5 lacks becomes '?', the rest converts.
  auto euro = MapWideText(u"A\u20AC\u0E01", 3);
  EXPECT_EQ(euro.bytes.substr(0, 1), "A");
  EXPECT_EQ(euro.bytes.back(), '\0');
  EXPECT_NE(euro.bytes.find('?'), std::string::npos);
}

TEST(CodeMapTest, Utf8ToGbkReplacesWhatCannotBeShown) {
  EXPECT_EQ(qvdb::Utf8ToGbk("a\xE4\xB8\xAD"), "a\xD6\xD0");
  EXPECT_EQ(qvdb::Utf8ToGbk("\xE0\xB8\x81"), "\x81\x32\xCE\x39");  // Thai: its GB18030 form
  EXPECT_EQ(qvdb::Utf8ToGbk("x\xFFy"), "x?y");       // not UTF-8 at all
  EXPECT_EQ(qvdb::Utf8ToGbk(""), "");
}

}  // namespace
