/*
 * Checks the mapping from each DBMS's catalogue type to the portable column type code, and the
 * writing of a portable column back as a column clause for DBMS indices 0 to 3. Index 0 is looked
 * up by a numeric catalogue code, the others by type name. Col builds tagTableStru records so each
 * case fits on one line. The writer cases also vary the server version argument, which can change
 * the text for the same column.
 */
#include <gtest/gtest.h>

#include <string>

#include "qvdbctrl/column_types.h"
#include "qvmemory/fields.h"

namespace {

// Starts value-initialised, so every field the arguments leave out is zero.
tagTableStru Col(const char* name, uint8_t type, uint32_t length = 0, uint16_t precision = 0, uint8_t scale = 0,
                 uint16_t flags = 0) {
  tagTableStru c{};
  qvm::SetField(c.name, name);
  c.type = type;
  c.length = length;
  c.precision = precision;
  c.scale = scale;
  c.flags = flags;
  return c;
}

TEST(ColumnTypeTest, CatalogNamesToCodes) {
  // A catalogue type that has no entry maps to 0, as the xml case below shows.
  EXPECT_EQ(QVDBTypeFromMssql(56), 4);
  EXPECT_EQ(QVDBTypeFromMssql(189), 34);
  EXPECT_EQ(QVDBTypeFromMssql(241), 0);  // xml: outside the table
  // The DB2 lookup accepts a lower-case name.
  EXPECT_EQ(QVDBTypeFromDb2("long vargraphic"), 10);
  EXPECT_EQ(QVDBTypeFromDb2("TIMESTAMP"), 35);
  EXPECT_EQ(QVDBTypeFromDb2("XML"), 0);
  // For Oracle NUMBER, the precision argument picks the code. With no precision (-1) or precision
  // 20 the result is 6, with precision 10 it is 33, and the scale does not change it.
  EXPECT_EQ(QVDBTypeFromOracle("NUMBER", -1, -1), 6);
  EXPECT_EQ(QVDBTypeFromOracle("NUMBER", 20, 0), 6);
  EXPECT_EQ(QVDBTypeFromOracle("NUMBER", 10, 0), 33);
  EXPECT_EQ(QVDBTypeFromOracle("NUMBER", 10, 2), 33);
  EXPECT_EQ(QVDBTypeFromOracle("TIMESTAMP(6) WITH TIME ZONE", -1, 6), 35);
  EXPECT_EQ(QVDBTypeFromMysqlName("MEDIUMINT"), 5);
  EXPECT_EQ(QVDBTypeFromMysqlName("json"), 0);
}

// On DBMS 0, a varchar of length 40000 is written as text under version 8 but as varchar(max)
// under 9, and length 0 falls back to varchar(50). For type 10 the length is halved: 40 gives
// nvarchar(20), and DB2 likewise gives VARGRAPHIC(20). The stamp flag turns the column into a
// 64-bit integer on each DBMS. For type 33 on DBMS 0, precision 4 gives smallint, 12 gives bigint,
// 30 gives numeric(30,0), and a scale forces numeric.
TEST(ColumnWriterTest, TextsPerDbms) {
  struct Case {
    int dbms;
    tagTableStru column;
    int version;
    const char* text;
  } cases[] = {
      {0, Col("id", 4, 4, 10, 0, QVDB_COL_PRIMARY), 8, "[id] int NOT NULL"},
      {0, Col("a]b", 8, 20), 8, "[a]]b] varchar(20) NULL"},
      {0, Col("v", 8, 40000), 8, "[v] text NULL"},
      {0, Col("v", 8, 40000), 9, "[v] varchar(max) NULL"},
      {0, Col("v", 8, 0), 9, "[v] varchar(50) NULL"},
      {0, Col("n", 10, 40), 9, "[n] nvarchar(20) NULL"},
      {0, Col("s", 12, 8, 0, 0, QVDB_COL_STAMP), 9, "[s] bigint NULL"},
      {0, Col("n", 33, 0, 12, 0), 9, "[n] bigint NULL"},
      {0, Col("n", 33, 0, 4, 0), 9, "[n] smallint NULL"},
      {0, Col("n", 33, 0, 30, 0), 9, "[n] numeric(30,0) NULL"},
      {0, Col("n", 33, 0, 12, 3), 9, "[n] numeric(12,3) NULL"},
      {1, Col("id", 4, 0, 11, 0, QVDB_COL_PRIMARY), 8, "`id` int not null"},
      {1, Col("c`x", 7, 8), 8, "`c``x` char(8)binary default null"},
      {1, Col("v", 10, 5000), 8, "`v` text default null"},
      {1, Col("b", 11, 3000), 8, "`b` blob default null"},
      {1, Col("d", 31, 0, 30, 10), 8, "`d` decimal(30,10) default null"},
      {1, Col("ts", 34, 8, 0, 0, QVDB_COL_STAMP), 8, "`ts` bigint default null"},
      {1, Col("e", 39, 13), 8, "`e` varchar(13) default null"},
      {2, Col("ID", 6, 0, 0, 0, QVDB_COL_PRIMARY), 8, "\"ID\"NUMBER(20) NOT NULL"},
      {2, Col("R", 11, 8, 0, 0, QVDB_COL_STAMP), 8, "\"R\"NUMBER(20) NULL"},
      {2, Col("R", 11, 16), 8, "\"R\"RAW(16) NULL"},
      {2, Col("N", 9, 5000), 8, "\"N\"NCLOB NULL"},
      {3, Col("ID", 4, 4, 0, 0, QVDB_COL_PRIMARY), 8, "ID INTEGER NOT NULL"},
      {3, Col("V", 8, 2000), 8, "V CLOB"},
      {3, Col("G", 10, 40), 8, "G VARGRAPHIC(20)"},
      {3, Col("bad name", 4), 8, ""},  // DB2 names are written bare: only plain identifiers
      {1, Col("z", 0), 8, "`z`  default null"},
      {1, Col("z", 41), 8, "`z`  default null"},
  };
  // The column name is streamed after a failure, so it shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(QVDBColumnText(c.dbms, c.column, c.version), c.text) << c.column.name;
  // The clause of a non-key column on request, whatever the flags say.
  EXPECT_EQ(QVDBColumnText(1, Col("id", 4, 0, 0, 0, QVDB_COL_PRIMARY), 8, true), "`id` int default null");
  // A new table keeps what is not nullable, key or not; the nullable stay so.
  EXPECT_EQ(QVDBColumnText(1, Col("n", 4), 8, false, true), "`n` int not null");
  // DBMS 0 takes the same new-table argument and writes its own NOT NULL form.
  EXPECT_EQ(QVDBColumnText(0, Col("n", 4), 9, false, true), "[n] int NOT NULL");
  EXPECT_EQ(QVDBColumnText(1, Col("n", 4, 0, 0, 0, QVDB_COL_NULLABLE), 8, false, true), "`n` int default null");
}

// Codes 1 to 40 must each give a type on every DBMS. Codes 0 and 41 give an empty type, which
// shows above as the double space.
TEST(ColumnWriterTest, EveryCodeHasATypeOnEveryDbms) {
  for (int dbms = 0; dbms < 4; ++dbms)
    for (uint8_t code = 1; code <= 40; ++code)
      EXPECT_FALSE(QVDBColumnTypeText(dbms, Col("c", code, 10, 10, 2), 9).empty()) << dbms << " " << int(code);
}

}  // namespace
