/*
 * Tests the catalog readers against listings built by Canned in each DBMS's shape. ReadColumns
 * turns a column listing into tagTableStru entries with a result code, and FinishColumns then
 * applies ColumnRules: code map, stamp column and column list. ReadIndexes groups index rows into
 * tagTableIndex entries within the column and index caps, and WriteTableList packs table names
 * into a header followed by fixed-size entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "canned_records.h"
#include "catalog_readers.h"
#include "qvdbctrl/column_types.h"
#include "qvmemory/data.h"
#include "qvrecords/conn_info.h"

namespace {

using qvdb::ColumnRules;
using qvdb::FinishColumns;
using qvdb::ReadColumns;
using qvdb::ReadIndexes;

const std::vector<std::string> kMysqlColumns = {"Field", "Type", "Null", "Key", "Default", "Extra"};
const std::vector<std::string> kMssqlColumns = {"NAME", "XTYPE", "LENGTH", "PREC", "SCALE", "ISNULLABLE", "PK", "IDEN"};
const std::vector<std::string> kOracleColumns = {"COLUMN_NAME", "DATA_TYPE", "DATA_LENGTH", "DATA_PRECISION",
                                                 "DATA_SCALE", "NULLABLE"};
// DB2 lists LENGTH twice, feeding both the length and the precision positions from the same value.
const std::vector<std::string> kDb2Columns = {"NAME", "TYPENAME", "LENGTH", "LENGTH", "SCALE", "NULLS", "KEYSEQ"};

// Holds the reader's result code, the column count and a full kQVDBMaxColumns buffer, so overruns
// would land inside it.
struct Columns {
  unsigned long result = 0;
  unsigned long count = 0;
  std::vector<tagTableStru> c = std::vector<tagTableStru>(kQVDBMaxColumns);
};

// FinishColumns runs only when ReadColumns returned 0 and rules were given, so a read failure code
// is never replaced.
Columns Read(int dbms, IQVDBRecords rows, const ColumnRules* rules = nullptr) {
  Columns out;
  out.result = ReadColumns(dbms, rows, out.count, out.c.data());
  if (out.result == 0 && rules) out.result = FinishColumns(*rules, out.count, out.c.data());
  return out;
}

// Default is NULL and Extra is empty; Null defaults to "YES", so these columns are read as
// nullable.
std::vector<Cell> MysqlRow(const char* field, const char* type, const char* null = "YES", const char* key = "") {
  return {std::string(field), std::string(type), std::string(null), std::string(key), std::monostate{},
          std::string()};
}

TEST(ColumnReaderTest, MysqlTypeTexts) {
  struct Case {
    const char* type;
    uint8_t code;
    int precision, scale;
    uint32_t length;
  } cases[] = {
      // Unsigned integers one size wider; bigint unsigned as decimal(20,0).
      {"int(11) unsigned", 6, 11, 0, 0}, {"tinyint(3) unsigned", 3, 3, 0, 0}, {"smallint unsigned", 4, 0, 0, 0},
      {"decimal(30,10)", 31, 30, 10, 0}, {"varchar(40)", 8, 40, 0, 40},
      {"char(8)", 7, 8, 0, 8},           {"bit(10)", 1, 10, 0, 10},         {"varbinary(16)", 12, 16, 0, 16},
      {"enum('a','bc')", 39, 0, 0, 8},   {"set('x','y')", 40, 0, 0, 7},      {"timestamp", 36, 0, 0, 0},
      {"mediumtext", 16, 0, 0, 0},       {"year(4)", 26, 4, 0, 0},          {"bigint unsigned", 31, 20, 0, 0},
      {"DOUBLE", 30, 0, 0, 0},
  };
  // Each type is read as a lone nullable, non-key column, so the flags must be exactly
  // QVDB_COL_NULLABLE.
  for (const Case& c : cases) {
    Columns got = Read(QV_DBMS_MYSQL, Canned(kMysqlColumns, {MysqlRow("x", c.type)}));
    ASSERT_EQ(got.result, 0u) << c.type;
    // Unary plus turns the uint8_t into an int so a failure prints a number rather than a
    // character.
    EXPECT_EQ(+(got.c[0].type), c.code) << c.type;
    EXPECT_EQ(+(got.c[0].precision), c.precision) << c.type;
    EXPECT_EQ(+(got.c[0].scale), c.scale) << c.type;
    EXPECT_EQ(+(got.c[0].length), c.length) << c.type;
    EXPECT_EQ(+(got.c[0].flags), QVDB_COL_NULLABLE) << c.type;
  }
}

TEST(ColumnReaderTest, MysqlFailures) {
  struct Case {
    std::vector<std::vector<Cell>> rows;
    unsigned long result;
  } cases[] = {
      {{MysqlRow("id", "int(11)", "NO", "PRI"), MysqlRow("v", "varchar(0)")}, 103},  // zero length
      {{MysqlRow("g", "geometry")}, 103},                                             // outside the table
      {{MysqlRow("e", "enum()")}, 103},
      {{}, 404},
  };
  // In every failure case the count stays 0, even when an earlier row such as id was valid.
  for (const Case& c : cases) {
    Columns got = Read(QV_DBMS_MYSQL, Canned(kMysqlColumns, c.rows));
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.count, 0u);
  }
  // Without the fields it needs the set cannot be read.
  Columns got = Read(QV_DBMS_MYSQL, Canned({"Field", "Type", "Null"}, {{std::string("a"), std::string("int"),
                                                                         std::string("NO")}}));
  EXPECT_EQ(got.result, 103u);
}

TEST(ColumnReaderTest, TooManyColumns) {
  std::vector<std::vector<Cell>> rows;
  // The loop is inclusive, so it builds kQVDBMaxColumns plus one rows, one more than the buffer
  // holds.
  for (int i = 0; i <= kQVDBMaxColumns; ++i) rows.push_back(MysqlRow(("c" + std::to_string(i)).c_str(), "int"));
  EXPECT_EQ(Read(QV_DBMS_MYSQL, Canned(kMysqlColumns, rows)).result, 103u);
}

TEST(ColumnReaderTest, SqlServerColumnsAndCodeMap) {
  // The PK and IDEN fields give the first column its flags, and ISNULLABLE 1 gives the others
  // QVDB_COL_NULLABLE.
  IQVDBRecords rows = Canned(kMssqlColumns, {
                                                {std::string("id"), int64_t{56}, int64_t{4}, int64_t{10}, int64_t{0},
                                                 int64_t{0}, int64_t{1}, int64_t{1}},
                                                {std::string("name"), int64_t{167}, int64_t{20}, int64_t{20},
                                                 int64_t{0}, int64_t{1}, int64_t{0}, int64_t{0}},
                                                {std::string("memo"), int64_t{35}, int64_t{16}, int64_t{0}, int64_t{0},
                                                 int64_t{1}, int64_t{0}, int64_t{0}},
                                                {std::string("rv"), int64_t{189}, int64_t{8}, int64_t{8}, int64_t{0},
                                                 int64_t{0}, int64_t{0}, int64_t{0}},
                                            });
  ColumnRules rules;
  rules.dbms = QV_DBMS_MSSQL;
  // Code map 1 turns varchar into national text and doubles its byte length, 20 into 40.
  rules.codemap = 1;
  Columns got = Read(QV_DBMS_MSSQL, std::move(rows), &rules);
  ASSERT_EQ(got.result, 0u);  // the rowversion column is the stamp
  ASSERT_EQ(got.count, 4u);
  EXPECT_EQ(+(got.c[0].type), QVDB_COL_INT);
  EXPECT_EQ(+(got.c[0].flags), QVDB_COL_PRIMARY | QVDB_COL_IDENTITY);
  EXPECT_EQ(+(got.c[1].type), QVDB_COL_NVARCHAR);  // code map 1: varchar(20) becomes national text of 40 bytes
  EXPECT_EQ(+(got.c[1].length), 40u);
  EXPECT_EQ(+(got.c[1].flags), QVDB_COL_NULLABLE);
  EXPECT_EQ(+(got.c[2].type), QVDB_COL_NTEXT);
  EXPECT_EQ(+(got.c[3].type), QVDB_COL_ROWVERSION);
  EXPECT_EQ(+(got.c[3].flags), QVDB_COL_STAMP);
}

TEST(ColumnReaderTest, OracleNumbersAndPrimaryKeys) {
  auto row = [](const char* name, const char* type, Cell precision, Cell scale) {
    return std::vector<Cell>{std::string(name), std::string(type), int64_t{22}, precision, scale, std::string("N")};
  };
  IQVDBRecords rows = Canned(kOracleColumns, {
                                                 row("A", "NUMBER", {}, {}),
                                                 row("B", "NUMBER", std::string("20"), std::string("0")),
                                                 row("C", "NUMBER", std::string("10"), std::string("0")),
                                                 row("D", "NUMBER", std::string("10"), std::string("2")),
                                                 row("E", "TIMESTAMP(6)", {}, std::string("6")),
                                                 row("QORDBMASK", "VARCHAR2", {}, {}),
                                             });
  Columns got = Read(QV_DBMS_ORACLE, std::move(rows));
  ASSERT_EQ(got.result, 0u);
  // NUMBER without precision reads like NUMBER(20,0), and NUMBER(10,0) reads like NUMBER(10,2).
  // Only the precision and scale, checked next, tell the last two apart.
  const uint8_t want[] = {6, 6, 33, 33, 35, 8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(+(got.c[i].type), want[i]) << i;
  EXPECT_EQ(+(got.c[3].precision), 10);
  EXPECT_EQ(+(got.c[3].scale), 2);

  IQVDBRecords keys = Canned({"CONSTRAINT_NAME", "COLUMN_NAME"},
                             {{std::string("PK_T"), std::string("A")}, {std::string("PK_T"), std::string("B")}});
  // Two key rows of one constraint mark columns A and B; C stays unmarked.
  qvdb::ApplyOraclePrimaryKeys(keys, got.count, got.c.data());
  EXPECT_EQ(+(got.c[0].flags & QVDB_COL_PRIMARY), QVDB_COL_PRIMARY);
  EXPECT_EQ(+(got.c[1].flags & QVDB_COL_PRIMARY), QVDB_COL_PRIMARY);
  EXPECT_EQ(+(got.c[2].flags & QVDB_COL_PRIMARY), 0);

  std::vector<std::vector<Cell>> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({std::string("PK"), std::string("C")});
  IQVDBRecords tooMany = Canned({"CONSTRAINT_NAME", "COLUMN_NAME"}, nine);
  qvdb::ApplyOraclePrimaryKeys(tooMany, got.count, got.c.data());
  EXPECT_EQ(+(got.c[2].flags & QVDB_COL_PRIMARY), 0);  // more than 8 key columns mark none
  ColumnRules rules;
  rules.dbms = QV_DBMS_ORACLE;
  // No stamp column name is set in these rules, yet the Oracle rules still find QORDBMASK and mark
  // it as the stamp.
  EXPECT_EQ(FinishColumns(rules, got.count, got.c.data()), 0u);  // QORDBMASK matches without regard to case
  EXPECT_EQ(+(got.c[5].flags & QVDB_COL_STAMP), QVDB_COL_STAMP);
}

// The full listing's collation marks text in utf8 or utf8mb4, whose values travel in UTF-8.
TEST(ColumnReaderTest, MysqlCollationMarksUtf8Text) {
  // The full listing puts Collation third, so the reader must locate fields by name, not by
  // position.
  const std::vector<std::string> full = {"Field", "Type", "Collation", "Null", "Key", "Default", "Extra"};
  auto row = [](const char* field, const char* type, Cell collation) {
    return std::vector<Cell>{std::string(field), std::string(type), collation, std::string("YES"), std::string(),
                             std::monostate{}, std::string()};
  };
  struct Case {
    Cell collation;
    uint16_t utf8;
  } cases[] = {{std::string("utf8mb4_general_ci"), QVDB_COL_UTF8}, {std::string("utf8mb3_bin"), QVDB_COL_UTF8},
               {std::string("utf8_unicode_ci"), QVDB_COL_UTF8},     {std::string("latin1_swedish_ci"), 0},
               {std::string("gbk_chinese_ci"), 0},                  {std::monostate{}, 0}};
  for (const Case& c : cases) {
    Columns got = Read(QV_DBMS_MYSQL, Canned(full, {row("t", "varchar(9)", c.collation)}));
    ASSERT_EQ(got.result, 0u);
    EXPECT_EQ(+(got.c[0].flags & QVDB_COL_UTF8), c.utf8) << got.c[0].name;
  }
}

TEST(ColumnReaderTest, Db2ColumnsAndMissingStamp) {
  auto row = [](const char* name, const char* type, int64_t length, const char* nulls, int64_t keyseq) {
    return std::vector<Cell>{std::string(name), std::string(type), length, length, int64_t{0}, std::string(nulls),
                             keyseq};
  };
  IQVDBRecords rows = Canned(kDb2Columns, {row("ID", "INTEGER", 4, "N", 1), row("NAME", "VARGRAPHIC", 40, "Y", 0),
                                           row("TS", "TIMESTAMP", 10, "Y", 0)});
  ColumnRules rules;
  rules.dbms = QV_DBMS_DB2;
  rules.stampColumn = "NOPE";
  // A stamp column name that matches nothing gives 405, but the columns stay read.
  Columns got = Read(QV_DBMS_DB2, std::move(rows), &rules);
  EXPECT_EQ(got.result, 405u);  // no stamp column, yet every column is there
  ASSERT_EQ(got.count, 3u);
  EXPECT_EQ(+(got.c[0].flags), QVDB_COL_PRIMARY);
  // VARGRAPHIC is read as national text, and a KEYSEQ above 0 gives the primary flag.
  EXPECT_EQ(+(got.c[1].type), QVDB_COL_NVARCHAR);
  EXPECT_EQ(+(got.c[1].flags), QVDB_COL_NULLABLE);
  EXPECT_EQ(+(got.c[2].type), QVDB_COL_ORA_TIMESTAMP);
}

// A column list holds '|'-separated entries. A plain entry limits the kept columns, and a
// ','-prefixed entry replaces the key columns. Names match ignoring case, and kept columns stay in
// table order.
TEST(ColumnReaderTest, ColumnListsKeepAndKey) {
  auto read = [](const char* list) {
    IQVDBRecords rows = Canned(kMysqlColumns, {MysqlRow("id", "int(11)", "NO", "PRI"), MysqlRow("Name", "varchar(9)"),
                                               MysqlRow("qordbmask", "bigint(20)"), MysqlRow("x", "int")});
    ColumnRules rules;
    rules.dbms = QV_DBMS_MYSQL;
    rules.columnList = list;
    return Read(QV_DBMS_MYSQL, std::move(rows), &rules);
  };
  // Only key entries are given, so every column is kept and the key moves from id to Name and x.
  Columns keyOnly = read(",NAME|,x");
  ASSERT_EQ(keyOnly.count, 4u);  // every column stays
  const uint16_t keyFlags[] = {0, QVDB_COL_PRIMARY, 0, QVDB_COL_PRIMARY};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(+(keyOnly.c[i].flags & QVDB_COL_PRIMARY), keyFlags[i]) << i;

  Columns kept = read("ID|qordbmask|x");
  ASSERT_EQ(kept.count, 3u);
  EXPECT_STREQ(kept.c[0].name, "id");
  EXPECT_STREQ(kept.c[1].name, "qordbmask");
  EXPECT_STREQ(kept.c[2].name, "x");
  EXPECT_EQ(kept.c[3].name[0], '\0');
  EXPECT_EQ(+(kept.c[0].flags & QVDB_COL_PRIMARY), QVDB_COL_PRIMARY);  // no ',' in the list: keys stay

  // The list keeps id and x and moves the key from id to x.
  Columns both = read("id|x|,x");
  ASSERT_EQ(both.count, 2u);
  EXPECT_EQ(+(both.c[0].flags & QVDB_COL_PRIMARY), 0);
  EXPECT_EQ(+(both.c[1].flags & QVDB_COL_PRIMARY), QVDB_COL_PRIMARY);
}

// Renders each index as "name:col1,col2", with '-' after a descending column, and stops at the
// first empty column.
std::vector<std::string> IndexNames(const tagTableIndex* indexes, unsigned long count) {
  std::vector<std::string> names;
  for (unsigned long i = 0; i < count; ++i) {
    std::string n = indexes[i].name;
    n += ":";
    for (int c = 0; c < kQVDBMaxIndexColumns && indexes[i].columns[c][0]; ++c)
      n += std::string(c ? "," : "") + indexes[i].columns[c] + (indexes[i].descending[c] ? "-" : "");
    names.push_back(n);
  }
  return names;
}

TEST(IndexReaderTest, GroupedRowsPerDbms) {
  // ix_a has two columns with b descending, ix_wide has nine, and then come nine one-column
  // indexes ix_c through ix_k.
  std::vector<std::vector<Cell>> rows = {
      {std::string("ix_a"), int64_t{0}, std::string("a")},
      {std::string("ix_a"), int64_t{1}, std::string("b")},
  };
  for (int i = 0; i < 9; ++i) rows.push_back({std::string("ix_wide"), int64_t{0}, std::string("w") + char('0' + i)});
  for (int i = 0; i < 9; ++i) rows.push_back({std::string("ix_") + char('c' + i), int64_t{0}, std::string("c")});
  tagTableIndex indexes[kQVDBMaxIndexes];
  // Starts at 99 to show that the reader sets the count itself rather than adding to it.
  unsigned long count = 99;
  IQVDBRecords mssql = Canned({"NAME", "ISDESC", "NAME"}, rows);
  ReadIndexes(QV_DBMS_MSSQL, mssql, count, indexes);
  auto names = IndexNames(indexes, count);
  // Only ix_a and ix_c through ix_i fit, so ix_j and ix_k are never read.
  ASSERT_EQ(count, 8u);  // the 9-column index is left out whole; reading stops at 8
  EXPECT_EQ(names[0], "ix_a:a,b-");
  EXPECT_EQ(names[1], "ix_c:c");
  EXPECT_EQ(names[7], "ix_i:c");
  IQVDBRecords oracle = Canned({"INDEX_NAME", "ISDESC", "COLUMN_NAME"}, rows);
  ReadIndexes(QV_DBMS_ORACLE, oracle, count, indexes);
  EXPECT_EQ(IndexNames(indexes, count)[0], "ix_a:a,b");  // descending is read from SQL Server only
}

TEST(IndexReaderTest, MysqlSkipsPrimaryAndNeedsItsFields) {
  const std::vector<std::string> fields = {"Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name"};
  auto row = [](const char* key, const char* column) {
    return std::vector<Cell>{std::string("t"), int64_t{1}, std::string(key), int64_t{1}, std::string(column)};
  };
  tagTableIndex indexes[kQVDBMaxIndexes];
  unsigned long count = 0;
  // PRIMARY rows are skipped even when not adjacent, and the two ix rows join into one index.
  IQVDBRecords rows = Canned(fields, {row("PRIMARY", "id"), row("ix", "a"), row("ix", "b"), row("PRIMARY", "id2")});
  ReadIndexes(QV_DBMS_MYSQL, rows, count, indexes);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(IndexNames(indexes, count)[0], "ix:a,b");
  IQVDBRecords lacking = Canned({"Table", "Key"}, {{std::string("t"), std::string("ix")}});
  // Without Key_name and Column_name the count is reset to 0.
  ReadIndexes(QV_DBMS_MYSQL, lacking, count, indexes);
  EXPECT_EQ(count, 0u);
}

TEST(IndexReaderTest, Db2OneRowPerIndex) {
  const std::vector<std::string> fields = {"NAME", "COLNAMES", "UNIQUERULE", "COLCOUNT"};
  IQVDBRecords rows = Canned(fields, {
                                         {std::string("PK"), std::string("+ID"), std::string("P"), int64_t{1}},
                                         {std::string("WIDE"), std::string("+A+B+C+D+E+F+G+H"), std::string("D"),
                                          int64_t{8}},
                                         {std::string("IX2"), std::string("+NAME+CITY"), std::string("U"), int64_t{2}},
                                     });
  tagTableIndex indexes[kQVDBMaxIndexes];
  unsigned long count = 0;
  ReadIndexes(QV_DBMS_DB2, rows, count, indexes);
  // Only IX2 comes through; the PK row with UNIQUERULE P and the eight-column WIDE row are both
  // left out.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(IndexNames(indexes, count)[0], "IX2:NAME,CITY");
}

TEST(TableListTest, EntriesByDbms) {
  QVMData out;
  IQVDBRecords oracle = Canned({"NAME", "XTYPE", "ROWCNT"}, {{std::string("T1"), int64_t{0}, int64_t{-1}},
                                                             {std::string("V1"), int64_t{1}, int64_t{0}}});
  ASSERT_TRUE(qvdb::WriteTableList(QV_DBMS_ORACLE, oracle, &out));
  // An 8-byte header and three 77-byte entries for two tables, 239 bytes in all; the third entry
  // is all zero bytes.
  ASSERT_EQ(out.Length(), 8u + 77 * 3);
  uint32_t n;
  // The entry count sits at offset 4 of the header.
  std::memcpy(&n, out.Buffer() + 4, 4);
  EXPECT_EQ(n, 2u);
  tagTableListEntry e;
  // The second entry starts at 8 + 77 = 85.
  std::memcpy(&e, out.Buffer() + 8 + 77, 77);
  EXPECT_STREQ(e.name, "V1");
  EXPECT_EQ(+(e.kind), 1);
  std::memcpy(&e, out.Buffer() + 8, 77);
  EXPECT_EQ(+(e.rowCount), -1);
  for (size_t i = 8 + 77 * 2; i < out.Length(); ++i) EXPECT_EQ(out.Buffer()[i], 0);

  IQVDBRecords mysql = Canned({"Tables_in_db"}, {{std::string("t1")}});
  // The same buffer is reused, and a one-field MySQL listing gives kind 0 and rowCount 0.
  ASSERT_TRUE(qvdb::WriteTableList(QV_DBMS_MYSQL, mysql, &out));
  std::memcpy(&e, out.Buffer() + 8, 77);
  EXPECT_STREQ(e.name, "t1");
  EXPECT_EQ(+(e.kind), 0);
  EXPECT_EQ(+(e.rowCount), 0);
}

}  // namespace
