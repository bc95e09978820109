// The upsert's statements per DBMS and how values are bound.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"
#include "reach_check.h"
#include "upsert.h"

namespace {

IQVDBRecords Fields(std::initializer_list<std::pair<const char*, int16_t>> fields) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(static_cast<int>(fields.size()));
  int i = 0;
  for (auto& [name, type] : fields) {
    qvm::SetField(f[i].name, name);
    f[i++].type = type;
  }
  return r;
}

TEST(UpsertStatementsTest, EveryDbmsWithAndWithoutGathering) {
  IQVDBRecords r = Fields({{"id", QVDB_INT}, {"v`a]l\"", QVDB_TEXT}, {"g", QVDB_INT}});
  r.SetKeyInfo("|ID|");
  struct Case {
    int dbms;
    const char* gather;
    const char* update;
    const char* insert;
  } cases[] = {
      {1, "", "UPDATE `t` SET `id`=?,`v``a]l\"`=?,`g`=? WHERE `id`=?",
       "INSERT INTO `t`(`id`,`v``a]l\"`,`g`)VALUES(?,?,?)"},
      {1, "g", "UPDATE `t` SET `id`=?,`v``a]l\"`=? WHERE `id`=? AND `g`=7",
       "INSERT INTO `t`(`id`,`v``a]l\"`,`g`)VALUES(?,?,7)"},
      {0, "g", "UPDATE [o].[t] SET [id]=?,[v`a]]l\"]=? WHERE [id]=? AND [g]=7",
       "INSERT INTO [o].[t]([id],[v`a]]l\"],[g])VALUES(?,?,7)"},
      {2, "g", "UPDATE \"o\".\"t\" NOLOGGING SET \"id\"=?,\"v`a]l\"\"\"=? WHERE \"id\"=? AND \"g\"=7",
       "INSERT /*+APPEND*/ INTO \"o\".\"t\" NOLOGGING(\"id\",\"v`a]l\"\"\",\"g\")VALUES(?,?,7)"},
      {3, "", "UPDATE \"o\".\"t\" SET \"id\"=?,\"v`a]l\"\"\"=?,\"g\"=? WHERE \"id\"=?",
       "INSERT INTO \"o\".\"t\"(\"id\",\"v`a]l\"\"\",\"g\")VALUES(?,?,?)"},
  };
  for (const Case& c : cases) {
    qvdb::UpsertTarget t;
    t.dbms = c.dbms;
    t.owner = "o";
    t.table = "t";
    t.gatherColumn = c.gather;
    t.gatherValue = 7;
    qvdb::UpsertPlan plan = qvdb::PlanUpsert(t, r);
    EXPECT_EQ(qvdb::UpdateStatement(t, r, plan), c.update) << c.dbms;
    EXPECT_EQ(qvdb::InsertStatement(t, r, plan), c.insert) << c.dbms;
  }
}

TEST(UpsertStatementsTest, BindingOfStampsAndTexts) {
  IQVDBRecords r = Fields({{"ts", QVDB_BIGINT}, {"raw", QVDB_BYTES}, {"txt", QVDB_TEXT}, {"w", QVDB_WTEXT}});
  r.MutableField(2)->maxLength = 10;
  r.MutableField(3)->maxLength = 10;
  qvdb::UpsertTarget t;
  t.stampColumn = "TS";
  t.stampType = 11;  // a binary stamp column: the number goes in as its 8 bytes
  EXPECT_EQ(qvdb::BindFor(t, r.Field(0)).kind, qvdb::BindKind::kBytes);
  t.stampType = 6;
  EXPECT_EQ(qvdb::BindFor(t, r.Field(0)).kind, qvdb::BindKind::kInt64);
  t.stampColumn = "raw";  // bytes into a numeric stamp column
  EXPECT_EQ(qvdb::BindFor(t, r.Field(1)).kind, qvdb::BindKind::kInt64);
  // Decimal values travel as text and stay text: a double would round them.
  EXPECT_EQ(qvdb::BindFor(t, r.Field(2)).kind, qvdb::BindKind::kText);
  EXPECT_EQ(qvdb::BindFor(t, r.Field(2)).maxBytes, 11u);
  t.charset = 1;
  EXPECT_EQ(qvdb::BindFor(t, r.Field(2)).maxBytes, 46u);
  EXPECT_EQ(qvdb::BindFor(t, r.Field(3)).kind, qvdb::BindKind::kText);  // MySQL: converted text
  t.dbms = 0;
  EXPECT_EQ(qvdb::BindFor(t, r.Field(3)).kind, qvdb::BindKind::kWideText);
}

}  // namespace

namespace {

TEST(ReachCheckStatementTest, RowsAsTheUpsertWritesThemAsLiteralsOfATableNamedLikeTheTarget) {
  IQVDBRecords r = Fields({{"id", QVDB_INT}, {"v`x", QVDB_TEXT}, {"d", QVDB_DATETIME}, {"f", QVDB_DOUBLE},
                           {"b", QVDB_BYTES}, {"g", QVDB_INT}});
  QVDBRowBuilder row(&r);
  const tagQVDBDateTime day{2026, 12, 16, 0, 0, 0, 0}, moment{2026, 12, 16, 4, 5, 6, 7000};
  row.AddFixed<int32_t>(-2);
  row.AddText("a'\\\xD5\x5C", 5);  // a quote, a backslash and a GBK letter whose trail byte is '\'
  row.AddFixed(day);
  row.AddFixed(0.5);
  row.Add("\x01\xFF", 2);
  row.AddFixed<int32_t>(9);
  ASSERT_EQ(row.Finish(), 1);
  row.AddNull();
  row.AddNull();
  row.AddFixed(moment);
  row.AddFixed(std::numeric_limits<double>::infinity());
  row.AddNull();
  row.AddFixed<int32_t>(9);
  ASSERT_EQ(row.Finish(), 1);
  qvdb::UpsertTarget t;
  t.table = "t`1";
  t.gatherColumn = "g";
  t.gatherValue = 7;
  std::string sql;
  ASSERT_EQ(qvdb::RowsOutsideStatement(t, r, "region = 1", 0, 1 << 20, &sql), 2u);
  EXPECT_EQ(sql,
            "SELECT COUNT(*) FROM (SELECT -2 AS `id`,CONVERT(X'61275CD55C', CHAR) AS `v``x`,"
            "CAST('2026-12-16' AS DATE) AS `d`,0.5 AS `f`,CAST(X'01FF' AS BINARY) AS `b`"
            " UNION ALL SELECT NULL,NULL,CAST('2026-12-16 04:05:06.000007' AS DATETIME(6)),NULL,NULL)"
            " AS `t``1` WHERE (region = 1) IS NOT TRUE");
  // A byte budget ends a statement after the row that reaches it; the next starts there.
  ASSERT_EQ(qvdb::RowsOutsideStatement(t, r, "region = 1", 0, 1, &sql), 1u);
  ASSERT_EQ(qvdb::RowsOutsideStatement(t, r, "region = 1", 1, 1, &sql), 1u);
  EXPECT_EQ(sql.rfind("SELECT COUNT(*) FROM (SELECT NULL AS `id`,", 0), 0u) << sql;
  EXPECT_EQ(qvdb::RowsOutsideStatement(t, r, "region = 1", 2, 1, &sql), 0u);
  EXPECT_EQ(qvdb::TableOutsideStatement(t, "region = 1"), "SELECT COUNT(*) FROM `t``1` WHERE (region = 1) IS NOT TRUE");
}

}  // namespace
