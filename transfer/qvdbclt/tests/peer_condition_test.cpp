// The peer's condition text is taken only as a plain filter and written again
// from its tokens: in parentheses, so that its OR stays inside the range it
// narrows, and with every text in the form of the local connection, so that no
// character set or SQL mode moves where a text ends.
#include <gtest/gtest.h>

#include <string>

#include "qvdbclt/peer_condition.h"
#include "qvdbplus/sql_quote.h"
#include "qvrecords/conn_info.h"

namespace {

struct Case {
  const char* text;
  const char* gbk;     // MySQL, texts converted from GBK ("" when refused or empty)
  const char* latin1;  // MySQL, bytes passing as latin1 characters
  const char* quoted;  // SQL Server, texts that know no escape
};

TEST(PeerCondition, PlainFiltersWrittenAgainForEachConnection) {
  const Case cases[] = {
      {"", "", "", ""},
      {"region=1", "AND (`region` = 1)", "AND (`region` = 1)", "AND ([region] = 1)"},
      {"region = 1 or region=2", "AND (`region` = 1 OR `region` = 2)", "AND (`region` = 1 OR `region` = 2)",
       "AND ([region] = 1 OR [region] = 2)"},
      {"name LIKE 'ab%'", "AND (`name` LIKE _gbk X'616225' ESCAPE '!')",
       "AND (`name` LIKE _latin1 X'616225' ESCAPE '!')", "AND ([name] LIKE 'ab%')"},
      // The ESCAPE character is one the pattern does not hold.
      {"n not like '!$&'", "AND (`n` NOT LIKE _gbk X'212426' ESCAPE '+')",
       "AND (`n` NOT LIKE _latin1 X'212426' ESCAPE '+')", "AND ([n] NOT LIKE '!$&')"},
      {"a IS NOT NULL AND NOT (b <> -2.5)", "AND (`a` IS NOT NULL AND NOT ( `b` <> -2.5 ))",
       "AND (`a` IS NOT NULL AND NOT ( `b` <> -2.5 ))", "AND ([a] IS NOT NULL AND NOT ( [b] <> -2.5 ))"},
      {"k NOT IN (1, 2,'x')", "AND (`k` NOT IN ( 1 , 2 , _gbk X'78' ))", "AND (`k` NOT IN ( 1 , 2 , _latin1 X'78' ))",
       "AND ([k] NOT IN ( 1 , 2 , 'x' ))"},
      {"k between 1 and 9", "AND (`k` BETWEEN 1 AND 9)", "AND (`k` BETWEEN 1 AND 9)", "AND ([k] BETWEEN 1 AND 9)"},
      {"a>=1 and b<=2 and c!=3 and d<4 and e>5", "AND (`a` >= 1 AND `b` <= 2 AND `c` <> 3 AND `d` < 4 AND `e` > 5)",
       "AND (`a` >= 1 AND `b` <= 2 AND `c` <> 3 AND `d` < 4 AND `e` > 5)",
       "AND ([a] >= 1 AND [b] <= 2 AND [c] <> 3 AND [d] < 4 AND [e] > 5)"},
      {"t=''", "AND (`t` = _gbk X'')", "AND (`t` = _latin1 X'')", "AND ([t] = '')"},
      {"t='\xb1\xb1\xbe\xa9'", "AND (`t` = _gbk X'B1B1BEA9')", "AND (`t` = _latin1 X'B1B1BEA9')",
       "AND ([t] = '\xb1\xb1\xbe\xa9')"},
      // A name that is also a function of the server stays a column.
      {"current_user = 'a'", "AND (`current_user` = _gbk X'61')", "AND (`current_user` = _latin1 X'61')",
       "AND ([current_user] = 'a')"},
      // GBK characters whose trail byte is a backslash: the text ends where the tokenizer saw it end.
      {"x='\x95\x5c'", "AND (`x` = _gbk X'955C')", "AND (`x` = _latin1 X'955C')", "AND ([x] = '\x95\x5c')"},
      {"region = '\x81\\' OR region = ') OR region = 2 #'",
       "AND (`region` = _gbk X'815C' OR `region` = _gbk X'29204F5220726567696F6E203D20322023')",
       "AND (`region` = _latin1 X'815C' OR `region` = _latin1 X'29204F5220726567696F6E203D20322023')",
       "AND ([region] = '\x81\\' OR [region] = ') OR region = 2 #')"},
      // In a pattern the backslash byte of a character is no escape of LIKE's.
      {"n LIKE '\x81\\%'", "AND (`n` LIKE _gbk X'815C25' ESCAPE '!')", "AND (`n` LIKE _latin1 X'815C25' ESCAPE '!')",
       "AND ([n] LIKE '\x81\\%')"},
      // Adjacent texts are two literals, never one.
      {"x IN ('a' , 'b')", "AND (`x` IN ( _gbk X'61' , _gbk X'62' ))", "AND (`x` IN ( _latin1 X'61' , _latin1 X'62' ))",
       "AND ([x] IN ( 'a' , 'b' ))"},
      // Refused: not a column compared with a literal, or more than a filter.
      {"1=1 OR 1=1", "", "", ""},
      {"x=1) OR (1=1", "", "", ""},
      {"(x=1", "", "", ""},
      {"x=1; DELETE FROM t", "", "", ""},
      {"x=SLEEP(5)", "", "", ""},
      {"x=(SELECT 1)", "", "", ""},
      {"x=1 -- c", "", "", ""},
      {"x=1 # c", "", "", ""},
      {"x=1 /* c */", "", "", ""},
      {"x='a''b'", "", "", ""},
      {"x='a' 'b'", "", "", ""},
      {"x=N'a'", "", "", ""},
      {"x='a\\'", "", "", ""},
      {"x='a\\n'", "", "", ""},
      {"x='\x80\x5c'", "", "", ""},      // 0x80 begins no character: the backslash is one of its own
      {"x='\x95\x95\x5c'", "", "", ""},  // the first two bytes are one character, the backslash its own
      {"x='a\x81'", "", "", ""},         // a lead byte without its second: a lenient reader takes the quote
      {"x='\xff'", "", "", ""},
      {"x='a\nb'", "", "", ""},
      {"[x]=1", "", "", ""},
      {"\"x\"=1", "", "", ""},
      {"`x`=1", "", "", ""},
      {"x=1 OR", "", "", ""},
      {"x LIKE 1", "", "", ""},
      {"AND=1", "", "", ""},
      {"x=y", "", "", ""},
      {"x=1x", "", "", ""},
      {"x IN ()", "", "", ""},
      {"x=1 | 1", "", "", ""},
      {"x==1", "", "", ""},
      {"x = 'unterminated", "", "", ""},
      {"\xc3\xa9=1", "", "", ""},
  };
  struct Form {
    int dbms, form;
    const char* Case::*expected;
  };
  const Form forms[] = {{QV_DBMS_MYSQL, QVDB_TEXT_GBK_BYTES, &Case::gbk},
                        {QV_DBMS_MYSQL, QVDB_TEXT_LATIN1_BYTES, &Case::latin1},
                        {QV_DBMS_MSSQL, QVDB_TEXT_QUOTED, &Case::quoted}};
  for (const Case& c : cases) {
    for (const Form& f : forms) {
      const char* expected = c.*f.expected;
      std::string out = "left over";
      int refused = QVDBMakePeerCondition(c.text, 200, f.dbms, f.form, &out);
      EXPECT_EQ(out, expected) << c.text << " form " << f.form;
      EXPECT_EQ(refused, c.text[0] && !expected[0] ? 1 : 0) << c.text << " form " << f.form;
    }
    EXPECT_EQ(QVDBIsPlainCondition(c.text, 200), c.gbk[0] ? 1 : 0) << c.text;
  }
}

TEST(PeerCondition, NamesAreQuotedForTheirDbms) {
  std::string out;
  EXPECT_EQ(QVDBMakePeerCondition("a='x'", 200, QV_DBMS_ORACLE, QVDB_TEXT_QUOTED, &out), 0);
  EXPECT_EQ(out, "AND (\"a\" = 'x')");
  EXPECT_EQ(QVDBMakePeerCondition("a='x'", 200, QV_DBMS_DB2, QVDB_TEXT_QUOTED, &out), 0);
  EXPECT_EQ(out, "AND (\"a\" = 'x')");
}

TEST(PeerCondition, NoQuotedTextOnMysqlAndNoHexElsewhere) {
  std::string out;
  EXPECT_EQ(QVDBMakePeerCondition("a=1", 200, QV_DBMS_MYSQL, QVDB_TEXT_QUOTED, &out), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(QVDBMakePeerCondition("a=1", 200, QV_DBMS_MSSQL, QVDB_TEXT_GBK_BYTES, &out), 1);
  EXPECT_EQ(QVDBMakePeerCondition("a=1", 200, QV_DBMS_MYSQL, -1, &out), 1);
}

TEST(PeerCondition, LikePatternHoldingEveryEscapeCandidateIsRefusedOnMysql) {
  const char text[] = "n LIKE '!$&+,.:<=>?@^|~'";
  std::string out;
  EXPECT_EQ(QVDBMakePeerCondition(text, sizeof text, QV_DBMS_MYSQL, QVDB_TEXT_GBK_BYTES, &out), 1);
  EXPECT_EQ(QVDBMakePeerCondition(text, sizeof text, QV_DBMS_MSSQL, QVDB_TEXT_QUOTED, &out), 0);
  EXPECT_EQ(out, "AND ([n] LIKE '!$&+,.:<=>?@^|~')");
}

TEST(PeerCondition, DeepNestingIsRefusedWithoutRecursingForever) {
  std::string deep(5000, '(');
  deep += "x=1";
  deep += std::string(5000, ')');
  EXPECT_EQ(QVDBIsPlainCondition(deep.c_str(), deep.size()), 0);
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "NOT ";
  nots += "x=1";
  EXPECT_EQ(QVDBIsPlainCondition(nots.c_str(), nots.size()), 0);
}

TEST(PeerCondition, TextWithoutTerminatorEndsAtItsField) {
  char field[8] = {'x', '=', '1', ' ', 'O', 'R', ' ', 'y'};  // no NUL inside
  EXPECT_EQ(QVDBIsPlainCondition(field, 3), 1);
  std::string out;
  EXPECT_EQ(QVDBMakePeerCondition(field, 3, QV_DBMS_MYSQL, QVDB_TEXT_GBK_BYTES, &out), 0);
  EXPECT_EQ(out, "AND (`x` = 1)");
}

}  // namespace
