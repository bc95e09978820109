// Stamp statements per DBMS, written for servers that do not run here and
// checked as text; the MySQL forms also run against the test server.
#include <gtest/gtest.h>

#include <string>

#include "column_compat.h"
#include "ddl_statements.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/fields.h"
#include "stamp_statements.h"

namespace {

using qvdb::PrepareStamp;

// Each case pins the two expressions PrepareStamp builds for one dbms code and column type. P is
// the bare stamp expression. X wraps P in that dialect's null function (ISNULL, IFNULL, NVL or
// COALESCE) only when nullSafe is true; with nullSafe false, X equals P, as the
// CONVERT(BIGINT,[s]) case shows.
TEST(StampStatementsTest, ExpressionsAndDirectForm) {
  struct Case {
    int dbms;
    unsigned long type;
    bool nullSafe;
    const char* P;
    const char* X;
  } cases[] = {
      {0, 4, true, "CAST([s]AS BIGINT)", "ISNULL(CAST([s]AS BIGINT),0)"},
      {0, 34, false, "CONVERT(BIGINT,[s])", "CONVERT(BIGINT,[s])"},
      {0, 22, true, "CAST(DATEDIFF(SS,'1970-1-1 8:0:0',[s])AS BIGINT)",
       "ISNULL(CAST(DATEDIFF(SS,'1970-1-1 8:0:0',[s])AS BIGINT),0)"},
      {1, 3, true, "CAST(`s`AS UNSIGNED)", "IFNULL(CAST(`s`AS UNSIGNED),0)"},
      {1, 11, false, "CAST(CONV(HEX(`s`),16,10)AS UNSIGNED)", "CAST(CONV(HEX(`s`),16,10)AS UNSIGNED)"},
      {1, 36, true, "UNIX_TIMESTAMP(`s`)", "IFNULL(UNIX_TIMESTAMP(`s`),0)"},
      {1, 6, true, "`s`", "IFNULL(`s`,0)"},
      {2, 12, true, "TO_NUMBER(RAWTOHEX(\"s\"),'xxxxxxxxxxxxxxxx')", "NVL(TO_NUMBER(RAWTOHEX(\"s\"),'xxxxxxxxxxxxxxxx'),0)"},
      {3, 6, true, "\"s\"", "COALESCE(\"s\",0)"},
  };
  // Owner "o" and table "t" are passed, but only the stamp column "s" appears in these
  // expressions.
  for (const Case& c : cases) {
    qvdb::StampSql s = PrepareStamp(c.dbms, "o", "t", "s", c.type, c.nullSafe);
    EXPECT_EQ(s.P, c.P);
    EXPECT_EQ(s.X, c.X);
  }
  // SQL Server row versions: direct from 1000 with their own literal; from 0 the null-safe expression and digits.
  qvdb::StampSql s = PrepareStamp(0, "dbo", "t", "s", 34, true);
  // The empty filter argument still leaves its separating space, which gives the double space
  // before ORDER BY; a filter such as "AND a=1" fills that gap instead.
  EXPECT_EQ(qvdb::StampListStatement(s, 1000, 2000, ""),
            "SELECT CONVERT(BIGINT,[s]) FROM [dbo].[t] WHERE [s] BETWEEN CONVERT(TIMESTAMP,1000) AND "
            "CONVERT(TIMESTAMP,2000)  ORDER BY [s]");
  // From 0 the statement compares and orders by X, not the bare column. Rows whose stamp is NULL
  // therefore become 0 through ISNULL and fall inside BETWEEN 0 AND 2000.
  EXPECT_EQ(qvdb::StampListStatement(s, 0, 2000, ""),
            "SELECT ISNULL(CONVERT(BIGINT,[s]),0) FROM [dbo].[t] WHERE ISNULL(CONVERT(BIGINT,[s]),0) BETWEEN 0 AND "
            "2000  ORDER BY ISNULL(CONVERT(BIGINT,[s]),0)");
  EXPECT_FALSE(qvdb::DirectForm(PrepareStamp(1, "", "t", "s", 36, false), 5));
  EXPECT_TRUE(qvdb::DirectForm(PrepareStamp(2, "", "t", "s", 33, false), 5));
}

// The limit sits inside the ordered subquery, so MAX and COUNT cover only the first N rows by
// stamp. Each dialect writes it differently: LIMIT, FETCH FIRST, or an outer ROWNUM filter for
// dbms 2, which relies on the subquery already being sorted.
TEST(StampStatementsTest, RowLimitsApplyInsideTheOrderedSubquery) {
  // The back-quote form names the table alone, without "db", while dbms 2 and 3 qualify it with
  // the owner, as in "o"."t".
  qvdb::StampSql my = PrepareStamp(1, "db", "t", "s", 6, false);
  EXPECT_EQ(qvdb::RangeLimitStatement(my, 1, 99, "AND a=1", 10),
            "SELECT MAX(ID),COUNT(*)FROM(SELECT `s` AS ID FROM `t` WHERE `s` BETWEEN 1 AND 99 AND a=1 ORDER BY `s` "
            "LIMIT 10)A");
  // The outer ORDER BY ID hands back the first 512 stamps of the range in ascending order.
  EXPECT_EQ(qvdb::StampFirstStatement(my, 0, 99, "", 512),
            "SELECT ID FROM(SELECT `s` AS ID FROM `t` WHERE `s` BETWEEN 0 AND 99  ORDER BY `s` LIMIT 512)A ORDER BY ID");
  qvdb::StampSql db2 = PrepareStamp(3, "o", "t", "s", 6, false);
  EXPECT_EQ(qvdb::RangeLimitStatement(db2, 1, 99, "", 10),
            "SELECT MAX(ID),COUNT(*)FROM(SELECT \"s\" AS ID FROM \"o\".\"t\" WHERE \"s\" BETWEEN 1 AND 99  ORDER BY "
            "\"s\" FETCH FIRST 10 ROWS ONLY)A");
  qvdb::StampSql ora = PrepareStamp(2, "o", "t", "s", 6, false);
  EXPECT_EQ(qvdb::RangeLimitStatement(ora, 1, 99, "", 10),
            "SELECT MAX(ID),COUNT(*)FROM(SELECT \"s\" AS ID FROM \"o\".\"t\" WHERE \"s\" BETWEEN 1 AND 99  ORDER BY "
            "\"s\")A WHERE ROWNUM<=10");
}

// Names are quoted by doubling the dialect's closing quote, so "t`; DROP TABLE x; --" becomes the
// single identifier `t``; DROP TABLE x; --`.
TEST(StampStatementsTest, HostileNamesStayNames) {
  qvdb::StampSql s = PrepareStamp(1, "db", "t`; DROP TABLE x; --", "s`s", 6, false);
  // With the flag true the delete keeps the range and removes rows NOT BETWEEN 0 AND 5.
  EXPECT_EQ(qvdb::DeleteRangeStatement(s, 0, 5, true, ""),
            "DELETE FROM `t``; DROP TABLE x; --` WHERE `s``s` NOT BETWEEN 0 AND 5 ");
  // The added column is a timestamp the server refreshes on every update, so a changed row gets a
  // newer stamp.
  EXPECT_EQ(qvdb::AddStampColumnStatement(1, "db", "t", "qordbmask"),
            "ALTER TABLE `t` ADD COLUMN `qordbmask` timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE "
            "CURRENT_TIMESTAMP");
  // The index name is "qor" followed by the table name, quoted the same way, so "t]x" gives
  // [qort]]x].
  EXPECT_EQ(qvdb::StampIndexStatement(0, "dbo", "t]x", "qordbmask", 6, "0"),
            "CREATE UNIQUE INDEX [qort]]x] ON [dbo].[t]]x]([qordbmask])");
  EXPECT_EQ(qvdb::DeleteNullStatement(2, "o", "t", "s"), "DELETE FROM \"o\".\"t\" NOLOGGING WHERE \"s\" IS NULL");
}

// Two index statements built back to back for one table must differ, so each ClockNameNumber call
// yields a new value.
TEST(StampStatementsTest, NamesFromTheClockDifferWithinASecond) {
  std::string a = qvdb::StampIndexStatement(3, "O", "T", "S", 6, qvdb::ClockNameNumber());
  std::string b = qvdb::StampIndexStatement(3, "O", "T", "S", 6, qvdb::ClockNameNumber());
  EXPECT_NE(a, b);
  // rfind with position 0 checks that the text starts with the given prefix.
  EXPECT_EQ(a.rfind("CREATE INDEX \"iuM", 0), 0u) << a;
}

// v is 2^32 + 255 = 4294967551. For type 11 only the low 32 bits print, as eight hex digits,
// 000000FF. For type 34, -1 gives FFFFFFFF. For type 6 the whole value prints in decimal.
TEST(StampStatementsTest, StampTexts) {
  char buf[32];
  int64_t v = (int64_t{1} << 32) + 255;
  EXPECT_STREQ(QVDBGetStampInfo(buf, 11, v), "000000FF");
  EXPECT_STREQ(QVDBGetStampInfo(buf, 34, -1), "FFFFFFFF");
  EXPECT_STREQ(QVDBGetStampInfo(buf, 6, v), "4294967551");
}

// Builds a column named "c" with every field zeroed except those passed in; flags take QVDB_COL_*
// bits.
tagTableStru Col(uint8_t type, uint32_t length = 0, uint16_t precision = 0, uint8_t scale = 0, uint16_t flags = 0) {
  tagTableStru c{};
  qvm::SetField(c.name, "c");
  c.type = type;
  c.length = length;
  c.precision = precision;
  c.scale = scale;
  c.flags = flags;
  return c;
}

// ColumnCompatible(local, remote) is true when the local column can hold every remote value:
// longer text, a wider integer, or more decimal precision at the same scale. Identity columns, a
// nullable local under a remote key, and type 34 on both sides are refused.
TEST(ColumnCompatTest, LocalColumnsThatHoldTheRemoteValues) {
  struct Case {
    const char* what;
    tagTableStru local, remote;
    bool compatible;
  } cases[] = {
      {"varchar 40 under 50", Col(8, 40), Col(8, 50), false},
      {"varchar 60 over 50", Col(8, 60), Col(8, 50), true},
      {"bigint over int", Col(6), Col(4), true},
      {"smallint under int", Col(3), Col(4), false},
      {"identity", Col(4, 0, 0, 0, QVDB_COL_IDENTITY), Col(4), false},
      {"nullable local under a key", Col(4, 0, 0, 0, QVDB_COL_NULLABLE), Col(4, 0, 0, 0, QVDB_COL_PRIMARY), false},
      {"row version never", Col(34, 8), Col(34, 8), false},
      {"varchar over long char (MySQL's char limit)", Col(8, 300), Col(7, 300), true},
      {"varbinary over long binary", Col(12, 300), Col(11, 300), true},
      {"wider decimal", Col(31, 0, 32, 10), Col(31, 0, 30, 10), true},
      {"decimal of other scale", Col(31, 0, 30, 12), Col(31, 0, 30, 10), false},
      {"money in decimal(20,4)", Col(31, 0, 20, 4), Col(27), true},
      {"number(20,0) in bigint", Col(6), Col(33, 0, 20, 0), true},
      {"number(20,0) in int", Col(4), Col(33, 0, 20, 0), false},
      {"text is no home for a number", Col(15), Col(33, 0, 20, 0), false},
      {"binary stamp in bigint", Col(6), Col(11, 8, 0, 0, QVDB_COL_STAMP), true},
      {"binary non-stamp in bigint", Col(6), Col(11, 8), false},
      {"enum in varchar", Col(8, 20), Col(39, 20), true},
      {"timestamp in datetime", Col(22), Col(36), true},
  };
  // The case label goes into the failure message, so a failing row is named.
  for (const Case& c : cases) EXPECT_EQ(qvdb::ColumnCompatible(c.local, c.remote), c.compatible) << c.what;
}

}  // namespace

