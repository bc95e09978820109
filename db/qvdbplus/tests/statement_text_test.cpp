// Statements carried onto a utf8mb4 connection read as the account's own
// connection reads them, and names of results carried back.
#include <gtest/gtest.h>

#include <string>

#include "qvdbplus/sql_quote.h"
#include "statement_text.h"

namespace {

using qvdb::NameSet;

// "中文" in GBK, as the system holds a name.
const std::string kGbkName = "\xD6\xD0\xCE\xC4";

TEST(StatementTextTest, StatementsReadAsTheOwnConnectionReadsThem) {
  const struct {
    const char* what;
    std::string sql;
    NameSet base;
    std::string sent;
  } cases[] = {
      {"ASCII passes unchanged", "SELECT `a` FROM `t` WHERE `st`>=5", NameSet::kLatin1,
       "SELECT `a` FROM `t` WHERE `st`>=5"},
      // latin1 reads D6 D0 CE C4 as "ÖÐÎÄ".
      {"a GBK name on a latin1 account", "INSERT INTO`" + kGbkName + "`(`x`)VALUES(?)", NameSet::kLatin1,
       "INSERT INTO`\xC3\x96\xC3\x90\xC3\x8E\xC3\x84`(`x`)VALUES(?)"},
      // 0x80 to 0x9F are code page 1252's, its holes the C1 controls.
      {"bytes of the 1252 range", "`\x80\x81\x9F`", NameSet::kLatin1, "`\xE2\x82\xAC\xC2\x81\xC5\xB8`"},
      {"a GBK name on a UTF-8 account", "SELECT * FROM `" + kGbkName + "`", NameSet::kGbk,
       "SELECT * FROM `\xE4\xB8\xAD\xE6\x96\x87`"},
      {"a name literal carries its converted bytes",
       "WHERE TABLE_NAME=" + QVDBQuoteLiteral(1, kGbkName) + " AND x=" + QVDBQuoteLiteral(1, "ab"), NameSet::kLatin1,
       "WHERE TABLE_NAME=CAST(X'C396C390C38EC384' AS CHAR) AND x=CAST(X'6162' AS CHAR)"},
      {"a name literal on a UTF-8 account", QVDBQuoteLiteral(1, kGbkName), NameSet::kGbk,
       "CAST(X'E4B8ADE69687' AS CHAR)"},
      {"hex values that are no name literal stay", "WHERE `b`=X'D6D0' AND c=CAST(X'D6", NameSet::kLatin1,
       "WHERE `b`=X'D6D0' AND c=CAST(X'D6"},
      // A rule condition: the name as the own connection reads it, the value as the text it means.
      {"a condition's text literal is GBK text", "WHERE `" + kGbkName + "`='" + kGbkName + "' OR c=\"" + kGbkName +
       "\"", NameSet::kLatin1,
       "WHERE `\xC3\x96\xC3\x90\xC3\x8E\xC3\x84`='\xE4\xB8\xAD\xE6\x96\x87' OR c=\"\xE4\xB8\xAD\xE6\x96\x87\""},
      // 95 5C is one character: its trail byte escapes nothing.
      {"a trail byte that is a backslash", "c='\x95\x5C' AND `" + kGbkName + "`=1", NameSet::kLatin1,
       "c='\xE6\x98\x9E' AND `\xC3\x96\xC3\x90\xC3\x8E\xC3\x84`=1"},
      {"quotes doubled or escaped stay inside", "c='it''s \\' " + kGbkName + "' AND d=1", NameSet::kLatin1,
       "c='it''s \\' \xE4\xB8\xAD\xE6\x96\x87' AND d=1"},
      {"a quote inside a quoted name opens no text", "`a'\xD6` = 'x'", NameSet::kLatin1, "`a'\xC3\x96` = 'x'"},
      // A peer's field name "\x81`),(1" quoted: 81 60 is one GBK character, which must not take the
      // doubled back quote's first half and leave the rest of the name as statement text.
      {"a back quote as a name's trail byte stays inside the name",
       "INSERT INTO `t`(" + QVDBQuoteName(1, "\x81`),(1") + ")VALUES(?)", NameSet::kGbk,
       "INSERT INTO `t`(`\xE4\xB9\xA3),(1`)VALUES(?)"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvdb::StatementInUtf8(c.sql, c.base), c.sent) << c.what;
}

TEST(StatementTextTest, NamesOfResultsComeBackAsTheSystemHoldsThem) {
  for (NameSet base : {NameSet::kLatin1, NameSet::kGbk}) {
    for (const std::string& name : {kGbkName, std::string("plain"), std::string("\x80\x81\x9F\xA0\xFF")}) {
      if (base == NameSet::kGbk && name[0] == '\x80') continue;  // not GBK text
      const std::string sent = qvdb::StatementInUtf8(name, base);
      EXPECT_EQ(qvdb::NameFromUtf8(sent, base), name);
    }
  }
  // A character the account's set lacks reads as its connection would give it.
  EXPECT_EQ(qvdb::NameFromUtf8("\xE4\xB8\xAD" "a", NameSet::kLatin1), "?a");
}

// Every GBK lead byte takes its trail byte with it, at both ends of the lead
// range: 81 5C (乗) and FE 5C (㘎) end in a backslash that escapes nothing, so
// the quote after them closes the text and the name after it stays a name.
TEST(StatementTextTest, TrailBackslashesAtBothEndsOfTheLeadRange) {
  const std::string name = "`" + kGbkName + "`";
  const std::string nameSent = "`\xC3\x96\xC3\x90\xC3\x8E\xC3\x84`";
  const struct {
    const char* what;
    std::string text;  // GBK, as the operator typed it
    std::string sent;  // UTF-8
  } cases[] = {
      {"the lowest lead byte", "\x81\x5C", "\xE4\xB9\x97"},
      {"the middle of the range", "\x95\x5C", "\xE6\x98\x9E"},
      {"the highest lead byte", "\xFE\x5C", "\xE3\x98\x8E"},
      {"both ends in one text", "a\x81\x5C" "b\xFE\x5C", "a\xE4\xB9\x97" "b\xE3\x98\x8E"},
  };
  for (const auto& c : cases) {
    for (const char quote : {'\'', '"'}) {
      const std::string sql = "WHERE c=" + std::string(1, quote) + c.text + quote + " AND " + name + "=1";
      EXPECT_EQ(qvdb::StatementInUtf8(sql, NameSet::kLatin1),
                "WHERE c=" + std::string(1, quote) + c.sent + quote + " AND " + nameSent + "=1")
          << c.what << " in " << quote;
    }
  }
}

}  // namespace

namespace {

// A condition's text on a latin1 connection, where GBK bytes pass as they
// stand: only a text holding a character whose second byte is a backslash
// changes, to the bytes it holds.
TEST(StatementTextTest, TextsOnALatin1ConnectionMeanTheBytesWritten) {
  const struct {
    const char* what;
    std::string sql;
    std::string sent;
  } cases[] = {
      {"plain ASCII passes unchanged", "city = 'abc' AND n > 5", "city = 'abc' AND n > 5"},
      {"ASCII escapes pass unchanged", "a = 'a\\'b' OR b = 'c:\\\\dir' OR c = 'it''s'",
       "a = 'a\\'b' OR b = 'c:\\\\dir' OR c = 'it''s'"},
      {"GBK without a backslash byte passes unchanged", "city = '" + kGbkName + "'", "city = '" + kGbkName + "'"},
      {"81 5C, the lowest lead byte", "city = '\x81\x5C'", "city = _latin1 X'815C'"},
      {"95 5C among other characters", "city = 'a\x95\x5C" + kGbkName + "'", "city = _latin1 X'61955CD6D0CEC4'"},
      {"FE 5C, the highest lead byte", "city = 'x\xFE\x5C'", "city = _latin1 X'78FE5C'"},
      {"only the texts that need it, of several",
       "a = '" + kGbkName + "' OR b = '\x81\x5C' OR c IN ('x', '\x95\x5Cy')",
       "a = '" + kGbkName + "' OR b = _latin1 X'815C' OR c IN ('x', _latin1 X'955C79')"},
      {"a double-quoted text", "city = \"\x81\x5C\" AND b = 1", "city = _latin1 X'815C' AND b = 1"},
      // The escapes read as the server reads them: \' a quote, \\ one backslash,
      // \n a line feed, '' a quote, \% kept for LIKE.
      {"ASCII escapes in a text that changes", "c = '\\'\\\\\\n''\\%\x81\x5C'",
       "c = _latin1 X'275C0A275C25815C'"},
      {"\\_ and \\% keep their backslash", "c = '\\_\\%\x81\x5C'", "c = _latin1 X'5C5F5C25815C'"},
      // In a LIKE pattern the operator's escapes go with a character the
      // pattern does not hold; the character's backslash byte escapes nothing.
      {"a LIKE pattern", "c LIKE '\\\\n\\%\x81\x5C%'", "c LIKE _latin1 X'216E2125815C25' ESCAPE '!'"},
      {"a LIKE pattern's \\_ and \\%", "c LIKE 'A\\_\x81\x5C\\%%'", "c LIKE _latin1 X'41215F815C212525' ESCAPE '!'"},
      {"a NOT LIKE pattern holding the first candidates", "c not like '!$\x81\x5C'",
       "c not like _latin1 X'2124815C' ESCAPE '&'"},
      {"a pattern after an introducer", "c LIKE _gbk '\x81\x5C_'", "c LIKE _gbk X'815C5F' ESCAPE '!'"},
      {"the operator's own ESCAPE stays", "c LIKE '\x81\x5C|%' ESCAPE '|'", "c LIKE _latin1 X'815C7C25' ESCAPE '|'"},
      {"no LIKE, no ESCAPE", "LIKEWISE = '\x81\x5C'", "LIKEWISE = _latin1 X'815C'"},
      // Adjacent texts are one value: written as one literal.
      {"adjacent texts", "a = 'x' \"\x81\x5C\" 'y' AND b = 1", "a = _latin1 X'78815C79' AND b = 1"},
      {"adjacent texts that need nothing", "a = 'x' 'y'", "a = 'x' 'y'"},
      // N'..' is a text of the national set, its bytes as they are.
      {"a national text", "a = N'\x81\x5C' OR b = n'\x81\x5C'", "a = _utf8 X'815C' OR b = _utf8 X'815C'"},
      {"a text in a list", "a IN ('\x81\x5C')", "a IN (_latin1 X'815C')"},
      // 81 followed by a quote is no character: the quote closes the text.
      {"a lead byte right before the closing quote", "a = 'x\x81' OR b = '\x81\x5C'",
       "a = 'x\x81' OR b = _latin1 X'815C'"},
      {"a lead byte right before a closing double quote", "a = \"x\xFE\" OR b = \"\xFE\x5C\"",
       "a = \"x\xFE\" OR b = _latin1 X'FE5C'"},
      {"an escaped lead byte starts no character", "a = '\\\x81\x5C'' OR b = 1", "a = '\\\x81\x5C'' OR b = 1"},
      {"the operator's introducer names the set", "city = _gbk '\x81\x5C'", "city = _gbk X'815C'"},
      {"a quote in a name or comment opens no text", "`it's` = 1 /* it's */ AND c = '\x81\x5C' -- it's\n",
       "`it's` = 1 /* it's */ AND c = _latin1 X'815C' -- it's\n"},
      {"values the code quotes stay", "a = " + QVDBQuoteLiteral(1, "\x81\x5C") + " AND `\x81\x5C` = 1",
       "a = CAST(X'815C' AS CHAR) AND `\x81\x5C` = 1"},
      {"a text left open stays", "a = '\x81\x5C", "a = '\x81\x5C"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvdb::StatementInLatin1(c.sql), c.sent) << c.what;
}

}  // namespace
