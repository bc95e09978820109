#include "qvplus/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "temp_folder.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string Utf16Hex(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof(buf), "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Every lead byte with every trail byte (valid pairs, pairs with an invalid
// trail, 0xFF), lone bytes at the end, and mixed text.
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

TEST(Gbk, DecodesLikePythonsGbkCodec) {
  TempFolder tmp;
  std::vector<std::string> cases = GbkCases();
  std::string input = tmp / "cases.txt";
  {
    std::ofstream out(input);
    for (const std::string& c : cases) out << Hex(c) << "\n";
  }
  std::string cmd = "/usr/bin/python3 -c 'import sys\nfor l in open(sys.argv[1]):\n"
                    "  print(bytes.fromhex(l.strip()).decode(\"gbk\",\"replace\").encode(\"utf-16-be\").hex())' " +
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
  EXPECT_EQ(QVPUtf16ToGbk(u"\U0001F600"), "??");  // no GBK form: never a mangled byte
}

// Names beyond GBK carry GB18030 four-byte sequences: shown as their characters.
TEST(Gbk, FourByteSequencesDecodeToTheirCharacters) {
  EXPECT_EQ(QVPGbkToUtf8("Gr\x81\x30\x8B\x32\x81\x30\x89\x38" "e"), "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(QVPGbkToUtf8("emoji\x94\x39\xFC\x36.txt"), "emoji\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(QVPGbkToUtf16("\x94\x39\xFC\x36\xD6\xD0"), u"\U0001F600\u4E2D");
  // A lead and a digit without the rest stay what they were: an invalid byte, then the digit.
  EXPECT_EQ(QVPGbkToUtf16("\x81\x30x"), u"\uFFFD0x");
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
        << Hex(c.simplified);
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
