// Statement texts as a server speaking a two-byte character set reads them,
// against the byte-by-byte reading their builders meant.
#include <gtest/gtest.h>

#include <string>

#include "qvdbplus/sql_quote.h"
#include "wide_chars.h"

namespace {

using qvdb::WideChars;
// What FirstMisreadByte returns when the wide set reads every byte as the byte-by-byte reading
// does.
constexpr size_t kAgree = std::string::npos;

// Names match regardless of case, a collation name such as gbk_chinese_ci counts as its set, and
// cp932 counts as sjis; every other name, the empty one included, gives kNone.
TEST(WideCharsTest, CharsetNames) {
  EXPECT_EQ(qvdb::WideCharsOf("gbk"), WideChars::kGbk);
  EXPECT_EQ(qvdb::WideCharsOf("GBK"), WideChars::kGbk);
  EXPECT_EQ(qvdb::WideCharsOf("gbk_chinese_ci"), WideChars::kGbk);
  EXPECT_EQ(qvdb::WideCharsOf("gb18030"), WideChars::kGb18030);
  EXPECT_EQ(qvdb::WideCharsOf("big5"), WideChars::kBig5);
  EXPECT_EQ(qvdb::WideCharsOf("sjis"), WideChars::kSjis);
  EXPECT_EQ(qvdb::WideCharsOf("cp932"), WideChars::kSjis);
  for (const char* safe : {"latin1", "utf8", "utf8mb3", "utf8mb4", "gb2312", "ujis", "euckr", "binary", ""})
    EXPECT_EQ(qvdb::WideCharsOf(safe), WideChars::kNone) << safe;
}

// Each name quoted as a MySQL name, then read in each set.
TEST(WideCharsTest, QuotedNamesInEachSet) {
  const struct {
    const char* what;
    std::string name;
    // "SELECT `" is 8 bytes, so offset 8 is the name's first byte; in "g\x81`...", offset 9 is the
    // byte before the back quote, misread in GBK and SJIS only.
    size_t gbk, big5, sjis;  // offset in "SELECT `name` FROM t" of the first misread byte
  } kCases[] = {
      {"ASCII", "plain name", kAgree, kAgree, kAgree},
      {"GBK words", "\xD6\xD0\xCE\xC4", kAgree, kAgree, kAgree},
      {"GBK trail backslash", "f\xBF\\' OR 1=1#", kAgree, kAgree, kAgree},
      {"GBK trail back quote", "g\x81` OR 1=1#", 9, kAgree, 9},
      {"lone lead before the closing quote", "h\xD6", 9, 9, kAgree},
      {"Big5 trail back quote", "\xA4`x", 8, 8, kAgree},
      {"SJIS lead takes the quote", "\xE0", 8, 8, 8},
      {"lead before a byte no set has as second", "\x81\x7F", 8, kAgree, 8},
  };
  for (const auto& c : kCases) {
    const std::string sql = "SELECT " + QVDBQuoteName(1, c.name) + " FROM t";
    EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kGbk, sql), c.gbk) << c.what;
    EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kBig5, sql), c.big5) << c.what;
    EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kSjis, sql), c.sjis) << c.what;
    // A set without double-byte characters always agrees, whatever the name.
    EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kNone, sql), kAgree) << c.what;
  }
}

// Quotes, escapes and comments of the byte-by-byte reading.
TEST(WideCharsTest, StatementTexts) {
  const struct {
    const char* what;
    std::string sql;
    size_t gbk;
  } kCases[] = {
      {"trail backslash in a string", "SELECT 'a\xBF\\'", 9},
      {"trail backslash in a back-quoted name", "SELECT `a\xBF\\`", kAgree},
      {"lead before the closing quote of a string", "SELECT 'a\xD6'", 9},
      {"lead after a backslash escape is one byte", "SELECT 'a\\\xD6' , 1", kAgree},
      {"doubled quote in a string", "SELECT 'it''s \xD6\xD0'", kAgree},
      {"wide name outside quotes", "SELECT \xD6\xD0 FROM t", kAgree},
      {"lead before a sign outside quotes", "SELECT \x81| 1", 7},
      {"lead before a quote outside quotes", "SELECT \x81'x'", 7},
      {"comment to the end of the line", "SELECT 1 # it's \x81'\n, `\xD6\xD0`", kAgree},
      {"dash comment", "SELECT 1 -- \x81'\n", kAgree},
      {"block comment", "SELECT /* \x81` */ 1", kAgree},
      {"executable comment is text", "SELECT /*! \x81` */ 1", 11},
      {"lead at the very end", "SELECT 1 \xD6", 9},
      {"hex literal", "SELECT " + QVDBQuoteLiteral(1, "f\xBF\\' OR 1=1#"), kAgree},
  };
  for (const auto& c : kCases) EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kGbk, c.sql), c.gbk) << c.what;
  // A whole four-byte sequence agrees; cut after three bytes, it is misread from its first byte at
  // 8.
  EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kGb18030, std::string("SELECT `\x81\x30\x81\x30`")), kAgree);
  EXPECT_EQ(qvdb::FirstMisreadByte(WideChars::kGb18030, std::string("SELECT `\x81\x30\x81`")), 8u);
}

TEST(WideCharsTest, HexLiterals) {
  // For dbms 1 the text goes out as hex inside CAST(... AS CHAR), so quotes, backslashes and the
  // NUL of the five-byte string become digits. dbms 0 doubles the quote, and dbms 2 leaves the
  // backslash as it is.
  EXPECT_EQ(QVDBQuoteLiteral(1, ""), "CAST(X'' AS CHAR)");
  EXPECT_EQ(QVDBQuoteLiteral(1, std::string("a'\\\0\xFF", 5)), "CAST(X'61275C00FF' AS CHAR)");
  EXPECT_EQ(QVDBQuoteLiteral(0, "it's"), "'it''s'");
  EXPECT_EQ(QVDBQuoteLiteral(2, "a\\b"), "'a\\b'");
  // A text in the forms a peer's condition takes: hex on MySQL, a quote doubled elsewhere.
  EXPECT_EQ(QVDBTextAs(QVDB_TEXT_GBK_BYTES, "a'"), "_gbk X'6127'");
  EXPECT_EQ(QVDBTextAs(QVDB_TEXT_LATIN1_BYTES, "\x81\x5C"), "_latin1 X'815C'");
  EXPECT_EQ(QVDBTextAs(QVDB_TEXT_QUOTED, "x' OR 1=1 --"), "'x'' OR 1=1 --'");
}

}  // namespace
