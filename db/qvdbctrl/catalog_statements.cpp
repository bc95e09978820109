/*
 * Builds the catalog SQL that the readers consume, with one switch per statement over the DBMS
 * code (0 SQL Server, 1 MySQL, 2 Oracle, 3 DB2), and each switch returns an empty string for any
 * other code. A name bound for a catalog literal goes through InLiteral and is spliced between the
 * statement's own quotes. MySQL statements instead append the name as a quoted identifier.
 * Oracle's key columns come from a separate constraint statement, because its column set has no
 * key field.
 */
#include "catalog_statements.h"

#include "sql_names.h"

namespace qvdb {

namespace {

// The text between the quotes of a catalog literal (SQL Server, Oracle, DB2:
// MySQL statements here take names as names only).
std::string InLiteral(int dbms, const std::string& text) {
  // QuoteLiteral's result is the name escaped and wrapped in quotes. Dropping its first and last
  // character leaves only the escaped body, for example O'Hara becomes O''Hara, ready to sit
  // between the quotes written below.
  std::string quoted = QuoteLiteral(dbms, text);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string ColumnsStatement(int dbms, const std::string& owner, const std::string& table) {
  const std::string t = InLiteral(dbms, table);
  const std::string o = InLiteral(dbms, owner);
  switch (dbms) {
    case 0:
      // PK is 1 when INDEX_COL matches the column among the first KEYCNT keys of an index whose
      // status has bit 0x800 set, else 0. IDEN comes from COLUMNPROPERTY. The table text fills all
      // three OBJECT_ID and INDEX_COL literals.
      return "SELECT A.NAME,A.XTYPE,A.LENGTH,A.PREC,A.SCALE,A.ISNULLABLE,\r\n"
             "CASE ISNULL(I.NAME,'')WHEN''THEN 0 ELSE 1 END AS PK,\r\n"
             "CASE WHEN COLUMNPROPERTY(A.ID,A.NAME,'ISIDENTITY')=1 THEN 1 ELSE 0 END AS IDEN\r\n"
             "FROM SYSCOLUMNS AS A JOIN SYSTYPES AS T ON(A.NAME IS NOT NULL AND A.XTYPE IS NOT NULL AND "
             "A.XTYPE=T.XUSERTYPE AND A.ID=OBJECT_ID('" + t + "'))\r\n"
             "LEFT JOIN(SYSINDEXES AS I JOIN SYSCOLUMNS AS A1\r\n"
             "ON(I.ID=A1.ID AND A1.ID=OBJECT_ID('" + t + "')AND(I.STATUS&0X800)=0X800 AND A1.COLID<=I.KEYCNT))\r\n"
             "ON(A.ID=I.ID AND A.NAME=INDEX_COL('" + t + "',I.INDID,A1.COLID))\r\n"
             "LEFT JOIN SYSCOMMENTS AS M ON(M.ID=A.CDEFAULT AND OBJECTPROPERTY(A.CDEFAULT,'ISCONSTRAINT')=1)\r\n"
             "ORDER BY A.COLID";
    case 1:
      // Full: the collation tells the character set of each text column.
      return "show full columns from" + QuoteIdentifier(1, table);
    case 2:
      return "SELECT COLUMN_NAME,DATA_TYPE,DATA_LENGTH,DATA_PRECISION,DATA_SCALE,NULLABLE\r\n"
             "FROM ALL_TAB_COLUMNS WHERE OWNER='" + o + "' AND TABLE_NAME='" + t + "' ORDER BY COLUMN_ID";
    case 3:
      // LENGTH is selected twice so the row keeps the name, type, length, precision, scale,
      // nullable order of the SQL Server and Oracle sets. KEYSEQ follows as a seventh field.
      return "SELECT NAME,TYPENAME,LENGTH,LENGTH,SCALE,NULLS,KEYSEQ FROM SYSIBM.SYSCOLUMNS\r\n"
             "WHERE TBNAME='" + t + "' AND TBCREATOR='" + o + "'ORDER BY COLNO";
    default:
      return {};
  }
}

// The Oracle columns set carries no key field, so this set of constraint name and column name rows
// is what ApplyOraclePrimaryKeys reads.
std::string OraclePrimaryKeyStatement(const std::string& owner, const std::string& table) {
  constexpr int dbms = 2;
  return "SELECT A.CONSTRAINT_NAME,B.COLUMN_NAME\r\n"
         "FROM ALL_CONSTRAINTS A,ALL_CONS_COLUMNS B\r\n"
         "WHERE A.OWNER='" + InLiteral(dbms, owner) + "' AND A.OWNER=B.OWNER\r\n"
         "AND A.TABLE_NAME='" + InLiteral(dbms, table) + "'\r\n"
         "AND A.CONSTRAINT_TYPE='P' AND A.CONSTRAINT_NAME=B.CONSTRAINT_NAME";
}

std::string IndexStatement(int dbms, const std::string& owner, const std::string& table) {
  const std::string t = InLiteral(dbms, table);
  const std::string o = InLiteral(dbms, owner);
  switch (dbms) {
    case 0:
      // Index ids outside 2..255 and indexes whose status has bit 64 are left out. Ordering by
      // index id keeps the rows of one index adjacent.
      return "SELECT A.NAME,INDEXKEY_PROPERTY(A.ID,A.INDID,C.KEYNO,'ISDESCENDING')AS ISDESC,D.NAME\r\n"
             "FROM SYSINDEXES A,SYSOBJECTS B,SYSINDEXKEYS C,SYSCOLUMNS D\r\n"
             "WHERE OBJECTPROPERTY(B.ID,'ISUSERTABLE')=1 AND B.NAME='" + t + "' AND A.INDID BETWEEN 2 AND 255\r\n"
             "AND(A.STATUS&64)=0 AND A.ID=B.ID AND A.ID=C.ID AND A.ID=D.ID AND C.COLID=D.COLID AND A.INDID=C.INDID\r\n"
             "ORDER BY B.NAME,A.INDID";
    case 1:
      return "show index from" + QuoteIdentifier(1, table);
    case 2:
      // ISDESC is a constant 0 so rows match the SQL Server layout of name, descending flag,
      // column. The subquery drops any index named like the table's primary-key constraint, and
      // COLUMN_POSITION keeps each index's columns in key order.
      return "SELECT INDEX_NAME,0 AS ISDESC,COLUMN_NAME FROM ALL_IND_COLUMNS\r\n"
             "WHERE INDEX_OWNER='" + o + "' AND TABLE_NAME='" + t + "'\r\n"
             "AND INDEX_NAME NOT IN(SELECT A.CONSTRAINT_NAME\r\n"
             "FROM ALL_CONSTRAINTS A,ALL_CONS_COLUMNS B\r\n"
             "WHERE A.OWNER='" + o + "' AND A.OWNER=B.OWNER\r\n"
             "AND A.TABLE_NAME='" + t + "'\r\n"
             "AND A.CONSTRAINT_TYPE='P'\r\n"
             "AND A.CONSTRAINT_NAME=B.CONSTRAINT_NAME)\r\n"
             "ORDER BY INDEX_NAME,COLUMN_POSITION";
    case 3:
      // DB2 gives one row per index, with its columns packed into COLNAMES, unlike the
      // one-row-per-column sets above.
      return "SELECT NAME,COLNAMES,UNIQUERULE,COLCOUNT FROM SYSIBM.SYSINDEXES WHERE TBNAME='" + t + "'";
    default:
      return {};
  }
}

std::string TableListStatement(int dbms, const std::string& database, const std::string& user,
                               const std::string& owner) {
  switch (dbms) {
    case 0:
      // Each row is a name, a kind (0 table, 1 view) and a row count of -1. Ordering by XTYPE
      // lists tables before views.
      return "SELECT NAME=NAME,XTYPE=0,ROWCNT=-1 FROM SYSOBJECTS WHERE STATUS>=0 AND "
             "OBJECTPROPERTY(ID,'ISUSERTABLE')=1\r\n"
             "UNION SELECT NAME,1,-1 FROM SYSOBJECTS WHERE STATUS>=0 AND OBJECTPROPERTY(ID,'ISVIEW')=1 ORDER BY "
             "XTYPE,NAME";
    case 1:
      return "SHOW TABLES FROM" + QuoteIdentifier(1, database);
    case 2: {
      const std::string u = InLiteral(dbms, user);
      const std::string o = InLiteral(dbms, owner);
      // Tables and views of either the user or the owner are listed. Views get 0 instead of -1 in
      // the count field.
      return "SELECT TABLE_NAME AS NAME,0 AS XTYPE,-1 AS ROWCNT FROM ALL_ALL_TABLES WHERE OWNER IN('" + u + "','" +
             o + "')\r\nUNION SELECT VIEW_NAME,1,0 FROM ALL_VIEWS WHERE OWNER IN('" + u + "','" + o +
             "')\r\nORDER BY XTYPE,NAME";
    }
    case 3:
      // Only tables (TYPE='T') of the owner are listed, and the third field here is the column
      // count, not a row count.
      return "SELECT NAME,0 AS XTYPE,COLCOUNT FROM SYSIBM.SYSTABLES WHERE TYPE='T'AND CREATOR='" + InLiteral(dbms, owner) +
             "' ORDER BY NAME";
    default:
      return {};
  }
}

// quotedTable must already be quoted for the DBMS; it is appended as is.
std::string CountStatement(const std::string& quotedTable) { return "SELECT COUNT(*)FROM " + quotedTable; }

}  // namespace qvdb
