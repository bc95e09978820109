/*
 * Checks that PlanOdbcColumn picks, for each ODBC SQL type with its signedness and codemap, the
 * record field type, the C type the column is fetched as and the reader that fetches it, and that
 * it refuses a type it cannot plan. The case table lists the expected triple for each input; the
 * loop plans each case into a fresh plan and compares all three fields.
 */
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "odbc_route.h"

namespace {

using qvdb::OdbcColumnPlan;
using qvdb::OdbcReader;
using qvdb::PlanOdbcColumn;

TEST(OdbcPlanTest, RecordTypeAndFetchTypePerSqlType) {
  struct Case {
    int sqlType;
    bool isUnsigned;
    // The rows show codemap turning a narrow long text into QVDB_WTEXT and a wide text into
    // QVDB_TEXT. In both rows the fetch type and the reader still follow the SQL type.
    unsigned long codemap;
    int16_t type;
    int cType;
    OdbcReader reader;
  } cases[] = {
      {SQL_VARCHAR, false, 0, QVDB_TEXT, SQL_C_CHAR, OdbcReader::kNarrow},
      {SQL_LONGVARCHAR, false, 1, QVDB_WTEXT, SQL_C_CHAR, OdbcReader::kNarrow},
      {SQL_CHAR, false, 3, QVDB_TEXT, SQL_C_CHAR, OdbcReader::kNarrow},
      {SQL_WVARCHAR, false, 0, QVDB_WTEXT, SQL_C_WCHAR, OdbcReader::kWide},
      {SQL_WVARCHAR, false, 3, QVDB_TEXT, SQL_C_WCHAR, OdbcReader::kWide},  // Big5 narrow text
      {SQL_DECIMAL, false, 0, QVDB_TEXT, SQL_C_CHAR, OdbcReader::kNumeric},
      {SQL_INTEGER, false, 0, QVDB_INT, SQL_C_SLONG, OdbcReader::kFixed},
      {SQL_INTEGER, true, 0, QVDB_BIGINT, SQL_C_SBIGINT, OdbcReader::kFixed},  // widened: no wrap
      {SQL_SMALLINT, true, 0, QVDB_INT, SQL_C_SLONG, OdbcReader::kFixed},
      {SQL_TINYINT, false, 0, QVDB_TINYINT, SQL_C_STINYINT, OdbcReader::kFixed},
      {SQL_TINYINT, true, 0, QVDB_SMALLINT, SQL_C_SSHORT, OdbcReader::kFixed},
      {SQL_BIGINT, false, 0, QVDB_BIGINT, SQL_C_SBIGINT, OdbcReader::kFixed},
      {SQL_BIGINT, true, 0, QVDB_TEXT, SQL_C_CHAR, OdbcReader::kNumeric},  // beyond int64: decimal text
      {SQL_FLOAT, false, 0, QVDB_DOUBLE, SQL_C_DOUBLE, OdbcReader::kFixed},  // FLOAT is double precision
      {SQL_REAL, false, 0, QVDB_FLOAT, SQL_C_FLOAT, OdbcReader::kFixed},
      {SQL_DOUBLE, false, 0, QVDB_DOUBLE, SQL_C_DOUBLE, OdbcReader::kFixed},
      {SQL_TYPE_TIME, false, 0, QVDB_DATETIME, SQL_C_TYPE_TIMESTAMP, OdbcReader::kFixed},
      {SQL_TIMESTAMP, false, 0, QVDB_DATETIME, SQL_C_TYPE_TIMESTAMP, OdbcReader::kFixed},
      {SQL_BIT, false, 0, QVDB_TINYINT, SQL_C_STINYINT, OdbcReader::kFixed},
      {SQL_GUID, false, 0, QVDB_BYTES, SQL_C_BINARY, OdbcReader::kBinary},
      {SQL_LONGVARBINARY, false, 2, QVDB_BYTES, SQL_C_BINARY, OdbcReader::kBinary},
  };
  // Each unsigned integer maps one size up (TINYINT to SMALLINT, SMALLINT to INT, INTEGER to
  // BIGINT) so its top values fit. Unsigned BIGINT has nothing wider and comes back as decimal
  // text through the numeric reader.
  for (const Case& c : cases) {
    OdbcColumnPlan plan{};
    // ASSERT ends the test at the first unplanned type, since the checks below would then compare
    // a zeroed plan.
    ASSERT_TRUE(PlanOdbcColumn(c.sqlType, c.isUnsigned, c.codemap, &plan)) << c.sqlType;
    EXPECT_EQ(plan.type, c.type) << c.sqlType << " unsigned " << c.isUnsigned << " map " << c.codemap;
    EXPECT_EQ(plan.cType, c.cType) << c.sqlType;
    EXPECT_EQ(plan.reader, c.reader) << c.sqlType;
  }
  OdbcColumnPlan plan{};
  // An interval type has no record type, so planning it answers false.
  EXPECT_FALSE(PlanOdbcColumn(SQL_INTERVAL_DAY, false, 0, &plan));
}

}  // namespace
