#include "qvplus/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "qvmemory/gbk_text.h"
#include "temp_folder.h"
#include "test_io.h"

namespace {

std::string Utf16Hex(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof(buf), "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Every lead byte with every trail byte (GBK pairs, pairs only GB18030 has,
// pairs with an invalid trail, 0xFF), lone bytes at the end, and mixed text.
std::vector<std::string> GbkCases() {
  std::vector<std::string> cases;
  for (int lead = 0x81; lead <= 0xFF; ++lead) {
    std::string all;
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      if (trail == 0x80) continue;  // 0x80 alone is the euro sign here; see below
      all += static_cast<char>(lead);
      all += static_cast<char>(trail);
      // A digit after a lead may begin a GB18030 four-byte sequence (tested on
      // their own): here an ASCII letter ends it, as GBK decodes it.
      if (trail >= '0' && trail <= '9') all += 'A';
    }
    cases.push_back(all);
    cases.push_back(std::string(1, static_cast<char>(lead)));
  }
  cases.push_back("plain ascii");
  cases.push_back("\xD6\xD0\xCE\xC4 and \xCA\xFD\xBE\xDD\xBF\xE2");
  cases.push_back("a\x81");
  cases.push_back("\x81\x20\xff\xa1\x40\xa3\xc1");
  return cases;
}

TEST(Gbk, DecodesLikePythonsGb18030Codec) {
  TempFolder tmp;
  std::vector<std::string> cases = GbkCases();
  std::string input = tmp / "cases.txt";
  {
    std::ofstream out(input);
    for (const std::string& c : cases) out << HexOf(c) << "\n";
  }
  // Python's GB18030 codec, where GBK lacks a pair. For 25 pairs it keeps the
  // 2000 edition's private-use characters where glibc, which the daemon's file
  // layer uses too, has the later editions' real ones: those are translated.
  std::string cmd =
      "/usr/bin/python3 -c 'import sys\n"
      "later={0xE78D:0xFE10,0xE78E:0xFE12,0xE78F:0xFE11,0xE790:0xFE13,0xE791:0xFE14,0xE792:0xFE15,"
      "0xE793:0xFE16,0xE794:0xFE17,0xE795:0xFE18,0xE796:0xFE19,0xE7C7:0x1E3F,0xE816:0x20087,"
      "0xE817:0x20089,0xE818:0x200CC,0xE81E:0x9FB4,0xE826:0x9FB5,0xE82B:0x9FB6,0xE82C:0x9FB7,"
      "0xE831:0x215D7,0xE832:0x9FB8,0xE83B:0x2298F,0xE843:0x9FB9,0xE854:0x9FBA,0xE855:0x241FE,0xE864:0x9FBB}\n"
      "for l in open(sys.argv[1]):\n"
      "  print(bytes.fromhex(l.strip()).decode(\"gb18030\",\"replace\").translate(later).encode(\"utf-16-be\").hex())' " +
      input;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string line;
  char buf[1 << 16];
  size_t i = 0;
  IQVPUnicode unicode;
  while (fgets(buf, sizeof(buf), p)) {
    line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    ASSERT_LT(i, cases.size());
    EXPECT_EQ(Utf16Hex(QVPGbkToUtf16(cases[i])), line) << "case " << i;
    ASSERT_EQ(unicode.SetStringA(cases[i].c_str(), 0), 1);
    EXPECT_EQ(Utf16Hex(std::u16string(unicode.GetStringW(), unicode.Length())), line) << "case " << i;
    ++i;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(i, cases.size());
}

TEST(Gbk, EuroSignAndRoundTrips) {
  EXPECT_EQ(QVPGbkToUtf16("\x80"), u"\u20AC");  // code page 936, as glibc's iconv; Python refuses it
  EXPECT_EQ(QVPUtf16ToGbk(u"\u20AC"), "\x80");
  EXPECT_EQ(QVPGbkToUtf8("\xD6\xD0\xCE\xC4!"), "\xE4\xB8\xAD\xE6\x96\x87!");
  EXPECT_EQ(QVPUtf16ToGbk(QVPGbkToUtf16("x\xD6\xD0\xCE\xC4y")), "x\xD6\xD0\xCE\xC4y");
}

// Names beyond GBK carry GB18030 four-byte sequences: shown as their characters.
TEST(Gbk, FourByteSequencesDecodeToTheirCharacters) {
  EXPECT_EQ(QVPGbkToUtf8("Gr\x81\x30\x8B\x32\x81\x30\x89\x38" "e"), "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(QVPGbkToUtf8("emoji\x94\x39\xFC\x36.txt"), "emoji\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(QVPGbkToUtf16("\x94\x39\xFC\x36\xD6\xD0"), u"\U0001F600\u4E2D");
  // A lead and a digit without the rest stay what they were: an invalid byte, then the digit.
  EXPECT_EQ(QVPGbkToUtf16("\x81\x30x"), u"\uFFFD0x");
}

// Python's codecs as the oracle: GBK's bytes for what GBK holds, GB18030's for
// the rest. Code page 936's euro sign (0x80) is the one GBK byte Python lacks.
std::string PythonEncodes(const std::u16string& text, const char* codec) {
  return PythonRecode(Utf16Hex(text), "utf-16-be", codec);
}

TEST(Gb18030, EveryCharacterHasAFormAndComesBack) {
  const struct {
    std::u16string text;
    const char* codec;  // Python's codec that gives the bytes
    const char* euros;  // else the bytes themselves
  } cases[] = {
      {u"emoji\U0001F600", "gb18030", ""},
      {u"\U00020000\U0001D11E", "gb18030", ""},
      {u"\u1E9E", "gb18030", ""},     // ẞ
      {u"\u00F6\u00DF", "gb18030", ""},
      {u"\u4E2D\u6587", "gbk", ""},   // GBK's bytes, unchanged
      {u"a\u20ACb", "gbk", "a\x80" "b"},
      {u"\u3447\uE000", "gb18030", ""},  // pairs GB18030 added to GBK's: a character and a private-use one
      {u"\u0E01\uFFFD", "gb18030", ""},
  };
  for (const auto& c : cases) {
    std::string gbk;
    ASSERT_TRUE(QVPUtf16ToGb18030(c.text, &gbk)) << Utf16Hex(c.text);
    if (*c.euros)
      EXPECT_EQ(HexOf(gbk), HexOf(c.euros));
    else
      EXPECT_EQ(HexOf(gbk), PythonEncodes(c.text, c.codec)) << Utf16Hex(c.text);
    EXPECT_EQ(QVPUtf16ToGbk(c.text), gbk);
    EXPECT_EQ(Utf16Hex(QVPGbkToUtf16(gbk)), Utf16Hex(c.text));
    // The field cut never leaves part of a character.
    for (size_t max = 0; max <= gbk.size(); ++max) {
      const size_t n = qvm::CutGbk(gbk, max);
      std::string back;
      EXPECT_TRUE(QVPUtf16ToGb18030(QVPGbkToUtf16(gbk.substr(0, n)), &back)) << HexOf(gbk) << " " << max;
      EXPECT_EQ(back, gbk.substr(0, n)) << HexOf(gbk) << " " << max;
    }
  }
}

TEST(Gb18030, WhatIsNoTextIsRefusedOrReplacedNeverAQuestionMark) {
  const struct {
    std::u16string text;
    const char* replaced;  // what QVPUtf16ToGbk makes of it
  } cases[] = {
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\x84\x31\xA4\x37" "b"},  // a lone high surrogate
      {std::u16string(u"a") + char16_t(0xDC00), "a\x84\x31\xA4\x37"},            // a lone low one
      {std::u16string(1, char16_t(0xDBFF)), "\x84\x31\xA4\x37"},                 // cut before its pair
      {std::u16string(1, char16_t(0xDE00)) + char16_t(0xD800), "\x84\x31\xA4\x37\x84\x31\xA4\x37"},  // reversed
      {std::u16string(2, char16_t(0xDE00)), "\x84\x31\xA4\x37\x84\x31\xA4\x37"},  // two low halves
      {u"x\uE78Dy", "x\x84\x31\xA4\x37y"},  // a private-use character GB18030 has no form for
  };
  for (const auto& c : cases) {
    std::string out = "left";
    EXPECT_FALSE(QVPUtf16ToGb18030(c.text, &out)) << Utf16Hex(c.text);
    EXPECT_EQ(out, "");
    EXPECT_EQ(HexOf(QVPUtf16ToGbk(c.text)), HexOf(c.replaced)) << Utf16Hex(c.text);
  }
}

// The traditional mapping steps over whole characters: a GB18030 pair whose
// trail could lead a GBK pair with the next byte is left alone.
TEST(Traditional, LeavesGb18030SequencesAlone) {
  for (const char* text : {"\xAA\xA1\xD4\xC6", "\x94\x39\xFC\x36\xD4\xC6", "\xFE\x56\xD4\xC6"}) {
    const std::string mapped = QVPGbkToTraditional(text);
    const std::string head(text, std::strlen(text) - 2);
    EXPECT_EQ(HexOf(mapped), HexOf(head + "\xEB\x85")) << HexOf(text);
  }
}

TEST(Traditional, MapsSimplifiedTextWithTheExceptionTable) {
  struct Case {
    const char* simplified;  // GBK
    const char* want;        // GBK
  } cases[] = {
      {"\xD4\xC6", "\xEB\x85"},              // 云 -> 雲
      {"\xBA\xE3", "\x90\x61"},              // 恒 -> 恆
      {"\xD3\xE0", "\xF0\x4E"},              // 余 -> 餘
      {"\xBC\xF2\xCC\xE5", "\xBA\x86\xF3\x77"},  // 简体 -> 簡體
      {"ab\xD6\xD0" "c", "ab\xD6\xD0" "c"},  // 中 stays
      {"\x81\x20x", "\x81\x20x"},            // invalid bytes stay
  };
  IQVPUnicode unicode;
  for (const Case& c : cases) {
    ASSERT_EQ(unicode.SetStringA(c.simplified, 1), 1);
    EXPECT_EQ(Utf16Hex(std::u16string(unicode.GetStringW(), unicode.Length())), Utf16Hex(QVPGbkToUtf16(c.want)))
        << HexOf(c.simplified);
  }
  // The exception table compares whole characters only: D4 D4 is one character,
  // so the C6 after it is no 云.
  char shifted[] = "\xD4\xD4\xC6";
  EXPECT_STREQ(GetGBKException(shifted), "\xD4\xD4\xC6");
  char mixed[] = "a\xD4\xC6" "b\xD3\xE0";
  EXPECT_STREQ(GetGBKException(mixed), "a\xEB\x85" "b\xF0\x4E");
  // Longer text after shorter: the buffers grow.
  std::string longText(5000, 'x');
  ASSERT_EQ(unicode.SetStringA(longText.c_str(), 1), 1);
  EXPECT_EQ(unicode.Length(), 5000u);
  ASSERT_EQ(unicode.SetStringA("", 0), 1);
  EXPECT_EQ(unicode.Length(), 0u);
  EXPECT_EQ(unicode.GetStringW()[0], 0);
}

}  // namespace
