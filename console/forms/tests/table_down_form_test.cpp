/*
 * Tests the table-download form, which turns a rule's stored "fields|,keys|" text and the table's
 * reported columns into checkable rows, and back again. FromRecord builds the rows and picks the
 * field mode, and the operator edits rows, keys and windows on the form's copy. ToRecord checks
 * the choice and writes it; on any refusal the slot is left as it was. Rows renders a whole form
 * as one string so that cases compare in one step.
 */
#include "conforms/table_down_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "concore/lang_table.h"
#include "qvmemory/fields.h"

namespace {

// Builds a column with only its name, type and flags set; the type is 4 unless given.
tagTableStru Column(const char* name, uint16_t flags, uint8_t type = 4) {
  tagTableStru c{};
  qvm::SetField(c.name, name);
  c.type = type;
  c.flags = flags;
  return c;
}

// id primary key, name NOT NULL, memo nullable.
const std::vector<tagTableStru> kColumns = {Column("id", QVDB_COL_PRIMARY), Column("name", 0),
                                            Column("memo", QVDB_COL_NULLABLE)};

tagDBTableRule Rule(const char* list) {
  tagDBTableRule r{};
  qvm::SetField(r.columns, list);
  return r;
}

// The marks after a name are: + checked, K key, R required, N not null, and ? for an entry the
// table did not report.
std::string Rows(const CDlgTableDownForm& f) {
  std::string s;
  for (const TableDownRow& r : f.rows)
    s += r.name + (r.checked ? "+" : "") + (r.key ? "K" : "") + (r.required ? "R" : "") + (r.notNull ? "N" : "") +
         (r.fromTable ? "" : "?") + " ";
  return s;
}

TEST(TableDownForm, StoredFieldLists) {
  // Stored text is the field list, a comma, then the key list. An empty field list means mode 0
  // (all fields), and without keys the primary column is the key. Keys match without case and are
  // written back in the table's case (",ID|" gives ",id|"). Field names need exact case, so
  // "NAME|" stays unknown. Unknown entries become ? rows and are dropped on write.
  struct Case {
    const char* stored;
    bool replied;
    const char* rows;
    int mode;
    const char* written;  // after OK without changes
  } cases[] = {
      {"", true, "id+KRN name+RN memo ", 0, ",id|"},
      {"name|,id|", true, "idKRN name+RN memo ", 1, "name|,id|"},
      {",ID|", true, "idKRN nameRN memo ", 0, ",id|"},
      {"name|,name|", true, "idRN name+KRN memo ", 1, "name|,name|"},
      {"gone|name|", true, "idKRN name+RN memo gone? ", 1, "name|,id|"},
      {",gone|", true, "idRN nameRN memo ,gone? ", 0, ""},
      {"name|,id|", false, "name? ,id? ", 1, nullptr},  // no reply: every entry an unchecked row
      {"NAME|", true, "idKRN nameRN memo NAME? ", 1, nullptr},
  };
  for (const Case& c : cases) {
    const tagDBTableRule slot = Rule(c.stored);
    // A null column list is the no-reply case.
    CDlgTableDownForm f = CDlgTableDownForm::FromRecord(slot, "t1", c.replied ? &kColumns : nullptr, 1);
    EXPECT_EQ(Rows(f), c.rows) << c.stored;
    EXPECT_EQ(f.fieldMode, c.mode) << c.stored;
    if (!c.written) continue;
    tagDBTableRule out = slot;
    ASSERT_EQ(f.ToRecord(&out), kTableDownOk) << c.stored;
    EXPECT_STREQ(out.columns, c.written) << c.stored;
    EXPECT_STREQ(out.name, "t1");
  }
}

TEST(TableDownForm, TypesAndRefusals) {
  CDlgTableDownForm f = CDlgTableDownForm::FromRecord(Rule(""), "t1", &kColumns, 1);
  EXPECT_FALSE(f.rows[0].type.empty());
  f.fieldMode = 1;
  // In mode 1 with nothing checked, ToRecord refuses and the slot keeps "keep|".
  f.CheckAll(false);
  tagDBTableRule slot = Rule("keep|");
  EXPECT_EQ(f.ToRecord(&slot), kTableDownNothingChosen);
  EXPECT_STREQ(slot.columns, "keep|");
  f.CheckAll(true);
  // ToggleKey takes a row index. The written list gives the fields in row order, then the keys
  // after the comma.
  f.ToggleKey(0);  // id no longer a key
  f.ToggleKey(2);  // memo a key
  ASSERT_EQ(f.ToRecord(&slot), kTableDownOk);
  EXPECT_STREQ(slot.columns, "id|name|memo|,memo|");
}

TEST(TableDownForm, NamesTheDaemonCannotSplit) {
  struct Case {
    std::string name;
    int refusal;
  } cases[] = {
      {"\x81\x7C", kTableDownBadName},  // 亅: its trail byte is '|'
      {"a|b", kTableDownBadName},
      {",x", kTableDownBadName},
      {"\xDF\x5C", kTableDownOk},  // 運: a '\' trail byte is harmless here
  };
  // A name is refused when it starts with ',' or when any byte is '|', including a multibyte trail
  // byte. The refused name is reported in badName.
  for (const Case& c : cases) {
    std::vector<tagTableStru> cols = {Column(c.name.c_str(), QVDB_COL_NULLABLE)};
    CDlgTableDownForm f = CDlgTableDownForm::FromRecord(Rule(""), "t1", &cols, 1);
    f.fieldMode = 1;
    f.CheckAll(true);
    tagDBTableRule slot = Rule("keep|");
    EXPECT_EQ(f.ToRecord(&slot), c.refusal);
    EXPECT_STREQ(slot.columns, c.refusal ? "keep|" : (c.name + "|").c_str());
    if (c.refusal) {
      EXPECT_EQ(f.badName, c.name);
    }
  }
}

TEST(TableDownForm, OverflowIsRefusedWhole) {
  std::vector<tagTableStru> cols;
  // Names are 61 bytes for i < 10 and 62 bytes after that, so each entry with its '|' takes 62 or
  // 63 bytes.
  for (int i = 0; i < 40; ++i) cols.push_back(Column((std::string(60, 'c') + std::to_string(i)).c_str(), QVDB_COL_NULLABLE));
  CDlgTableDownForm f = CDlgTableDownForm::FromRecord(Rule(""), "t1", &cols, 1);
  f.fieldMode = 1;
  f.CheckAll(true);
  tagDBTableRule slot = Rule("keep|");
  // All 40 entries come to 10 × 62 + 30 × 63 = 2510 bytes. The list is refused whole rather than
  // cut, so the slot keeps its old text.
  EXPECT_EQ(f.ToRecord(&slot), kTableDownTooLong);
  EXPECT_STREQ(slot.columns, "keep|");
  for (size_t i = 31; i < f.rows.size(); ++i) f.rows[i].checked = false;  // 1943 bytes fit
  EXPECT_EQ(f.ToRecord(&slot), kTableDownOk);
  EXPECT_EQ(std::strlen(slot.columns), 10u * 62u + 21u * 63u);
}

TEST(TableDownForm, TextsTrimmedAndCut) {
  // The alias and condition lose surrounding whitespace. The condition is then cut to 199 bytes
  // and the 70-byte table name to 63 bytes.
  CDlgTableDownForm f = CDlgTableDownForm::FromRecord(Rule(""), std::string(70, 't'), &kColumns, 1);
  f.mappedName = " \t alias \r\n";
  f.condition = "\n" + std::string(250, 'c');
  tagDBTableRule slot{};
  ASSERT_EQ(f.ToRecord(&slot), kTableDownOk);
  EXPECT_STREQ(slot.alias, "alias");
  EXPECT_EQ(std::strlen(slot.condition), 199u);
  EXPECT_EQ(std::strlen(slot.name), 63u);
}

TEST(TableDownForm, WindowsEditTheCopyOnly) {
  tagDBTableRule slot = Rule("name|");
  for (uint32_t i = 0; i < 3; ++i) {
    // Windows start at 01:00:00, 02:00:00 and 03:00:00 in hhmmss form.
    slot.period[i].start = 10000 * (i + 1);
    slot.period[i].interval = 60;
  }
  const tagDBTableRule before = slot;
  CDlgTableDownForm f = CDlgTableDownForm::FromRecord(slot, "t1", &kColumns, 1);
  EXPECT_EQ(f.WindowCount(), 3u);
  // Deleting window 1 moves later windows down and zeroes the freed tail, so period[1] now holds
  // 30000.
  f.DeleteWindow(1);
  EXPECT_EQ(f.WindowCount(), 2u);
  EXPECT_EQ(+f.rule.period[1].start, 30000u);
  const tagDataPeriod zero{};
  EXPECT_EQ(std::memcmp(&f.rule.period[2], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&f.rule.period[3], &zero, sizeof zero), 0);
  tagDataPeriod w{};
  w.interval = 900;
  w.end = 235959;
  // The form holds at most four windows, so two additions after the deletion fill it.
  EXPECT_TRUE(f.AddWindow(w));
  EXPECT_TRUE(f.AddWindow(w));
  EXPECT_FALSE(f.AddWindow(w));  // a fifth
  // Cancel: the slot was never written.
  EXPECT_EQ(std::memcmp(&slot, &before, sizeof slot), 0);
  ASSERT_EQ(f.ToRecord(&slot), kTableDownOk);
  EXPECT_EQ(+slot.period[3].interval, 900u);
  // A window reads as [start-end interval], and an end of 0 shows as 00:00:00. WindowCells shows
  // the 900-second interval as 00:15:00.
  EXPECT_EQ(WindowDeleteQuestion("Delete", slot.period[0]), "Delete [01:00:00-00:00:00 60]?");
  EXPECT_EQ(WindowCells(slot.period[3])[3], "00:15:00");
}

}  // namespace
