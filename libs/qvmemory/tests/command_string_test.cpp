#include "qvmemory/command_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(CommandString, ReadsNumbersByKey) {
  struct Case {
    const char* text;
    const char* key;
    long expected;
  } cases[] = {
      {"quota=1;", "QUOTA", 1},         // keys ignore case
      {"quota=1", "quota", -7},         // a pair without ';' is ignored
      {"a=1;a=2;", "a", 2},             // the last occurrence counts
      {nullptr, "a", -7},               //
      {"a=1;b=  -42x;", "b", -42},      // blanks and sign, stops at a non-digit
      {"a=1;b=+5;", "b", 5},            //
      {"x;a=3;", "a", 3},               // ';' before '=' gives no value
      {"a=;", "a", 0},                  // empty value reads as 0
      {" a=9;", "a", -7},               // blanks belong to the key
      {"a=1;", "b", -7},                //
      {"a=b=4;", "a", 0},               // the value runs to ';'
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVMCommandInt(c.text, c.key, -7), c.expected) << (c.text ? c.text : "(null)") << " key " << c.key;
}

TEST(CommandString, ReturnsValueText) {
  EXPECT_STREQ(QVMCommand("name=report;size=10;", "NAME"), "report");
  EXPECT_EQ(QVMCommand("name=report", "name"), nullptr);
  EXPECT_EQ(QVMCommand(nullptr, "name"), nullptr);
  const char* first = QVMCommand("k=v1;", "k");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "v1");  // still readable after the call

  // Keys are cut to 31 characters on both sides, values to 255.
  std::string longKey(40, 'k');
  std::string longValue(300, 'v');
  std::string text = longKey + "=" + longValue + ";";
  const char* value = QVMCommand(text.c_str(), longKey.substr(0, 31).c_str());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), std::string(255, 'v'));
  EXPECT_NE(QVMCommand(text.c_str(), longKey.c_str()), nullptr);
}

TEST(Like, MatchesTableOfCases) {
  struct Case {
    const char* name;
    const char* pattern;
    int expected;
  } cases[] = {
      {"report.txt", "*.txt", 1}, {"report.TXT", "*.txt", 0}, {"abc", "a?c", 1},
      {"abc", "*", 1},            {"abc", "a?", 0},           {"", "", 1},
      {"x", "", 0},               {"aXbXc", "a*b*c", 1},      {"ab", "a*b*c", 0},
      {"abcabc", "*abc", 1},      {"", "*", 1},               {"", "?", 0},
      {"bbabbab", "*a?a*", 0},    {"abab", "*a?a*", 1},    {"abba", "*a?a*", 0},      {"abaab", "*a?a*", 1},
      {"aab", "*a?b", 1},         {"xaxb", "*a?b", 1},        {"ab", "a**b", 1},
      {"abc", "abc", 1},          {"abcd", "abc", 0},         {"ab", "abc", 0},
      {"abcbc", "a*bc", 1},       {"a.b.c", "*.*", 1},        {"abc", "*?*?*?*", 1},
      {"ab", "*?*?*?*", 0},       {"xyzxyzq", "*xyz?", 1},    {"xyzq", "x*yzq", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(QVMLike(c.name, c.pattern), c.expected) << c.name << " ~ " << c.pattern;
  EXPECT_EQ(QVMLike(nullptr, "*"), 0);
  EXPECT_EQ(QVMLike("a", nullptr), 0);

  // Segments longer than 31 characters match like any other.
  std::string longSeg(50, 'q');
  EXPECT_EQ(QVMLike(("x" + longSeg + "y").c_str(), ("*" + longSeg + "*").c_str()), 1);
  EXPECT_EQ(QVMLike(("x" + longSeg.substr(1) + "y").c_str(), ("*" + longSeg + "*").c_str()), 0);
}

// Python's fnmatch.fnmatchcase is the reference for '*' and '?' over a small alphabet,
// where overlapping segments and '?' inside segments are frequent.
TEST(Like, AgreesWithPythonFnmatch) {
  char folder[] = "/tmp/qvlike.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::string input = std::string(folder) + "/pairs.txt";
  std::string output = std::string(folder) + "/results.txt";

  std::mt19937 rng(20240611);
  const char alphabet[] = {'a', 'b', '?', '*'};
  auto randomText = [&](size_t maxLen, int symbols) {
    std::string s(std::uniform_int_distribution<size_t>(0, maxLen)(rng), ' ');
    for (char& ch : s) ch = alphabet[std::uniform_int_distribution<int>(0, symbols - 1)(rng)];
    return s;
  };
  constexpr int kPairs = 200000;
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(kPairs);
  {
    std::ofstream out(input, std::ios::binary);
    for (int i = 0; i < kPairs; ++i) {
      // Mostly plain names so that matches are common; every fourth name holds wildcard bytes too.
      std::string name = randomText(12, i % 4 == 0 ? 4 : 2);
      std::string pattern = randomText(8, 4);
      out << name << '\t' << pattern << '\n';
      pairs.emplace_back(std::move(name), std::move(pattern));
    }
  }
  std::string command = "/usr/bin/python3 '" QV_FNMATCH_ORACLE "' '" + input + "' > '" + output + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream in(output);
  std::string line;
  int checked = 0, matches = 0, mismatches = 0;
  for (const auto& [name, pattern] : pairs) {
    ASSERT_TRUE(std::getline(in, line)) << "python gave too few results";
    int expected = line == "1" ? 1 : 0;
    matches += expected;
    ++checked;
    if (QVMLike(name.c_str(), pattern.c_str()) != expected && ++mismatches <= 20)
      ADD_FAILURE() << "'" << name << "' ~ '" << pattern << "': python says " << expected;
  }
  EXPECT_EQ(checked, kPairs);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(matches, kPairs / 20);  // the sample must exercise matches, not only misses
  std::remove(input.c_str());
  std::remove(output.c_str());
  ::rmdir(folder);
}

TEST(MakeUpper, FoldsAsciiAndKeepsDoubleByteCharacters) {
  // "abc" then two GBK characters whose trail bytes are the codes of 'a' and 'z'.
  char text[] = "abc\xB0\x61\xD6\x7A" "d";
  EXPECT_EQ(QMVMakeUpper(text), text);
  EXPECT_EQ(std::string(text), std::string("ABC\xB0\x61\xD6\x7A" "D"));

  char mixed[] = "select x from T1 where y='\xC4\xE3'";
  QMVMakeUpper(mixed);
  EXPECT_EQ(std::string(mixed), std::string("SELECT X FROM T1 WHERE Y='\xC4\xE3'"));

  char dangling[] = "ab\xB0";  // a lead byte before the terminating zero ends the text
  QMVMakeUpper(dangling);
  EXPECT_EQ(std::string(dangling), std::string("AB\xB0"));
  EXPECT_EQ(QMVMakeUpper(nullptr), nullptr);
}

}  // namespace
