// The upsert's statements per DBMS and how values are bound.
#include <gtest/gtest.h>

#include <string>

#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"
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
