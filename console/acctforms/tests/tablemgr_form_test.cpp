/*
 * Checks CPGTablemgrForm. It lists the tables a database reports, checks those named in the
 * account's stored table list, and keeps the account's per-table rules in line with that list.
 * Account holds one account's table list and rule array, Reply builds the daemon's table rows, and
 * Checked reads back which rows are checked. Each test calls SetRows before ToTableList, Select or
 * PruneRules, which work on the rows it builds.
 */
#include "acctforms/tablemgr_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Value-initialised, so every table name and rule field starts empty. List fills slots from 0 in
// order, Rule fills one slot with "a" as the default alias, and RuleNames skips slots with an
// empty name.
struct Account {
  CPGTablemgrForm::TableList tables = {};
  CPGTablemgrForm::RuleList rules = {};
  void List(std::vector<const char*> names) {
    for (size_t i = 0; i < names.size(); ++i) std::strcpy(tables[i], names[i]);
  }
  void Rule(int slot, const char* name, const char* alias = "a") {
    std::strcpy(rules[slot].name, name);
    std::strcpy(rules[slot].alias, alias);
  }
  std::vector<std::string> RuleNames() const {
    std::vector<std::string> names;
    for (const auto& r : rules)
      if (r.name[0]) names.push_back(r.name);
    return names;
  }
};

