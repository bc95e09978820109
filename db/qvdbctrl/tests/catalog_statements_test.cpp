/*
 * Checks the catalogue statement builders and the SQL name helpers against fixed expected texts.
 * Each builder takes a DBMS index, and the cases cover indices 0 to 3 for columns, indexes and
 * table lists. Any change to a statement's spacing, line breaks or quoting shows up as a mismatch.
 * Names that hold a quote character check that the builders double it, so it cannot end the
 * literal or identifier early.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog_statements.h"
#include "sql_names.h"

namespace {

using namespace qvdb;

// The expected texts must match byte for byte, including the \r\n breaks and the missing spaces
// before keywords, so any edit to a builder must update its case. Index 0 puts the table name in a
// literal with its quote doubled: o'k becomes 'o''k'. Index 1 puts it in back quotes with a back
// quote doubled: a`b becomes `a``b`. TableListStatement at index 1 uses only the database
// argument, while index 2 lists both owners in its IN clause.
TEST(CatalogStatementTest, GoldenTextsWithQuotedNames) {
  // got holds the built text, so every builder runs while the array is initialised, before any
  // comparison.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {ColumnsStatement(0, "dbo", "o'k"),
       "SELECT A.NAME,A.XTYPE,A.LENGTH,A.PREC,A.SCALE,A.ISNULLABLE,\r\nCASE ISNULL(I.NAME,'')WHEN''THEN 0 ELSE 1 END AS "
       "PK,\r\nCASE WHEN COLUMNPROPERTY(A.ID,A.NAME,'ISIDENTITY')=1 THEN 1 ELSE 0 END AS IDEN\r\nFROM SYSCOLUMNS AS A "
       "JOIN SYSTYPES AS T ON(A.NAME IS NOT NULL AND A.XTYPE IS NOT NULL AND A.XTYPE=T.XUSERTYPE AND "
       "A.ID=OBJECT_ID('o''k'))\r\nLEFT JOIN(SYSINDEXES AS I JOIN SYSCOLUMNS AS A1\r\nON(I.ID=A1.ID AND "
       "A1.ID=OBJECT_ID('o''k')AND(I.STATUS&0X800)=0X800 AND A1.COLID<=I.KEYCNT))\r\nON(A.ID=I.ID AND "
       "A.NAME=INDEX_COL('o''k',I.INDID,A1.COLID))\r\nLEFT JOIN SYSCOMMENTS AS M ON(M.ID=A.CDEFAULT AND "
       "OBJECTPROPERTY(A.CDEFAULT,'ISCONSTRAINT')=1)\r\nORDER BY A.COLID"},
      {ColumnsStatement(1, "db", "a`b"), "show full columns from`a``b`"},
      {ColumnsStatement(2, "SCOTT", "EMP"),
       "SELECT COLUMN_NAME,DATA_TYPE,DATA_LENGTH,DATA_PRECISION,DATA_SCALE,NULLABLE\r\nFROM ALL_TAB_COLUMNS WHERE "
       "OWNER='SCOTT' AND TABLE_NAME='EMP' ORDER BY COLUMN_ID"},
      {ColumnsStatement(3, "DB2INST1", "EMP"),
       "SELECT NAME,TYPENAME,LENGTH,LENGTH,SCALE,NULLS,KEYSEQ FROM SYSIBM.SYSCOLUMNS\r\nWHERE TBNAME='EMP' AND "
       "TBCREATOR='DB2INST1'ORDER BY COLNO"},
      {OraclePrimaryKeyStatement("SCOTT", "EMP"),
       "SELECT A.CONSTRAINT_NAME,B.COLUMN_NAME\r\nFROM ALL_CONSTRAINTS A,ALL_CONS_COLUMNS B\r\nWHERE A.OWNER='SCOTT' AND "
       "A.OWNER=B.OWNER\r\nAND A.TABLE_NAME='EMP'\r\nAND A.CONSTRAINT_TYPE='P' AND A.CONSTRAINT_NAME=B.CONSTRAINT_NAME"},
      {IndexStatement(0, "dbo", "T1"),
       "SELECT A.NAME,INDEXKEY_PROPERTY(A.ID,A.INDID,C.KEYNO,'ISDESCENDING')AS ISDESC,D.NAME\r\nFROM SYSINDEXES "
       "A,SYSOBJECTS B,SYSINDEXKEYS C,SYSCOLUMNS D\r\nWHERE OBJECTPROPERTY(B.ID,'ISUSERTABLE')=1 AND B.NAME='T1' AND "
       "A.INDID BETWEEN 2 AND 255\r\nAND(A.STATUS&64)=0 AND A.ID=B.ID AND A.ID=C.ID AND A.ID=D.ID AND C.COLID=D.COLID "
       "AND A.INDID=C.INDID\r\nORDER BY B.NAME,A.INDID"},
      {IndexStatement(1, "db", "t1"), "show index from`t1`"},
      {IndexStatement(2, "SCOTT", "EMP"),
       "SELECT INDEX_NAME,0 AS ISDESC,COLUMN_NAME FROM ALL_IND_COLUMNS\r\nWHERE INDEX_OWNER='SCOTT' AND "
       "TABLE_NAME='EMP'\r\nAND INDEX_NAME NOT IN(SELECT A.CONSTRAINT_NAME\r\nFROM ALL_CONSTRAINTS A,ALL_CONS_COLUMNS "
       "B\r\nWHERE A.OWNER='SCOTT' AND A.OWNER=B.OWNER\r\nAND A.TABLE_NAME='EMP'\r\nAND A.CONSTRAINT_TYPE='P'\r\nAND "
       "A.CONSTRAINT_NAME=B.CONSTRAINT_NAME)\r\nORDER BY INDEX_NAME,COLUMN_POSITION"},
      {IndexStatement(3, "DB2INST1", "EMP"),
       "SELECT NAME,COLNAMES,UNIQUERULE,COLCOUNT FROM SYSIBM.SYSINDEXES WHERE TBNAME='EMP'"},
      {TableListStatement(0, "", "", ""),
       "SELECT NAME=NAME,XTYPE=0,ROWCNT=-1 FROM SYSOBJECTS WHERE STATUS>=0 AND "
       "OBJECTPROPERTY(ID,'ISUSERTABLE')=1\r\nUNION SELECT NAME,1,-1 FROM SYSOBJECTS WHERE STATUS>=0 AND "
       "OBJECTPROPERTY(ID,'ISVIEW')=1 ORDER BY XTYPE,NAME"},
      {TableListStatement(1, "sales", "u", "o"), "SHOW TABLES FROM`sales`"},
      {TableListStatement(2, "", "SCOTT", "HR"),
       "SELECT TABLE_NAME AS NAME,0 AS XTYPE,-1 AS ROWCNT FROM ALL_ALL_TABLES WHERE OWNER IN('SCOTT','HR')\r\nUNION "
       "SELECT VIEW_NAME,1,0 FROM ALL_VIEWS WHERE OWNER IN('SCOTT','HR')\r\nORDER BY XTYPE,NAME"},
      {TableListStatement(3, "", "", "DB2INST1"),
       "SELECT NAME,0 AS XTYPE,COLCOUNT FROM SYSIBM.SYSTABLES WHERE TYPE='T'AND CREATOR='DB2INST1' ORDER BY NAME"},
      {CountStatement("`t`"), "SELECT COUNT(*)FROM `t`"},
  };
  // got is a std::string, so EXPECT_EQ compares the text against want, not the pointers.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each quoting style doubles its own closing character inside the name, as in a]b becoming [a]]b].
TEST(SqlNamesTest, QuotesAndPlainIdentifiers) {
  EXPECT_EQ(QuoteIdentifier(0, "a]b"), "[a]]b]");
  EXPECT_EQ(QuoteIdentifier(1, "a`b"), "`a``b`");
  EXPECT_EQ(QuoteIdentifier(2, "a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(QuoteLiteral(0, "it's"), "'it''s'");
  // A plain identifier may contain $, # and @ and may start with an underscore. The bad cases show
  // that an empty name, a leading digit, a space, a semicolon, a quote and a hyphen are all
  // refused.
  for (const char* ok : {"EMP", "_x1", "A$B#C@"}) EXPECT_TRUE(IsPlainIdentifier(ok)) << ok;
  for (const char* bad : {"", "1x", "a b", "a;b", "a'b", "a-b"}) EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
}

}  // namespace
