// The consoles' text crossing: every character a file name can hold has a
// form in the system's text and comes back as it was; what is not text is
// refused. Python's codecs are the oracle for the bytes.
#include "concore/text_boundary.h"
#include "test_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Python's form of UTF-8 text in a codec, as hex.
std::string Python(const std::string& utf8, const char* codec) { return PythonRecode(HexOf(utf8), "utf-8", codec); }

TEST(TextBoundary, EveryCharacterOfANameGoesAndComesBack) {
  const struct {
    const char* utf8;
    const char* codec;  // Python's codec giving the same bytes
  } cases[] = {
      {"emoji\xF0\x9F\x98\x80.txt", "gb18030"},
      {"\xF0\xA0\x80\x80\xF0\x9D\x84\x9E", "gb18030"},  // 𠀀𝄞
      {"\xE1\xBA\x9E", "gb18030"},                      // ẞ
      {"\xE4\xB8\xAD\xE6\x96\x87", "gbk"},              // 中文: GBK's bytes, unchanged
      {"\xE9\x81\x8B", "gbk"},                          // 運, whose trail byte is '\'
      {"a\xE0\xB8\x81/b", "gb18030"},                   // Thai
  };
  for (const auto& c : cases) {
    std::string gbk;
    ASSERT_TRUE(Utf8ToGbk(c.utf8, &gbk)) << c.utf8;
    EXPECT_EQ(HexOf(gbk), Python(c.utf8, c.codec)) << c.utf8;
    EXPECT_EQ(GbkToUtf8(gbk), c.utf8);
  }
  // The euro sign keeps code page 936's single byte, which Python's gbk lacks.
  std::string euro;
  ASSERT_TRUE(Utf8ToGbk("\xE2\x82\xAC", &euro));
  EXPECT_EQ(HexOf(euro), "80");
  EXPECT_EQ(GbkToUtf8(euro), "\xE2\x82\xAC");
}

TEST(TextBoundary, WhatIsNotTextIsRefusedAndTheTargetLeftAlone) {
  const std::string cases[] = {
      "a\xED\xA0\x80",          // an encoded lone surrogate
      "a\xED\xB0\x80" "b",      // its low half
      "\xC0\xAF",               // an overlong '/'
      "\xE0\x80\xAF",           // the same in three bytes
      "\xF4\x90\x80\x80",       // past U+10FFFF
      "x\xFF",                  // no UTF-8 at all
      "\xF0\x9F\x98",           // cut inside an emoji
      "p\xEE\x9E\x8D",          // U+E78D: a private-use character without a GB18030 form
  };
  for (const std::string& c : cases) {
    std::string gbk = "kept";
    EXPECT_FALSE(Utf8ToGbk(c, &gbk)) << HexOf(c);
    EXPECT_EQ(gbk, "kept") << HexOf(c);
  }
  std::string gbk = "kept";
  EXPECT_FALSE(Utf16ToGbk(std::u16string(u"a") + char16_t(0xD83D), &gbk));
  EXPECT_FALSE(Utf16ToGbk(std::u16string(1, char16_t(0xDE00)) + u"b", &gbk));
  EXPECT_EQ(gbk, "kept");
  EXPECT_TRUE(Utf16ToGbk(u"\U0001F600", &gbk));
  EXPECT_EQ(HexOf(gbk), "9439fc36");
}

// A field is filled up to its bytes, cut on a whole character: a four-byte
// character that does not fit whole is left out, never split.
TEST(TextBoundary, AFieldIsCutOnAWholeCharacter) {
  const struct {
    const char* utf8;
    const char* want;  // the field's bytes
  } cases[] = {
      {"ab\xF0\x9F\x98\x80", "ab"},                         // 6 bytes into 5
      {"a\xF0\x9F\x98\x80", "a\x94\x39\xFC\x36"},           // 5 fit
      {"abcd\xE4\xB8\xAD", "abcd"},                         // 中 would need two
      {"\xE1\xBA\x9E\xE1\xBA\x9E", "\x81\x35\xFE\x32"},   // ẞẞ: one of two
  };
  for (const auto& c : cases) {
    char field[6];
    std::memset(field, 'x', sizeof field);
    ASSERT_TRUE(SetGbkField(field, c.utf8)) << c.utf8;
    EXPECT_EQ(HexOf(std::string(field, std::strlen(field))), HexOf(c.want)) << c.utf8;
    EXPECT_EQ(field[5], 0);
  }
  char field[6] = "old";
  EXPECT_FALSE(SetGbkField(field, "\xC0\xAF"));
  EXPECT_STREQ(field, "old");
}

}  // namespace