// Each pair is a table name and its kind byte. Rows of kind 1 show kViewImage and rows of kind 0
// kTableImage.
std::vector<tagAccountTableRow> Reply(std::vector<std::pair<const char*, uint8_t>> tables) {
  std::vector<tagAccountTableRow> rows;
  for (auto [name, kind] : tables) {
    tagAccountTableRow row{};
    std::strcpy(row.name, name);
    row.kind = kind;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Checked(const CPGTablemgrForm& form) {
  std::vector<std::string> names;
  for (const auto& row : form.rows)
    if (row.checked) names.push_back(row.name);
  return names;
}

TEST(TablemgrForm, ListedNamesCheckTheirFirstRow) {
  auto account = std::make_unique<Account>();
  account->List({"T1", "gone", "v1"});
  CPGTablemgrForm form;
  // The reply lists "t1" twice to test duplicates, and has no row for the stored "gone".
  form.SetRows(Reply({{"t1", 0}, {"t1", 0}, {"v1", 1}, {"t2", 0}}), account->tables);
  ASSERT_EQ(form.rows.size(), 4u);
  EXPECT_TRUE(form.rows[0].checked);
  EXPECT_FALSE(form.rows[1].checked);  // the same name twice: only the first
  EXPECT_TRUE(form.rows[2].checked);
  EXPECT_EQ(form.rows[2].Image(), CPGTablemgrForm::kViewImage);
  EXPECT_EQ(form.rows[0].Image(), CPGTablemgrForm::kTableImage);
  // Stored names match rows without regard to case, so "T1" checks the "t1" row. ToTableList
  // returns true and rebuilds the list from the checked rows, ending it with an empty name.
  ASSERT_TRUE(form.ToTableList(&account->tables));
  // The vanished table is dropped; the names are written as the rows spell them.
  EXPECT_STREQ(account->tables[0], "t1");
  EXPECT_STREQ(account->tables[1], "v1");
  EXPECT_EQ(account->tables[2][0], '\0');
}

TEST(TablemgrForm, AFailedOrEmptyListingLeavesTheStoredList) {
  // No reply, and the empty listing a daemon gives for a database it cannot reach.
  for (const bool failed : {true, false}) {
    auto account = std::make_unique<Account>();
    account->List({"t1"});
    CPGTablemgrForm form;
    form.failed = failed;
    form.SetRows({}, account->tables);
    // With no rows, ToTableList returns false and leaves the stored "t1", whether the listing
    // failed or was empty.
    EXPECT_FALSE(form.ToTableList(&account->tables)) << failed;
    EXPECT_STREQ(account->tables[0], "t1") << failed;
    EXPECT_TRUE(form.NoneChecked());
  }
}

TEST(TablemgrForm, SelectCommands) {
  struct Case {
    int command;
    std::vector<std::string> checked;
  } cases[] = {
      {33023, {"t1", "v1", "t2"}}, {33024, {}}, {33025, {"t1", "t2"}}, {33026, {"v1"}},
      {33027, {"v1"}}, {33028, {"t1", "t2"}},
  };
  // 33023 checks all three rows, 33024 none, 33025 and 33028 only the tables, 33026 and 33027 only
  // the view. Even offsets from 33023 start with none checked, odd offsets with all checked.
  for (const Case& c : cases) {
    auto account = std::make_unique<Account>();
    CPGTablemgrForm form;
    form.SetRows(Reply({{"t1", 0}, {"v1", 1}, {"t2", 0}}), account->tables);
    // From the opposite state, so that each command shows what it changes.
    form.Select((c.command - 33023) % 2 == 0 ? 33024 : 33023);
    ASSERT_TRUE(form.Select(c.command));
    EXPECT_EQ(Checked(form), c.checked) << c.command;
  }
  CPGTablemgrForm form;
  // A command outside 33023..33028 returns false, even on a form with no rows.
  EXPECT_FALSE(form.Select(33029));
}

TEST(TablemgrForm, RuleModeFromKindAndProtocol) {
  struct Case {
    uint32_t kind, protocol;
    bool on;
  } cases[] = {{5, 0x10001, true}, {5, 0x10000, false}, {6, 0x20000, false}, {5, 0x20000, true}};
  // In these cases kind 5 is on with protocol 0x10001 or 0x20000 and off with 0x10000, and kind 6
  // with 0x20000 is off.
  for (const Case& c : cases) EXPECT_EQ(CPGTablemgrForm::RuleMode(c.kind, c.protocol), c.on) << c.kind;
}

// RuleSlot returns the slot whose name matches without regard to case, else the next empty slot
// ("t9" gets 2), else -1 once all QVDB_MAX_RULES slots are named. "X255" matching "x255" at slot
// 255 shows that the array has at least 256 slots.
TEST(TablemgrForm, RuleSlots) {
  auto account = std::make_unique<Account>();
  account->Rule(0, "a");
  account->Rule(1, "T1");
  EXPECT_EQ(CPGTablemgrForm::RuleSlot(account->rules, "t1"), 1);
  EXPECT_EQ(CPGTablemgrForm::RuleSlot(account->rules, "t9"), 2);
  for (int i = 0; i < QVDB_MAX_RULES; ++i) account->Rule(i, ("x" + std::to_string(i)).c_str());
  EXPECT_EQ(CPGTablemgrForm::RuleSlot(account->rules, "t9"), -1);
  EXPECT_EQ(CPGTablemgrForm::RuleSlot(account->rules, "X255"), 255);
}

TEST(TablemgrForm, AClearedRuleMovesLaterRulesUpAndUnlistedRulesGo) {
  auto account = std::make_unique<Account>();
  account->Rule(0, "t1");
  account->Rule(1, "t2");
  account->Rule(2, "gone");
  account->Rule(3, "v1");
  CPGTablemgrForm form;
  form.SetRows(Reply({{"t1", 0}, {"t2", 0}, {"V1", 1}}), account->tables);
  std::memset(&account->rules[1], 0, sizeof account->rules[1]);  // the dialog cleared every field
  // DropIfEmpty removes slot 1 only because every field is cleared, and moves the later rules up
  // one slot. Slot 0 still has a name, so the second call keeps it.
  CPGTablemgrForm::DropIfEmpty(&account->rules, 1);
  EXPECT_EQ(account->RuleNames(), (std::vector<std::string>{"t1", "gone", "v1"}));
  CPGTablemgrForm::DropIfEmpty(&account->rules, 0);  // not empty: stays
  // PruneRules drops rules whose name has no row ("gone") and matches "v1" to the row "V1" without
  // regard to case. The freed last slot ends empty.
  form.PruneRules(&account->rules);
  EXPECT_EQ(account->RuleNames(), (std::vector<std::string>{"t1", "v1"}));
  EXPECT_EQ(account->rules[QVDB_MAX_RULES - 1].name[0], '\0');
}

TEST(TablemgrForm, RuleColumns) {
  tagDBTableRule rule{};
  std::strcpy(rule.columns, "id,name|x|");
  rule.period[0] = {0, 80000, 170000, 60, 1};
  rule.period[1] = {0, 0, 235959, 3600, 1};
  rule.period[3] = {0, 1, 2, 3, 1};  // after an empty period: not shown
  // From "id,name|x|" FieldsText gives "id". PeriodsText writes each period as
  // [second-third:fourth] field, and stops at the first empty period.
  EXPECT_EQ(CPGTablemgrForm::FieldsText(rule), "id");
  EXPECT_EQ(CPGTablemgrForm::PeriodsText(rule), "[80000-170000:60][0-235959:3600]");
  auto account = std::make_unique<Account>();
  account->Rule(0, "T1");
  // FindRule matches without regard to case and returns null when no rule has the name.
  EXPECT_NE(CPGTablemgrForm::FindRule(account->rules, "t1"), nullptr);
  EXPECT_EQ(CPGTablemgrForm::FindRule(account->rules, "t2"), nullptr);
}

}  // namespace
