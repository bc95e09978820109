/*
 * Checks that each column type writer, one per DBMS, gives the expected text for a set of type
 * codes, lengths, stamp flags, precisions and scales. The out-of-range codes 0 and 41 are expected
 * to give an empty type.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "concore/column_types.h"
#include "qvdbplus/table_stru.h"

namespace {

// Every column is named "col", and only the DB2 texts show that name, since ColumnTypeDb2 writes
// it before the type.
tagTableStru Column(int type, uint32_t length, bool stamp = false, int precision = 0, int scale = 0) {
  tagTableStru c{};
  std::strcpy(c.name, "col");
  c.type = static_cast<uint8_t>(type);
  c.length = length;
  c.flags = stamp ? QVDB_COL_STAMP : 0;
  c.precision = static_cast<uint16_t>(precision);
  c.scale = static_cast<uint8_t>(scale);
  return c;
}

// Some rows show derived values. Length 0 gives 50. Type 10 turns length 200 into 100 for the wide
// types. MSSQL turns precision 12 with scale 0 into bigint, but precision 25 into numeric(25,0).
TEST(ColumnTypes, TextsPerDbms) {
  const struct {
    tagTableStru column;
    const char *mssql, *oracle, *mysql, *db2;
  } cases[] = {
      {Column(8, 0), "varchar(50)", "VARCHAR2(50)", "varchar(50)binary", "col VARCHAR(50)"},
      {Column(10, 200), "nvarchar(100)", "NVARCHAR2(100)", "varchar(200)binary", "col VARGRAPHIC(100)"},
      {Column(12, 8, true), "bigint", "NUMBER(20)", "bigint", "col BIGINT"},
      {Column(33, 0, false, 12, 0), "bigint", "NUMBER(12,0)", "decimal(12,0)", "col DECIMAL(12,0)"},
      {Column(33, 0, false, 25, 0), "numeric(25,0)", "NUMBER(25,0)", "decimal(25,0)", "col DECIMAL(25,0)"},
      {Column(33, 0, false, 12, 2), "numeric(12,2)", "NUMBER(12,2)", "decimal(12,2)", "col DECIMAL(12,2)"},
      {Column(8, 40000), "varchar(max)", "CLOB", "text", "col CLOB"},
      {Column(11, 3000), "binary(3000)", "BLOB", "blob", "col BLOB"},
      {Column(34, 4, true), "bigint", "RAW(8)", "bigint", "col BLOB"},
      {Column(9, 0), "nchar(50)", "NCHAR(50)", "char(50)binary", "col GRAPHIC(50)"},
      {Column(1, 0), "bit", "NUMBER(1)", "bit(1)", "col SMALLINT"},
      {Column(39, 30), "varchar(30)", "VARCHAR2(30)", "varchar(30)", "col VARCHAR(30)"},
      {Column(0, 10), "", "", "", "col "},
      {Column(41, 10), "", "", "", "col "},
  };
  for (const auto& c : cases) {
    // a starts as "x ", and the MSSQL result is expected to keep that prefix, so ColumnTypeMssql
    // appends to its output; the other outputs start empty.
    std::string a = "x ", b, m, d;
    EXPECT_EQ(ColumnTypeMssql(a, c.column), std::string("x ") + c.mssql) << int(c.column.type);
    EXPECT_EQ(ColumnTypeOracle(b, c.column), c.oracle) << int(c.column.type);
    EXPECT_EQ(ColumnTypeMysql(m, c.column), c.mysql) << int(c.column.type);
    EXPECT_EQ(ColumnTypeDb2(d, c.column), c.db2) << int(c.column.type);
  }
}

}  // namespace
