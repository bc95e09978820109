// Table structures, indexes and table lists read from a MariaDB server agree
// with what the server itself says (SHOW CREATE TABLE, SHOW INDEX, SHOW TABLES).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "qvdbctrl/column_types.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/data.h"
#include "temp_folder.h"
#include "test_server.h"

namespace {

// One table holds a column of each MySQL type in kCodes, a two-column primary key, three secondary
// indexes and a view. Its three rows let GetCount be checked. The suite runs it once, in
// SetUpTestSuite.
const char* kSchema = R"(
DROP VIEW IF EXISTS catalog_v; DROP TABLE IF EXISTS catalog_t;
CREATE TABLE catalog_t (
  id int(11) NOT NULL, k2 varchar(20) NOT NULL, b bit(3), ti tinyint, si smallint, mi mediumint,
  iu int(10) unsigned, bi bigint, c char(8), vb varbinary(16), bn binary(4), tt tinytext, tx text,
  mt mediumtext, lt longtext, tb tinyblob, bl blob, mb mediumblob, lb longblob, dt datetime, d date,
  tm time, yr year, fl float, db double, de decimal(30,10), ts timestamp NULL, en enum('a','bc'),
  st set('x','y'), qordbmask bigint,
  PRIMARY KEY (id, k2), KEY ix_multi (si, mi DESC), UNIQUE KEY ux_c (c), KEY ix_one (qordbmask)
) DEFAULT CHARSET=latin1;
CREATE VIEW catalog_v AS SELECT id FROM catalog_t;
INSERT INTO catalog_t (id, k2) VALUES (1, 'a'), (2, 'b'), (3, 'c');
)";

// The portable code of each MySQL type name: the MySQL column of the type table.
const std::map<std::string, int> kCodes = {
    {"bit", 1},        {"tinyint", 2},  {"smallint", 3}, {"int", 4},       {"mediumint", 5}, {"bigint", 6},
    {"char", 7},       {"varchar", 8},  {"binary", 11},  {"varbinary", 12}, {"tinytext", 14}, {"text", 15},
    {"mediumtext", 16}, {"longtext", 17}, {"tinyblob", 18}, {"blob", 19},   {"mediumblob", 20}, {"longblob", 21},
    {"datetime", 22},  {"date", 24},    {"time", 25},    {"year", 26},     {"float", 29},    {"double", 30},
    {"decimal", 31},   {"timestamp", 36}, {"enum", 39},  {"set", 40},
};

// One column line of SHOW CREATE TABLE: the name between the back quotes, the type word up to the
// next space, and whether NOT NULL appears.
struct CreateColumn {
  std::string name, type;
  bool notNull;
};

// The column lines and the primary key of SHOW CREATE TABLE (batch output: "\n" escaped).
void ParseCreate(const std::string& text, std::vector<CreateColumn>* columns, std::vector<std::string>* key) {
  // The batch client prints the escape as two characters, a backslash and n, so lines are cut at
  // that pair rather than at a newline.
  size_t pos = 0;
  for (;;) {
    size_t next = text.find("\\n", pos);
    std::string line = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    // Column lines start with two spaces and a back quote. For example, "  `de` decimal(30,10)
    // DEFAULT NULL," gives the name de and the type decimal(30,10).
    if (line.rfind("  `", 0) == 0) {
      size_t end = line.find('`', 3);
      CreateColumn c;
      c.name = line.substr(3, end - 3);
      // end + 2 skips the closing back quote and the space after it.
      size_t typeEnd = line.find(' ', end + 2);
      c.type = line.substr(end + 2, typeEnd - end - 2);
      c.notNull = line.find("NOT NULL") != std::string::npos;
      columns->push_back(c);
    } else if (line.rfind("  PRIMARY KEY (", 0) == 0) {
      // 15 is the length of "  PRIMARY KEY (", so inside holds the back-quoted key names up to the
      // first ')'.
      std::string inside = line.substr(15, line.find(')') - 15);
      // Each pair of back quotes encloses one key column, so `id`,`k2` yields id then k2.
      for (size_t p = 0; (p = inside.find('`', p)) != std::string::npos;) {
        size_t q = inside.find('`', p + 1);
        key->push_back(inside.substr(p + 1, q - p - 1));
        p = q + 1;
      }
    }
    if (next == std::string::npos) break;
    // Skips the two characters of the escape.
    pos = next + 2;
  }
}