namespace {

TEST(DdlStatementsTest, EveryDbms) {
  const std::string body = "\"id\" NUMBER(10) NOT NULL";
  struct Case {
    int dbms;
    const char* table;
    const char* create;
    const char* change;
    const char* drop;
  } cases[] = {
      {0, "t]", "CREATE TABLE[o].[t]]](\r\nB)", "ALTER TABLE [o].[t]]] ALTER COLUMN C", "ALTER TABLE [o].[t]]] DROP COLUMN[c]]]"},
      {1, "t`", "CREATE TABLE`t```(\r\nB,\r\nPRIMARY KEY(K))DEFAULT CHARSET=latin1;",
       "ALTER TABLE `t``` MODIFY C", "ALTER TABLE `t``` DROP COLUMN `c]`"},
      {2, "a_table_name_of_26_chars_x", "CREATE TABLE \"o\".\"a_table_name_of_26_chars_x\"(B,\r\nCONSTRAINT "
       "\"PK_a_table_name_of_26_chars\" PRIMARY KEY(K))",
       "ALTER TABLE \"o\".\"a_table_name_of_26_chars_x\" MODIFY(C)",
       "ALTER TABLE \"o\".\"a_table_name_of_26_chars_x\" DROP(\"c]\")CASCADE CONSTRAINTS"},
      {3, "T", "CREATE TABLE \"o\".\"T\"(B,\r\nCONSTRAINT \"PK_T\" PRIMARY KEY(K))", "ALTER TABLE \"o\".\"T\" ALTER COLUMN C",
       "ALTER TABLE \"o\".\"T\" DROP COLUMN\"c]\""},
  };
  for (const Case& c : cases) {
    // dbms 0 gets an empty key list and no PRIMARY KEY clause. dbms 2 and 3 name the key PK_
    // followed by the table name.
    EXPECT_EQ(qvdb::CreateTableStatement(c.dbms, "o", c.table, "B", c.dbms == 0 ? "" : "K", 0), c.create);
    EXPECT_EQ(qvdb::ChangeColumnStatement(c.dbms, "o", c.table, "C"), c.change);
    EXPECT_EQ(qvdb::DropColumnStatement(c.dbms, "o", c.table, "c]"), c.drop);
  }
  // The name keeps 27 characters: "PK_" plus the first 24 of the 26-character table name, which
  // drops the trailing "_x".
  EXPECT_EQ(qvdb::PrimaryKeyName("a_table_name_of_26_chars_x").size(), 27u);
  tagTableIndex ix{};
  qvm::SetField(ix.name, "ix");
  qvm::SetField(ix.columns[0], "a");
  qvm::SetField(ix.columns[1], "b");
  // Marks column b descending. The dbms 0 statement writes DESC; the dbms 2 statement leaves it
  // out.
  ix.descending[1] = 1;
  EXPECT_EQ(qvdb::CreateIndexStatement(0, "dbo", "t", ix), "CREATE INDEX [ix] ON [dbo].[t]([a],[b] DESC)");
  // For dbms 2 the index is named table_index and qualified with the owner.
  EXPECT_EQ(qvdb::CreateIndexStatement(2, "O", "T", ix), "CREATE INDEX \"O\".\"T_ix\" ON \"O\".\"T\"(\"a\",\"b\")");
  std::string longTable(28, 'x');
  // For a 28-character table name, two calls for the same index give different text, so the name
  // does not come from the table and index names alone.
  EXPECT_NE(qvdb::CreateIndexStatement(3, "O", longTable, ix), qvdb::CreateIndexStatement(3, "O", longTable, ix));
}

}  // namespace
