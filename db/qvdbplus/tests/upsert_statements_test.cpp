// The upsert's statements per DBMS and how values are bound.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"
#include "qvdbplus/sql_quote.h"
#include "row_judge.h"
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

// The rows of a batch judged as the table will hold them: a temporary table
// made like the target, the rows bound into it as the upsert binds them, the
// stored rows' values of the columns the stream lacks (by key), and the places
// of the rows the condition does not take, in each DBMS's own words.
TEST(RowJudgeStatementTest, EachDbmsJudgesInATemporaryTableMadeLikeTheTarget) {
  IQVDBRecords r = Fields({{"id", QVDB_INT}, {"v`a]l\"", QVDB_TEXT}, {"g", QVDB_INT}});
  r.SetKeyInfo("|ID|");
  qvdb::UpsertTarget t;
  t.owner = "own";
  t.table = "t";
  t.gatherColumn = "g";
  t.gatherValue = 7;
  // The rows lack zone and region; the condition reads zone (and, for all the
  // words can tell, the column whose name holds quotes): the table takes those
  // and the key, by which zone's stored value is read.
  const std::vector<std::string> columns{"id", "v`a]l\"", "g", "zone", "region"};
  struct Case {
    int dbms;
    const char* leftover;
    const char* make;
    const char* insertHead;
    bool manyLists;
    const char* fill;
    const char* outside;
    const char* drop;
  } cases[] = {
      {1, "DROP TEMPORARY TABLE IF EXISTS `qv_judge`",
       "CREATE TEMPORARY TABLE `qv_judge` (`qv_judge_place` BIGINT) ENGINE=MyISAM SELECT `id`,`v``a]l\"`,`zone` FROM `t`"
       " LIMIT 0",
       "INSERT IGNORE INTO `qv_judge`(`qv_judge_place`,`id`,`v``a]l\"`)VALUES", true,
       "UPDATE `qv_judge` AS j JOIN `t` AS s ON j.`id`=s.`id` SET j.`zone`=s.`zone`",
       "SELECT `qv_judge_place` FROM `qv_judge` AS `t` WHERE (zone = 1) IS NOT TRUE ORDER BY 1",
       "DROP TEMPORARY TABLE IF EXISTS `qv_judge`"},
      {0, "IF OBJECT_ID('tempdb..#qv_judge') IS NOT NULL DROP TABLE #qv_judge",
       "SELECT TOP 0 CAST(NULL AS BIGINT) AS [qv_judge_place],s.[id],s.[v`a]]l\"],s.[zone] INTO #qv_judge FROM [own].[t] AS s"
       " CROSS JOIN (SELECT 1 AS o) AS o",
       "INSERT INTO #qv_judge([qv_judge_place],[id],[v`a]]l\"])VALUES", false,
       "UPDATE j SET j.[zone]=s.[zone] FROM #qv_judge AS j JOIN [own].[t] AS s ON j.[id]=s.[id]",
       "SELECT [qv_judge_place] FROM #qv_judge AS [t] WHERE CASE WHEN (zone = 1) THEN 0 ELSE 1 END=1 ORDER BY 1",
       "DROP TABLE #qv_judge"},
      {2, "DROP TABLE ORA$PTT_QV_JUDGE",
       "CREATE PRIVATE TEMPORARY TABLE ORA$PTT_QV_JUDGE ON COMMIT PRESERVE DEFINITION AS SELECT"
       " CAST(NULL AS NUMBER(19)) AS \"qv_judge_place\",s.\"id\",s.\"v`a]l\"\"\",s.\"zone\" FROM \"own\".\"t\" s WHERE 1=0",
       "INSERT INTO ORA$PTT_QV_JUDGE(\"qv_judge_place\",\"id\",\"v`a]l\"\"\")VALUES", false,
       "UPDATE ORA$PTT_QV_JUDGE j SET (\"zone\")=(SELECT s.\"zone\" FROM \"own\".\"t\" s"
       " WHERE j.\"id\"=s.\"id\") WHERE EXISTS (SELECT 1 FROM \"own\".\"t\" s WHERE j.\"id\"=s.\"id\")",
       "SELECT \"qv_judge_place\" FROM ORA$PTT_QV_JUDGE \"t\" WHERE CASE WHEN (zone = 1) THEN 0 ELSE 1 END=1 ORDER BY 1",
       "DROP TABLE ORA$PTT_QV_JUDGE"},
      {3, "",
       "DECLARE GLOBAL TEMPORARY TABLE SESSION.QV_JUDGE AS (SELECT CAST(NULL AS BIGINT) AS \"qv_judge_place\",s.\"id\","
       "s.\"v`a]l\"\"\",s.\"zone\""
       " FROM \"own\".\"t\" s) DEFINITION ONLY INCLUDING COLUMN DEFAULTS WITH REPLACE ON COMMIT PRESERVE ROWS NOT LOGGED",
       "INSERT INTO SESSION.QV_JUDGE(\"qv_judge_place\",\"id\",\"v`a]l\"\"\")VALUES", false,
       "UPDATE SESSION.QV_JUDGE j SET (\"zone\")=(SELECT s.\"zone\" FROM \"own\".\"t\" s"
       " WHERE j.\"id\"=s.\"id\") WHERE EXISTS (SELECT 1 FROM \"own\".\"t\" s WHERE j.\"id\"=s.\"id\")",
       "SELECT \"qv_judge_place\" FROM SESSION.QV_JUDGE AS \"t\" WHERE CASE WHEN (zone = 1) THEN 0 ELSE 1 END=1"
       " ORDER BY 1",
       "DROP TABLE SESSION.QV_JUDGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    t.dbms = c.dbms;
    const qvdb::UpsertPlan plan = qvdb::PlanUpsert(t, r);
    const qvdb::JudgeStatements s = qvdb::JudgeStatementsFor(t, r, plan, "zone = 1", columns);
    EXPECT_EQ(s.leftover, c.leftover);
    EXPECT_EQ(s.make, c.make);
    EXPECT_EQ(s.insertHead, c.insertHead);
    EXPECT_EQ(s.valueList, "(?,?,?)");  // the place, then the fields the upsert writes (not the gather column)
    EXPECT_EQ(s.manyLists, c.manyLists);
    EXPECT_EQ(s.fill, c.fill);
    EXPECT_EQ(s.outside, c.outside);
    EXPECT_EQ(s.drop, c.drop);
    // Nothing the condition reads is lacking: nothing to fill.
    EXPECT_EQ(qvdb::JudgeStatementsFor(t, r, plan, "id = 1", columns).fill, "");
  }
}

// Only what the condition may read is judged: a name missed would fail the
// judgement, so the words lean to taking too many, never too few.
TEST(RowJudgeStatementTest, TheColumnsAConditionReads) {
  const std::vector<std::string> columns{"id", "zone", "zone_id", "Region", "a", "\xC3\xA9t\xC3\xA9", "x`y"};
  struct Case {
    const char* filter;
    std::vector<std::string> read;
  } cases[] = {
      {"zone = 1", {"zone", "\xC3\xA9t\xC3\xA9", "x`y"}},
      {"ZONE_ID=1", {"zone_id", "\xC3\xA9t\xC3\xA9", "x`y"}},
      {"`zone`<>2 AND t.region IN (1,2)", {"zone", "Region", "\xC3\xA9t\xC3\xA9", "x`y"}},
      {"zone$ = 1 OR _zone = 2 OR zone9 = 3", {"\xC3\xA9t\xC3\xA9", "x`y"}},
      {"owner = 'a'", {"a", "\xC3\xA9t\xC3\xA9", "x`y"}},
      {"id=1", {"id", "\xC3\xA9t\xC3\xA9", "x`y"}},
      // A name at the very end of the text, or the whole text.
      {"region = 2 AND zone", {"zone", "Region", "\xC3\xA9t\xC3\xA9", "x`y"}},
      {"a", {"a", "\xC3\xA9t\xC3\xA9", "x`y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(qvdb::ColumnsTheConditionReads(c.filter, columns), c.read);
  }
  // A condition that names none of them reads them all alike.
  const std::vector<std::string> plain{"id", "zone"};
  EXPECT_EQ(qvdb::ColumnsTheConditionReads("1 = 1", plain), plain);
  EXPECT_EQ(qvdb::ColumnsTheConditionReads("zone2 = 1", plain), plain);
}

// A condition that names a column under its database or owner too binds as
// the target's own reads bind it: the judging table stands under the table's
// name alone, so that first part goes; nothing else of the text changes.
TEST(RowJudgeStatementTest, AConditionNamingTheDatabaseOrOwnerReadsTheJudgingTable) {
  struct Case {
    int dbms;
    const char* schema;
    const char* filter;
    const char* judged;
  } cases[] = {
      {1, "qv", "qv.t.region = 1", "t.region = 1"},
      {1, "qv", "`qv`.`t`.`region` = 1 AND (qv.t.zone<2)", "`t`.`region` = 1 AND (t.zone<2)"},
      {1, "qv", "qv.t.region=1 OR region = 2", "t.region=1 OR region = 2"},
      // Another database, another table, or the names in other case (MySQL reads them as written): as written.
      {1, "qv", "other.t.region = 1", "other.t.region = 1"},
      {1, "qv", "qv.t2.region = 1", "qv.t2.region = 1"},
      {1, "qv", "QV.t.region = 1", "QV.t.region = 1"},
      {1, "qv", "x.qv.t.region = 1", "x.qv.t.region = 1"},
      // Texts and comments stay as they are.
      {1, "qv", "region = 'qv.t.region' OR zone = \"qv.t.x\"", "region = 'qv.t.region' OR zone = \"qv.t.x\""},
      {1, "qv", "region = 'it''s qv.t.a' AND qv.t.zone = 1", "region = 'it''s qv.t.a' AND t.zone = 1"},
      {1, "qv", "region = 'a\\'qv.t.b' AND qv.t.zone = 1", "region = 'a\\'qv.t.b' AND t.zone = 1"},
      {1, "qv", "region = 1 -- qv.t.x'\n AND qv.t.zone = 1", "region = 1 -- qv.t.x'\n AND t.zone = 1"},
      {1, "qv", "region = 1 /* ' */ AND qv.t.zone = 1", "region = 1 /* ' */ AND t.zone = 1"},
      {0, "dbo", "[dbo].[t].[region] = 1", "[t].[region] = 1"},
      {0, "dbo", "DBO.T.region = 1 AND [dbo].[t]].x].[a] = 2", "T.region = 1 AND [dbo].[t]].x].[a] = 2"},
      {2, "OWN", "\"OWN\".\"T\".\"REGION\" = 1", "\"T\".\"REGION\" = 1"},
      {1, "", "qv.t.region = 1", "qv.t.region = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(qvdb::ConditionOnTheJudgingTable(c.dbms, c.filter, c.schema, "t"), c.judged);
  }
  // The judgement's own statement: SQL Server under the target's owner.
  IQVDBRecords r = Fields({{"id", QVDB_INT}, {"region", QVDB_INT}});
  qvdb::UpsertTarget t;
  t.dbms = 0;
  t.owner = "dbo";
  t.table = "t";
  const qvdb::JudgeStatements s =
      qvdb::JudgeStatementsFor(t, r, qvdb::PlanUpsert(t, r), "[dbo].[t].[region] = 1", {"id", "region"});
  EXPECT_EQ(s.outside, "SELECT [qv_judge_place] FROM #qv_judge AS [t] WHERE CASE WHEN ([t].[region] = 1) THEN 0 ELSE 1 END=1"
                       " ORDER BY 1");
}

// A value the server sets as it stores the row cannot be judged before: the
// rows are judged as stored where the table undoes, refused elsewhere.
TEST(RowJudgeStatementTest, WhichWayABatchIsJudged) {
  qvdb::UpsertTarget t;
  t.table = "t";
  auto column = [](const char* name, bool sets, const char* dflt, bool primary) {
    qvdb::JudgeColumn c;
    c.name = name;
    c.serverSets = sets;
    c.defaultText = dflt;
    c.primary = primary;
    return c;
  };
  const std::vector<qvdb::JudgeColumn> columns{
      column("id", false, "", true),        column("zone", false, "1", false), column("gs", true, "", false),
      column("dn", false, "(`zone` DIV 10)", false), column("ts", false, "current_timestamp()", false),
      column("dc", false, "'x'", false)};
  using W = qvdb::JudgeWay;
  struct Case {
    const char* filter;
    bool byKey;
    bool idSent;
    bool transactional;
    W::Route route;
    const char* why;
  } cases[] = {
      {"zone = 1", false, true, true, W::kBefore, ""},
      {"zone = 1 AND dc = 'x'", false, true, false, W::kBefore, ""},  // constant defaults: the copy keeps them
      {"gs = 1", true, true, true, W::kStored, "gs"},
      {"gs = 1", false, true, true, W::kStored, "gs"},  // found again by the table's key
      {"dn = 1", false, true, true, W::kStored, "dn"},
      {"ts < '2010-01-01'", false, true, true, W::kStored, "ts"},
      {"gs = 1", true, true, false,  W::kCannot,
       "the condition reads gs, whose value the server sets as it stores the row, on a table without transactions"},
      {"gs = 1", false, false, true, W::kCannot,
       "the condition reads gs, whose value the server sets as it stores the row, and the rows carry no key that finds"
       " them again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    IQVDBRecords r = c.idSent ? Fields({{"id", QVDB_INT}, {"zone", QVDB_INT}}) : Fields({{"zone", QVDB_INT}});
    if (c.byKey) r.SetKeyInfo("|id|");
    const W w = qvdb::JudgeWayFor(r, qvdb::PlanUpsert(t, r), c.filter, columns, c.transactional);
    EXPECT_EQ(w.route, c.route);
    EXPECT_EQ(w.why, c.why);
    if (c.route == W::kStored) EXPECT_EQ(w.keyFields, std::vector<int>{0});
  }
  // A key the server sets finds other rows than those written.
  std::vector<qvdb::JudgeColumn> setKey = columns;
  setKey[0].serverSets = true;
  IQVDBRecords r = Fields({{"id", QVDB_INT}, {"zone", QVDB_INT}});
  EXPECT_EQ(qvdb::JudgeWayFor(r, qvdb::PlanUpsert(t, r), "gs = 1", setKey, true).route, W::kCannot);
  // A trigger sets what its text names as a word; a name the words cannot vouch for, whatever it names.
  const auto text = [](const std::string& s) { return QVDBQuoteLiteral(1, s); };
  EXPECT_EQ(qvdb::JudgeTriggersStatement(t, {"ti", "a$b", "x`y"}),
            "SELECT IFNULL(MAX(ACTION_STATEMENT REGEXP " + text("(^|[^0-9A-Za-z_$])ti($|[^0-9A-Za-z_$])") +
                "),0),IFNULL(MAX(ACTION_STATEMENT REGEXP " + text("(^|[^0-9A-Za-z_$])a[$]b($|[^0-9A-Za-z_$])") +
                "),0),COUNT(*)>0 FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA=DATABASE() AND"
                " EVENT_OBJECT_TABLE=" + text("t") + " AND ACTION_TIMING='BEFORE'");
  // Defaults the judging table's copy keeps.
  for (const char* constant : {"", "NULL", "1", "-2.5e3", "'a b'", ".5", "1.", "3E+2"}) EXPECT_TRUE(qvdb::DefaultIsConstant(constant)) << constant;
  for (const char* computed : {"current_timestamp()", "(`zone` DIV 10)", "curdate()", "1+1", "1e", ".", "-"})
    EXPECT_FALSE(qvdb::DefaultIsConstant(computed)) << computed;
}

// The stored rows read back by key: the keys under names of their own, the
// target under its own name, so the condition binds as in the account's reads.
TEST(RowJudgeStatementTest, TheStoredRowsAreReadBackByKey) {
  IQVDBRecords r = Fields({{"id", QVDB_INT}, {"k`2", QVDB_TEXT}, {"zone", QVDB_INT}});
  qvdb::UpsertTarget t;
  t.table = "t";
  const qvdb::JudgeStatements s = qvdb::StoredJudgeStatementsFor(t, r, {0, 1}, "qv.t.gs = 1");
  EXPECT_EQ(s.make, "CREATE TEMPORARY TABLE `qv_judge_keys` (`qv_judge_place` BIGINT) ENGINE=MyISAM SELECT `id` AS"
                    " `qv_judge_key0`,`k``2` AS `qv_judge_key1` FROM `t` LIMIT 0");
  EXPECT_EQ(s.insertHead, "INSERT IGNORE INTO `qv_judge_keys`(`qv_judge_place`,`qv_judge_key0`,`qv_judge_key1`)VALUES");
  EXPECT_EQ(s.valueList, "(?,?,?)");
  EXPECT_EQ(s.fields, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.outside, "SELECT `qv_judge_keys`.`qv_judge_place` FROM `qv_judge_keys` JOIN `t` ON `t`.`id`="
                       "`qv_judge_keys`.`qv_judge_key0` AND `t`.`k``2`=`qv_judge_keys`.`qv_judge_key1` WHERE"
                       " (qv.t.gs = 1) IS NOT TRUE ORDER BY 1");
  EXPECT_EQ(s.drop, "DROP TEMPORARY TABLE IF EXISTS `qv_judge_keys`");
  // Elsewhere no such route: the caller refuses the batch.
  t.dbms = 0;
  EXPECT_EQ(qvdb::StoredJudgeStatementsFor(t, r, {0}, "gs = 1").outside, "");
}

// A batch inside the transaction of a longer work is undone to its own
// savepoint, in each DBMS's words: every DBMS keeps transactions for it.
TEST(RowJudgeStatementTest, SavepointsOfEachDbms) {
  EXPECT_EQ(qvdb::SavepointText(0, true), "SAVE TRANSACTION qv_batch");
  EXPECT_EQ(qvdb::SavepointText(0, false), "ROLLBACK TRANSACTION qv_batch");
  EXPECT_EQ(qvdb::SavepointText(1, true), "SAVEPOINT qv_batch");
  EXPECT_EQ(qvdb::SavepointText(1, false), "ROLLBACK TO SAVEPOINT qv_batch");
  EXPECT_EQ(qvdb::SavepointText(2, false), "ROLLBACK TO SAVEPOINT qv_batch");
  EXPECT_EQ(qvdb::SavepointText(3, true), "SAVEPOINT qv_batch ON ROLLBACK RETAIN CURSORS");
}

}  // namespace