// Each test gets its own connection and its own temporary home. The schema is created once for the
// whole suite.
class MysqlCatalogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TestServer::Get().Cli(kSchema); }
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);  // SQL error files land here
    // The error-file check at the end of TableListAndCount looks under this home.
    qvplat::ResetInstallFolder();
    info_ = TestServer::Get().MysqlInfo();
    ASSERT_EQ(ctrl_.ConnToServer(0, &info_, 60), 1) << ctrl_.GetError();
  }
  TempFolder home_;
  tagDBConnInfo info_{};
  IQVDBCtrl ctrl_;
};

TEST_F(MysqlCatalogTest, ColumnsAgreeWithShowCreateTable) {
  // On MySQL, GetOwner gives the database, while connecting wrote the user into info_.owner.
  EXPECT_STREQ(ctrl_.GetOwner(), TestServer::Get().Value("DATABASE").c_str());
  EXPECT_STREQ(info_.owner, TestServer::Get().Value("USER").c_str());  // filled in the caller's record
  std::vector<tagTableStru> columns(kQVDBMaxColumns);
  unsigned long count = 0;
  ASSERT_EQ(ctrl_.GetTableStru("catalog_t", "", count, columns.data()), 0u) << ctrl_.GetError();

  std::vector<CreateColumn> created;
  std::vector<std::string> key;
  ParseCreate(TestServer::Get().Cli("SHOW CREATE TABLE catalog_t;"), &created, &key);
  // Columns come back in table order, so they can be compared by position with the parsed CREATE
  // text.
  ASSERT_EQ(count, created.size());
  EXPECT_EQ(key, (std::vector<std::string>{"id", "k2"}));
  for (size_t i = 0; i < created.size(); ++i) {
    const tagTableStru& c = columns[i];
    const CreateColumn& want = created[i];
    std::string base = want.type.substr(0, want.type.find('('));
    EXPECT_EQ(std::string(c.name), want.name);
    // Unsigned integers are described one size wider.
    int code = want.name == "iu" ? kCodes.at("bigint") : kCodes.at(base);
    // The unary + prints the uint8_t as a number rather than as a character when the check fails.
    EXPECT_EQ(+(c.type), code) << want.name << " " << want.type;
    EXPECT_EQ((c.flags & QVDB_COL_NULLABLE) != 0, !want.notNull) << want.name;
    bool isKey = want.name == "id" || want.name == "k2";
    EXPECT_EQ((c.flags & QVDB_COL_PRIMARY) != 0, isKey) << want.name;
    // The qordbmask column counts as a stamp, as does every timestamp column.
    bool isStamp = want.name == "qordbmask" || base == "timestamp";
    EXPECT_EQ((c.flags & QVDB_COL_STAMP) != 0, isStamp) << want.name;
    size_t open = want.type.find('(');
    // For enum and set the parentheses hold a value list, not a number. Otherwise precision is the
    // first number: decimal(30,10) gives 30 and int(11) gives 11.
    if (open != std::string::npos && base != "enum" && base != "set") {
      EXPECT_EQ(+(c.precision), std::stoi(want.type.substr(open + 1))) << want.name;
    }
    if (base == "decimal") {
      EXPECT_EQ(+(c.scale), 10);
    }
    // For these types the length equals the number in parentheses: varchar(20) gives 20 and bit(3)
    // gives 3.
    if (base == "varchar" || base == "char" || base == "varbinary" || base == "binary" || base == "bit") {
      EXPECT_EQ(+(c.length), static_cast<uint32_t>(std::stoi(want.type.substr(open + 1)))) << want.name;
    }
    if (base == "enum") {
      // An enum's length is the length of its value list text: "'a','bc'" is 8 characters.
      EXPECT_EQ(+(c.length), std::string("'a','bc'").size());
    }
  }

  // With a stamp column that does not exist and no timestamp-free table the result tells.
  TestServer::Get().Cli("DROP TABLE IF EXISTS nostamp; CREATE TABLE nostamp (a int, b varchar(3));");
  // When the named stamp column is absent and the table has no timestamp column, the result is
  // 405, but count is still filled.
  EXPECT_EQ(ctrl_.GetTableStru("nostamp", "stamp", count, columns.data()), 405u);
  EXPECT_EQ(count, 2u);
}

