// Portable column type codes (1 to 40) and how each DBMS's catalog types map
// to them and back: the readers turn catalog type names or numbers into codes,
// the column writers turn a tagTableStru into the column text of a DBMS.
// Thread-safe (no state).
#pragma once
#include <cstdint>
#include <string>

#include "qvdbplus/table_stru.h"

enum QVDBColumnType : uint8_t {
  QVDB_COL_UNKNOWN = 0,
  QVDB_COL_BIT = 1,
  QVDB_COL_TINYINT = 2,
  QVDB_COL_SMALLINT = 3,
  QVDB_COL_INT = 4,
  QVDB_COL_MEDIUMINT = 5,
  QVDB_COL_BIGINT = 6,
  QVDB_COL_CHAR = 7,
  QVDB_COL_VARCHAR = 8,
  QVDB_COL_NCHAR = 9,
  QVDB_COL_NVARCHAR = 10,
  QVDB_COL_BINARY = 11,
  QVDB_COL_VARBINARY = 12,
  QVDB_COL_NTEXT = 13,
  QVDB_COL_TINYTEXT = 14,
  QVDB_COL_TEXT = 15,
  QVDB_COL_MEDIUMTEXT = 16,
  QVDB_COL_LONGTEXT = 17,
  QVDB_COL_TINYBLOB = 18,
  QVDB_COL_BLOB = 19,
  QVDB_COL_MEDIUMBLOB = 20,
  QVDB_COL_LONGBLOB = 21,
  QVDB_COL_DATETIME = 22,
  QVDB_COL_SMALLDATETIME = 23,
  QVDB_COL_DATE = 24,
  QVDB_COL_TIME = 25,
  QVDB_COL_YEAR = 26,
  QVDB_COL_MONEY = 27,
  QVDB_COL_SMALLMONEY = 28,
  QVDB_COL_REAL = 29,
  QVDB_COL_FLOAT = 30,
  QVDB_COL_DECIMAL = 31,
  QVDB_COL_NUMERIC = 32,
  QVDB_COL_NUMBER = 33,
  QVDB_COL_ROWVERSION = 34,
  QVDB_COL_ORA_TIMESTAMP = 35,
  QVDB_COL_TIMESTAMP = 36,
  QVDB_COL_UNIQUEIDENTIFIER = 37,
  QVDB_COL_SQL_VARIANT = 38,
  QVDB_COL_ENUM = 39,
  QVDB_COL_SET = 40,
};

// Catalog type to code; 0 for a type outside the table. Names compare without regard to case.
uint8_t QVDBTypeFromMssql(int xtype);
// precision < 0 and scale < 0 stand for a NULL in the catalog.
uint8_t QVDBTypeFromOracle(const char* name, int precision, int scale);
uint8_t QVDBTypeFromDb2(const char* name);
uint8_t QVDBTypeFromMysqlName(const char* name);

// A MySQL type text as SHOW COLUMNS gives it ("decimal(30,10)", "int(11) unsigned",
// "enum('a','b')"): its code, and the numbers in the parentheses.
struct QVDBMysqlType {
  uint8_t code = 0;
  int precision = 0;  // the first number in the parentheses
  int scale = 0;      // the number after ','
  size_t textLength = 0;  // the whole type text's length
};
QVDBMysqlType QVDBParseMysqlType(const char* text);

// The column text "name type null-clause" of a column for a DBMS (0 SQL Server,
// 1 MySQL, 2 Oracle, 3 DB2). mssqlVersion picks between old and new SQL Server
// types. nullableClause asks for the clause of a non-key column whatever the flags say.
// keepNotNull: a column that is not nullable is written NOT NULL whether key or not (a new table).
std::string QVDBColumnText(int dbms, const tagTableStru& column, int mssqlVersion, bool nullableClause = false,
                           bool keepNotNull = false);

// The type text alone ("" for a code of 0 or above 40).
std::string QVDBColumnTypeText(int dbms, const tagTableStru& column, int mssqlVersion);
