// Rows an upload's peer refused as lying outside its account's rows: how they
// are known again, named in the log, and remembered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qvdbclt/row_refusals.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

namespace {

struct Row {
  int32_t id;
  const char* name;  // null: NULL
  std::string data;  // bytes; "-" for NULL
  double amount;
  int64_t st;
};

// Fields: id (int), name (text), data (bytes), amount (double), at (date-time), st (bigint).
IQVDBRecords Rows(const std::vector<Row>& rows) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(6);
  const char* names[] = {"id", "name", "data", "amount", "at", "st"};
  const int16_t types[] = {QVDB_INT, QVDB_TEXT, QVDB_BYTES, QVDB_DOUBLE, QVDB_DATETIME, QVDB_BIGINT};
  for (int i = 0; i < 6; ++i) {
    qvm::SetField(f[i].name, names[i]);
    f[i].type = types[i];
  }
  QVDBRowBuilder b(&r);
  for (const Row& row : rows) {
    b.AddFixed<int32_t>(row.id);
    if (row.name)
      b.AddText(row.name, static_cast<uint32_t>(std::strlen(row.name)));
    else
      b.AddNull();
    if (row.data == "-")
      b.AddNull();
    else
      b.Add(row.data.data(), static_cast<uint32_t>(row.data.size()));  // "": a zero-byte value
    b.AddFixed(row.amount);
    b.AddFixed(tagQVDBDateTime{2024, 1, 2, 3, 4, 5, 0});
    b.AddFixed<int64_t>(row.st);
    b.Finish();
  }
  r.MoveFirst();
  return r;
}

DBRowPrint PrintOf(IQVDBRecords& r, size_t row) {
  EXPECT_TRUE(r.MoveTo(row));
  return QVDBRowPrint(r);
}

TEST(RowRefusals, APrintChangesWithAnyValueOfTheRow) {
  IQVDBRecords r = Rows({{1, "a", "x", 1.5, 10},
                         {1, "a", "x", 1.5, 10},
                         {2, "a", "x", 1.5, 10},
                         {1, "b", "x", 1.5, 10},
                         {1, "a", "y", 1.5, 10},
                         {1, "a", "x", 2.5, 10},
                         {1, "a", "x", 1.5, 11},
                         {1, nullptr, "x", 1.5, 10}});
  const DBRowPrint first = PrintOf(r, 0);
  EXPECT_EQ(PrintOf(r, 1), first);
  for (size_t row = 2; row < 8; ++row) EXPECT_NE(PrintOf(r, row), first) << row;
}

TEST(RowRefusals, KeyTextNamesEachKeyFieldByItsValue) {
  IQVDBRecords r = Rows({{7, "Mu\x01ller", "\x01\xFF", -2.25, 1234567890123},
                         {8, nullptr, "-", 0, 1},
                         {9, std::string(60, 'z').c_str(), std::string(30, '\x11'), 0, 2}});
  struct Case {
    size_t row;
    std::vector<long> fields;
    std::string text;
  } cases[] = {
      {0, {0}, "id=7"},
      {0, {0, 5}, "id=7,st=1234567890123"},
      {0, {1, 2, 3, 4}, "name=Mu.ller,data=0x01FF,amount=-2.25,at=2024-01-02 03:04:05"},
      {1, {1, 2}, "name=NULL,data=NULL"},
      {2, {1}, "name=" + std::string(40, 'z')},  // cut at 40 characters
      {2, {2}, "data=0x" + std::string(38, '1') + ".."},
      {0, {-1, 0, 99}, "id=7"},  // a field the set lacks is left out
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(r.MoveTo(c.row));
    EXPECT_EQ(QVDBRowKeyText(r, c.fields, false), c.text) << c.row;
  }
}

TEST(RowRefusals, KeyTextOfUtf8TextIsShownInTheLogsGbk) {
  IQVDBRecords r = Rows({{1, "\xE5\xBC\xA0\xE4\xB8\x89", "", 0, 1}});  // 张三 in UTF-8
  EXPECT_EQ(QVDBRowKeyText(r, {1}, true), "name=\xD5\xC5\xC8\xFD");  // in GBK
  // A GBK set's text is shown as it is, a lone lead byte at the end as a dot.
  IQVDBRecords g = Rows({{1, "\xD5\xC5\xC8", "", 0, 1}});
  EXPECT_EQ(QVDBRowKeyText(g, {1}, false), "name=\xD5\xC5.");
}

DBRowPrint P(uint8_t n) {
  DBRowPrint p{};
  p[0] = n;
  return p;
}