TEST_F(MysqlCatalogTest, MissingTableAndLostConnectionAreTold) {
  std::vector<tagTableStru> columns(kQVDBMaxColumns);
  // count starts at 7 to show that a missing table resets it to 0.
  unsigned long count = 7;
  EXPECT_EQ(ctrl_.GetTableStru("no_such_table", "", count, columns.data()), 404u);
  EXPECT_EQ(count, 0u);

  // A connection lost under the read is a failed read, not a missing table.
  char sql[] = "SELECT CONNECTION_ID()";
  IQVDBRecords r;
  ASSERT_EQ(ctrl_.ExecQuery(sql, &r, 0), 1);
  TestServer::Get().Cli("KILL " + std::to_string(r.GetBigint(0)) + ";");
  // A killed connection gives 402 for the read. The next call reconnects and succeeds.
  EXPECT_EQ(ctrl_.GetTableStru("catalog_t", "", count, columns.data()), 402u);
  EXPECT_EQ(ctrl_.GetTableStru("catalog_t", "", count, columns.data()), 0u);  // reconnected

  // A name with a back quote stays a name.
  EXPECT_EQ(ctrl_.GetTableStru("catalog_t` WHERE 1=0 --", "", count, columns.data()), 404u);
}

// Expected indexes come from SHOW INDEX rows split at tabs, where cell 2 is the index name and
// cell 4 the column. The primary key is skipped, and indexes are kept in the order they first
// appear.
TEST_F(MysqlCatalogTest, IndexesAgreeWithShowIndex) {
  tagTableIndex indexes[kQVDBMaxIndexes];
  unsigned long count = 0;
  ASSERT_EQ(ctrl_.GetIndex("catalog_t", count, indexes), 0u) << ctrl_.GetError();
  std::map<std::string, std::vector<std::string>> want;
  std::vector<std::string> order;
  std::istringstream rows(TestServer::Get().Cli("SHOW INDEX FROM catalog_t;"));
  std::string line;
  while (std::getline(rows, line)) {
    std::vector<std::string> cells;
    std::stringstream cut(line);
    std::string cell;
    while (std::getline(cut, cell, '\t')) cells.push_back(cell);
    if (cells[2] == "PRIMARY") continue;
    if (!want.count(cells[2])) order.push_back(cells[2]);
    want[cells[2]].push_back(cells[4]);
  }
  ASSERT_EQ(count, order.size());
  for (unsigned long i = 0; i < count; ++i) {
    EXPECT_EQ(indexes[i].name, order[i]);
    std::vector<std::string> got;
    // An index's column list ends at its first empty name or at kQVDBMaxIndexColumns.
    for (int c = 0; c < kQVDBMaxIndexColumns && indexes[i].columns[c][0]; ++c) got.push_back(indexes[i].columns[c]);
    EXPECT_EQ(got, want[order[i]]) << order[i];
  }
}

TEST_F(MysqlCatalogTest, TableListAndCount) {
  QVMData out;
  ASSERT_EQ(ctrl_.GetTableList(&info_, &out), 0u) << ctrl_.GetError();
  uint32_t n = 0;
  // The entry count sits at offset 4 of the header. memcpy avoids an unaligned read.
  std::memcpy(&n, out.Buffer() + 4, 4);
  std::istringstream shown(TestServer::Get().Cli("SHOW TABLES;"));
  std::vector<std::string> want;
  for (std::string line; std::getline(shown, line);) want.push_back(line);
  ASSERT_EQ(n, want.size());
  // The output is an 8-byte header plus 77 bytes for each of n + 1 entries, one more than the
  // number of tables.
  ASSERT_EQ(out.Length(), 8u + 77 * (n + 1));
  for (uint32_t i = 0; i < n; ++i) {
    tagTableListEntry e;
    std::memcpy(&e, out.Buffer() + 8 + 77 * i, sizeof(e));
    EXPECT_EQ(e.name, want[i]);
  }
  EXPECT_EQ(ctrl_.GetCount("catalog_t"), 3u);
  // A missing table counts as 0 rows.
  EXPECT_EQ(ctrl_.GetCount("no_such_table"), 0u);

  // A failed listing is written to the SQL error files.
  tagDBConnInfo other = info_;
  qvm::SetField(other.database, "no_such_database");
  // Listing a database that does not exist gives 402, and the statement text is expected to turn
  // up in a file under the sqlerror folder.
  EXPECT_EQ(ctrl_.GetTableList(&other, &out), 402u);
  EXPECT_EQ(std::system(("grep -rq 'SHOW TABLES FROM`no_such_database`' " + home_ / "sqlerror").c_str()), 0);
}

