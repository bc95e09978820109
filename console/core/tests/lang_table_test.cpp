/*
 * Tests CLangTable, the reader of the console's sectioned key=value language files, together with
 * the process-wide cache of common texts that a successful load refills and the mapping from
 * locale to default file. Parsing rules are checked on an inline CRLF fixture. The shipped files
 * are loaded from CONCORE_LANGUAGE_DIR to check that they agree on keys and give a text for every
 * listed error code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "concore/lang_table.h"
#include "temp_folder.h"

namespace {

// The first line has no '=' and comes before any section, so it yields no entry; the spaces inside
// the first bracketed name are trimmed away.
const char kFixture[] =
    "Test language\r\n"
    "early=before any section\r\n"
    "[  main  ]\r\n"
    "title=\r\n"
    "=no key\r\n"
    "x\r\n"
    "noequals\r\n"
    "multi=one&r&ntwo\r\n"
    "KeyWithAVeryLongNameThatGoesOnAndOn=long key\r\n"
    "[other]\r\n"
    "a=1\r\n"
    "[main]\r\n"
    "again=repeated section\r\n"
    "[SectionWithAVeryLongNameThatGoesOnAndOn]\r\n"
    "b=2\r\n"
    "[error_msg]\r\n"
    "unknow=what\r\n"
    "password=bad password\r\n"
    "[table_string]\r\n"
    "ok=Yes\r\n"
    "help=\r\n";

std::string LongLine() {
  // "big=" plus 1100 characters is longer than 1023, so only the first 1019 characters of the
  // value fit.
  return "[other]\r\nbig=" + std::string(1100, 'v') + "\r\n";
}

struct LookupCase {
  const char* section;
  const char* key;
  const char* want;  // null: absent
};

TEST(LangTable, LinesFollowTheFileRules) {
  CLangTable t;
  ASSERT_TRUE(t.LoadText(std::string(kFixture) + LongLine()));
  const LookupCase cases[] = {
      {"main", "title", ""},                         // present and empty
      {"main", "caption", nullptr},                  // missing
      {"MAIN", "", "no key"},                        // a line starting with '='
      {"main", "multi", "one\r\ntwo"},               // "&r&n"
      {"main", "KeyWithAVeryLongNameThatGoesOnA", "long key"},  // key cut to 31
      {"main", "again", "repeated section"},         // a repeated section is its first occurrence
      {"SectionWithAVeryLongNameThatGoe", "b", "2"},  // section cut to 31
      {"other", "a", "1"},
      {"main", "x", nullptr},
      {"main", "noequals", nullptr},
  };
  for (const auto& c : cases) {
    const std::string* v = t.Find(c.section, c.key);
    if (!c.want) {
      EXPECT_EQ(v, nullptr) << c.section << "/" << c.key;
    } else {
      ASSERT_NE(v, nullptr) << c.section << "/" << c.key;
      EXPECT_EQ(*v, c.want) << c.section << "/" << c.key;
    }
  }
  EXPECT_EQ(t.FindSection("main"), 1);
  EXPECT_EQ(t.FindSection("nothing"), 0);
  // There are five distinct sections: main, other, the long one, error_msg and table_string; the
  // second [main] adds none.
  EXPECT_EQ(t.SectionCount(), 5u);
  // Entries before the first section belong to none.
  EXPECT_EQ(t.Find("", "early"), nullptr);
  // A line over 1023 characters is cut; its rest is no line of its own.
  EXPECT_EQ(t.Lookup("other", "big"), std::string(1019, 'v'));
  EXPECT_EQ(t.Keys("other").size(), 2u);
}

TEST(LangTable, ErrorTextsCoverEveryCode) {
  CLangTable t;
  ASSERT_TRUE(t.LoadText(kFixture));
  // Code 0 gives an empty text, and codes with no key of their own, such as 9999 and 107, fall
  // back to the unknow entry.
  EXPECT_EQ(t.GetErrorText(0), "");
  EXPECT_EQ(t.GetErrorText(203), "bad password");
  EXPECT_EQ(t.GetErrorText(9999), "what");
  EXPECT_EQ(t.GetErrorText(107), "what");
  const int codes[] = {101, 102, 103, 105, 106, 201, 202, 203, 204, 205, 206, 207, 208,
                       209, 301, 302, 303, 304, 305, 401, 402, 403, 404, 405, 406};
  CLangTable eng;
  ASSERT_TRUE(eng.Load("qorrseng.lng", CONCORE_LANGUAGE_DIR "../"));
  std::set<std::string> texts;
  for (int code : codes) {
    ASSERT_NE(LangErrorKey(code), nullptr) << code;
    EXPECT_FALSE(eng.GetErrorText(code).empty()) << code;
    texts.insert(eng.GetErrorText(code));
  }
  // Distinct texts for all 25 codes show that no two codes share a message.
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_EQ(eng.GetErrorText(9999), "Unknown error");
}

TEST(LangTable, CachedTextsSurviveAFailedLoad) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "language");
  std::ofstream(dir / "language/tiny.lng") << "x=1\r\n";
  std::ofstream(dir / "language/good.lng") << kFixture;
  CLangTable t;
  // tiny.lng is refused, and the cached texts keep their built-in values.
  EXPECT_FALSE(t.Load("tiny.lng", dir.Path()));
  EXPECT_EQ(LangCached().ok, "OK");
  EXPECT_EQ(LangCached().help, "Help ...");
  ASSERT_TRUE(t.Load("good.lng", dir.Path()));
  EXPECT_EQ(LangCached().ok, "Yes");
  EXPECT_EQ(LangCached().cancel, "Cancel");  // absent: its fallback
  EXPECT_EQ(LangCached().help, "Help ...");  // empty: its fallback
  // A missing file empties the table but leaves the cache as the last good load set it.
  EXPECT_FALSE(t.Load("missing.lng", dir.Path()));
  EXPECT_EQ(t.SectionCount(), 0u);
  EXPECT_EQ(LangCached().ok, "Yes");
}

// The cached texts are GBK: a cut at their width never keeps half of a character.
TEST(LangTable, CachedTextsAreCutBetweenCharacters) {
  const std::string zhong = "\xD6\xD0";  // one GBK character
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  CLangTable t;
  ASSERT_TRUE(t.LoadText("[table_string]\r\nok=" + times(zhong, 16) + "\r\ndelete=x" + times(zhong, 32) +
                         "\r\nweek1=" + std::string(40, 'w') + "\r\n"));
  const std::pair<const std::string*, std::string> cases[] = {
      {&LangCached().ok, times(zhong, 15)},               // 32 bytes into 31
      {&LangCached().deleteText, "x" + times(zhong, 31)},  // 65 bytes into 63
      {&LangCached().week[0], std::string(31, 'w')},      // plain text to the byte
  };
  for (const auto& [shown, want] : cases) EXPECT_EQ(*shown, want);
  // So is a line over 1023 bytes.
  ASSERT_TRUE(t.LoadText("[x]\r\nv=" + times(zhong, 600) + "\r\n"));
  // "v=" takes 2 of the 1023 bytes, leaving 1021. 510 characters fill 1020 bytes, and the next
  // character would need 1022.
  EXPECT_EQ(t.Lookup("x", "v"), times(zhong, 510));
}

TEST(LangTable, ShippedFilesHoldTheSameKeys) {
  CLangTable eng, chs;
  ASSERT_TRUE(eng.Load("qorrseng.lng", CONCORE_LANGUAGE_DIR "../"));
  ASSERT_TRUE(chs.Load("qorrschs.lng", CONCORE_LANGUAGE_DIR "../"));
  // Sections are compared in file order, and keys are compared after sorting, since their order
  // may differ between the files.
  ASSERT_EQ(eng.Sections(), chs.Sections());
  for (const std::string& s : eng.Sections()) {
    auto a = eng.Keys(s), b = chs.Keys(s);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << s;
    for (const auto& k : a) EXPECT_FALSE(chs.Lookup(s, k).empty()) << s << "/" << k;
  }
  for (const char* key : {"conn", "tablelist"}) EXPECT_FALSE(eng.Lookup("netio_msg", key).empty());
  for (const char* key : {"overmax", "font", "week9"}) EXPECT_FALSE(chs.Lookup("table_string", key).empty());
}

TEST(LangTable, DefaultFileFollowsTheLocale) {
  const struct {
    const char* locale;
    const char* file;
  } cases[] = {{"zh_CN.UTF-8", "qorrschs.lng"}, {"zh_SG", "qorrschs.lng"}, {"zh_TW.Big5", "qorrscht.lng"},
               {"zh_HK", "qorrscht.lng"},       {"zh_MO", "qorrscht.lng"}, {"en_US.UTF-8", "qorrseng.lng"},
               {"", "qorrseng.lng"}};
  // Only the country part decides: the codeset suffix in zh_CN.UTF-8 or zh_TW.Big5 does not change
  // the result, and an unknown or empty locale gets qorrseng.lng.
  for (const auto& c : cases) EXPECT_EQ(DefaultLanguageFile(c.locale), c.file) << c.locale;
}

}  // namespace