TEST(RowRefusals, MemoryKeepsWhatEachPassMeetsAndForgetsTheRest) {
  DBRefusedRows m;
  m.BeginPass("items");
  EXPECT_FALSE(m.Holds("items"));
  EXPECT_TRUE(m.Remember("items", P(1)));
  EXPECT_TRUE(m.Remember("items", P(2)));
  m.EndPass("items");
  EXPECT_TRUE(m.Holds("ITEMS")) << "table names compare without regard to case";
  EXPECT_FALSE(m.Holds("other"));
  // Next pass: row 1 is met again, row 2 is not (it changed locally): row 2 is forgotten at the end.
  m.BeginPass("Items");
  EXPECT_TRUE(m.Known("items", P(1)));
  EXPECT_FALSE(m.Known("items", P(3)));
  EXPECT_FALSE(m.Known("other", P(1)));
  m.EndPass("items");
  EXPECT_EQ(m.Count("items"), 1u);
  EXPECT_TRUE(m.Known("items", P(1)));
  EXPECT_FALSE(m.Known("items", P(2)));
  // A pass that did not end (stopped, failed) forgets nothing.
  m.BeginPass("items");
  m.BeginPass("items");
  EXPECT_EQ(m.Count("items"), 1u);
  // A pass that meets none forgets all.
  m.EndPass("items");
  EXPECT_EQ(m.Count("items"), 0u);
  EXPECT_EQ(m.Total(), 0u);
}

TEST(RowRefusals, MemoryIsOfferedAgainAtEachNewRun) {
  DBRefusedRows m;
  m.BeginPass("t");
  ASSERT_TRUE(m.Remember("t", P(1)));
  m.EndPass("t");
  m.BeginPass("t");
  EXPECT_TRUE(m.Known("t", P(1))) << "another pass of the same run leaves it out";
  m.EndPass("t");
  // The next run offers it again; refused again, it is remembered for that run.
  m.NewRun();
  m.BeginPass("t");
  EXPECT_FALSE(m.Known("t", P(1)));
  ASSERT_TRUE(m.Remember("t", P(1)));
  EXPECT_TRUE(m.Known("t", P(1)));
  m.EndPass("t");
  EXPECT_EQ(m.Count("t"), 1u);
  // Stored this time (the peer's condition widened): forgotten at the pass's end.
  m.NewRun();
  m.BeginPass("t");
  EXPECT_FALSE(m.Known("t", P(1)));
  m.EndPass("t");
  EXPECT_EQ(m.Count("t"), 0u);
  EXPECT_EQ(m.Total(), 0u);
}

TEST(RowRefusals, MemoryIsBoundedPerTableAndPerAccount) {
  DBRefusedRows m;
  auto print = [](uint32_t n) {
    DBRowPrint p{};
    std::memcpy(p.data(), &n, sizeof n);
    return p;
  };
  for (uint32_t i = 0; i < DBRefusedRows::kPerTable; ++i) ASSERT_TRUE(m.Remember("t0", print(i)));
  EXPECT_FALSE(m.Remember("t0", print(DBRefusedRows::kPerTable)));
  EXPECT_TRUE(m.Remember("t0", print(0))) << "a row remembered already is renewed";
  EXPECT_EQ(m.Count("t0"), DBRefusedRows::kPerTable);
  for (uint32_t t = 1; t < DBRefusedRows::kPerAccount / DBRefusedRows::kPerTable; ++t)
    for (uint32_t i = 0; i < DBRefusedRows::kPerTable; ++i)
      ASSERT_TRUE(m.Remember("t" + std::to_string(t), print(i)));
  EXPECT_EQ(m.Total(), DBRefusedRows::kPerAccount);
  EXPECT_FALSE(m.Remember("another", print(1)));
  EXPECT_FALSE(m.Known("another", print(1)));
}

TEST(RowRefusals, LogLinesCountEveryRowAndNameWhatFits) {
  DBRefusalNote none;
  DBRefusalNote two;
  two.Add(2);
  two.Named("id=3");
  two.Named("id=7");
  DBRefusalNote some;  // five refused, two of them listed by the peer
  some.Add(5);
  some.Named("id=3");
  some.Named("id=7");
  DBRefusalNote many;
  many.Add(500);
  for (int i = 0; i < 100; ++i) many.Named("id=" + std::to_string(1000 + i));
  const std::string outside = "rows lie outside this account's rows on the peer";
  EXPECT_EQ(QVDBRefusedLine("items", two), "[items]:Refused(r):[2] " + outside + ": id=3; id=7");
  EXPECT_EQ(QVDBRefusedLine("items", some), "[items]:Refused(r):[5] " + outside + ": id=3; id=7; and 3 more");
  EXPECT_EQ(QVDBKnownRefusedLine("items", two), "[items]:Refused(l):[2] rows known refused, not sent: id=3; id=7");
  EXPECT_EQ(QVDBRefusalWarning("items", two, none), "[items]:2 " + outside + ", not stored: id=3; id=7");
  EXPECT_EQ(QVDBRefusalWarning("items", none, two), "[items]:2 " + outside + ", not stored: id=3; id=7");
  EXPECT_EQ(QVDBRefusalWarning("items", some, two),
            "[items]:7 " + outside + ", not stored: id=3; id=7; id=3; id=7; and 3 more");
  // As many keys as a line holds, then the rest counted.
  const std::string line = QVDBRefusedLine(std::string(63, 't'), many);
  EXPECT_LE(line.size(), kQVDBRefusalLine);
  const std::string head = "[" + std::string(63, 't') + "]:Refused(r):[500] " + outside + ": id=1000; id=1001";
  EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
  const size_t named = static_cast<size_t>(std::count(line.begin(), line.end(), '='));
  EXPECT_NE(line.find("; and " + std::to_string(500 - named) + " more"), std::string::npos) << line;
  EXPECT_LE(QVDBRefusalWarning(std::string(63, 't'), many, two).size(), 255u);
}

}  // namespace