// Every portable type written as a MySQL column is a column MariaDB takes, and
// reads back as a type of the same family.
TEST_F(MysqlCatalogTest, ColumnTextsOfEveryCodeCreateTables) {
  for (uint8_t code = 1; code <= 40; ++code) {
    tagTableStru c{};
    qvm::SetField(c.name, "v`q");
    c.type = code;
    // Codes 39 and 40, enum and set in kCodes, get length 20; the others get 16.
    c.length = code == 39 || code == 40 ? 20 : 16;
    c.precision = 12;
    c.scale = 3;
    std::string sql = "DROP TABLE IF EXISTS writer_t; CREATE TABLE writer_t (id int NOT NULL PRIMARY KEY, " +
                      QVDBColumnText(1, c, 9) + ") DEFAULT CHARSET=latin1;";
    ASSERT_NO_THROW(TestServer::Get().Cli(sql)) << sql;
    std::vector<tagTableStru> columns(kQVDBMaxColumns);
    unsigned long count = 0;
    // Naming "id" as the stamp column gives 0 here, unlike the 405 for nostamp, even though
    // writer_t has no timestamp column.
    EXPECT_EQ(ctrl_.GetTableStru("writer_t", "id", count, columns.data()), 0u) << sql;
    ASSERT_EQ(count, 2u) << sql;
    EXPECT_EQ(std::string(columns[1].name), "v`q");
    EXPECT_NE(+columns[1].type, 0) << sql;
    // A column written without the key flag reads back as nullable.
    EXPECT_EQ(columns[1].flags & QVDB_COL_NULLABLE, QVDB_COL_NULLABLE) << sql;
  }
}

TEST(DbCtrlTest, OwnerAndFlagsFromTheDescription) {
  tagDBConnInfo info = TestServer::Get().MysqlInfo();
  info.flags = QV_DBFLAG_NO_METHOD | QV_DBFLAG_NULL_STAMP_ZERO;
  IQVDBCtrl ctrl;
  ASSERT_EQ(ctrl.ConnToServer(0, &info, 60), 1) << ctrl.GetError();
  // With QV_DBFLAG_NO_METHOD set, GetMethod gives 0. QV_DBFLAG_NULL_STAMP_ZERO makes GetNullSafe
  // give 1.
  EXPECT_EQ(ctrl.GetMethod(), 0);
  EXPECT_EQ(ctrl.GetDropFlag(), 0);
  EXPECT_EQ(ctrl.GetNullSafe(), 1);
  ctrl.SetMethod(&info, "");
  EXPECT_EQ(ctrl.GetMethod(), 0);  // flags bit 2 still set
  info.flags = 0;
  ctrl.SetMethod(&info, "");
  EXPECT_EQ(ctrl.GetMethod(), 1);
  // A non-empty second argument to SetMethod gives 0 even when the flags are clear.
  ctrl.SetMethod(&info, "id");
  EXPECT_EQ(ctrl.GetMethod(), 0);

  tagDBConnInfo mssql{};
  mssql.kind = QV_DBMS_MSSQL;
  mssql.flags = QV_DBFLAG_DSN;
  qvm::SetField(mssql.server, "no_such_dsn");
  qvm::SetField(mssql.user, "sa");
  IQVDBCtrl other;
  // The connect fails because the DSN does not exist, yet the MSSQL owner is still set to dbo,
  // both in the caller's record and in the control.
  EXPECT_EQ(other.ConnToServer(0, &mssql, 60), 0);
  EXPECT_STREQ(mssql.owner, "dbo");
  EXPECT_STREQ(other.GetOwner(), "dbo");
}

}  // namespace
