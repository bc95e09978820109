/*
 * Tests CRuleList over several rule families. The list counts rules up to the first empty one, and
 * each family fixes where Add puts a rule, the capacity, whether order may change, the row cells,
 * colours and images, and the delete question. IP and speed rules are edited in a copy that Commit
 * writes back, while network cards are changed in the caller's array at once.
 */
#include "conforms/rule_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "concore/lang_table.h"
#include "conforms/access_forms.h"
#include "conforms/schedule_forms.h"

namespace {

// The test fails if the dialog does not accept the address text; origin 0 makes the rule the
// account's own.
tagIPAccess IPRule(const char* address, uint8_t origin = 0) {
  tagIPAccess r = NewIPAccessRule();
  EXPECT_TRUE(ParseDialogIPAddress(address, &r));
  r.origin = origin;
  return r;
}

// Cell 5 holds the address text, so the result lists the rows in order.
std::string Addresses(const CRuleList<tagIPAccess>& list) {
  std::string s;
  for (size_t i = 0; i < list.Count(); ++i) s += list.Row(i).cells[5] + " ";
  return s;
}

class RuleListTest : public ::testing::Test {
 protected:
  // Cells and delete questions come from the English language table, which must be loaded before
  // each test.
  void SetUp() override { ASSERT_TRUE(LangTable().Load("qorrseng.lng", CONFORMS_LANGUAGE_DIR)); }
};

TEST_F(RuleListTest, IPRulesLimitAndAddFirst) {
  tagIPAccess rules[64] = {};
  for (int i = 0; i < 63; ++i) rules[i] = IPRule(("10.0.0." + std::to_string(i)).c_str());
  CRuleList<tagIPAccess> list(IPConfigFamily(), rules, 64);
  EXPECT_EQ(list.Count(), 63u);
  // Add puts an IP rule at index 0 and moves the rest down one; a 65th rule is refused with -1.
  EXPECT_EQ(list.Add(IPRule("1.1.1.1")), 0);
  EXPECT_EQ(list.Count(), 64u);
  EXPECT_EQ(list.Row(0).cells[5], "1.1.1.1");
  EXPECT_EQ(list.Row(63).cells[5], "10.0.0.62");  // the old last rule is the 64th
  EXPECT_EQ(list.Add(IPRule("2.2.2.2")), -1);     // a 65th
  EXPECT_EQ(list.Count(), 64u);
  // An own copy: the account's array changes only on OK.
  EXPECT_EQ(std::string(rules[0].low[3]), "0");
  list.Commit();
  EXPECT_EQ(std::string(rules[0].low[0]), "1");
}

TEST_F(RuleListTest, ListEndsAtTheFirstEmptyRule) {
  tagIPAccess rules[64] = {};
  // Rule 2 lies behind an empty rule 1, so it is not listed, and the rule added at the front takes
  // only one place ahead of rule 0.
  rules[0] = IPRule("1.1.1.1");
  rules[2] = IPRule("3.3.3.3");
  CRuleList<tagIPAccess> list(IPConfigFamily(), rules, 64);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Add(IPRule("2.2.2.2")), 0);
  EXPECT_EQ(Addresses(list), "2.2.2.2 1.1.1.1 ");
}

TEST_F(RuleListTest, InheritedRulesStayPutAndAreClearedOnOk) {
  tagNetSpeed rules[64] = {};
  for (int i = 0; i < 3; ++i) {
    rules[i] = NewNetspeedRule();
    rules[i].upSpeed = 100 * (i + 1);
  }
  // Origins 1 and 2 each get their own background colour with white text, while an own rule keeps
  // background -1.
  rules[1].origin = 1;
  rules[2].origin = 2;
  CRuleList<tagNetSpeed> list(NetspeedFamily(), rules, 64);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Row(0).bkColour, -1);
  EXPECT_EQ(list.Row(1).bkColour, 0xFF00FF);  // red 255, blue 255
  EXPECT_EQ(list.Row(2).bkColour, 0xFF8080);  // red 128, green 128, blue 255
  EXPECT_EQ(list.Row(1).textColour, 0xFFFFFF);
  tagNetSpeed changed = rules[1];
  changed.upSpeed = 1;
  // Inherited rules cannot be replaced, deleted or moved, and an own rule cannot move below one.
  EXPECT_FALSE(list.Replace(1, changed));
  EXPECT_FALSE(list.Delete(2));
  EXPECT_FALSE(list.MoveUp(1));
  EXPECT_FALSE(list.MoveDown(0));  // an own rule below an inherited one
  EXPECT_EQ(list.Row(3 - 2).cells[3], "200");
  changed.origin = 0;
  EXPECT_TRUE(list.Replace(0, changed));
  // Commit writes the replaced own rule and clears the inherited rules from the caller's array.
  list.Commit();
  EXPECT_EQ(+rules[0].upSpeed, 1u);
  EXPECT_TRUE(isnull_speed(&rules[1]));
  EXPECT_TRUE(isnull_speed(&rules[2]));
}

TEST_F(RuleListTest, MovesAndDeletesOfOrderedRules) {
  tagIPAccess rules[64] = {};
  rules[0] = IPRule("1.1.1.1");
  rules[1] = IPRule("2.2.2.2");
  rules[2] = IPRule("3.3.3.3");
  CRuleList<tagIPAccess> list(IPConfigFamily(), rules, 64);
  // A move past either end is refused.
  EXPECT_TRUE(list.MoveDown(0));
  EXPECT_EQ(Addresses(list), "2.2.2.2 1.1.1.1 3.3.3.3 ");
  EXPECT_FALSE(list.MoveDown(2));
  EXPECT_FALSE(list.MoveUp(0));
  EXPECT_TRUE(list.MoveUp(2));
  EXPECT_EQ(Addresses(list), "2.2.2.2 3.3.3.3 1.1.1.1 ");
  EXPECT_EQ(list.DeleteQuestion(1), LangCached().deleteText + " [3.3.3.3 00:00:00-23:59:59 " +
                                        LangTable().Lookup("config_ipaccess", "type2") + "]?");
  // Rules after the deleted row move up, and the freed last slot becomes an empty rule.
  EXPECT_TRUE(list.Delete(1));
  EXPECT_EQ(Addresses(list), "2.2.2.2 1.1.1.1 ");
  EXPECT_TRUE(isnull_ipaccess(&list.Rule(2)));
  EXPECT_EQ(list.Row(0).image, 1);  // a refusing rule
  EXPECT_EQ(list.Row(0).cells[4], "------");
}

TEST_F(RuleListTest, NetcardsAppendInPlaceAndRenumber) {
  tagNetcardAccess cards[64] = {};
  CRuleList<tagNetcardAccess> list(NetcardsFamily(), cards, 64);
  // Network cards are appended, and Add returns the new index, which is also their place in the
  // caller's array.
  for (uint8_t i = 0; i < 4; ++i) {
    tagNetcardAccess c = NewNetcardRule();
    c.card[5] = i + 1;
    EXPECT_EQ(list.Add(c), i);
  }
  EXPECT_EQ(+cards[3].card[5], 4);  // in place
  // This family keeps no order, so moves are refused.
  EXPECT_FALSE(list.MoveUp(1));    // no order
  EXPECT_EQ(list.DeleteQuestion(1), LangCached().deleteText + " [00-00-00-00-00-02]?");
  ASSERT_TRUE(list.Delete(1));
  // The rows after the deleted one carry their new rule indices.
  std::string cells;
  for (size_t i = 0; i < list.Count(); ++i) cells += list.Row(i).cells[3].substr(15) + " ";
  EXPECT_EQ(cells, "01 03 04 ");
  EXPECT_EQ(+cards[1].card[5], 3);
}

TEST_F(RuleListTest, FileMaskCatchAllAndLimit) {
  tagFileMask masks[8] = {};
  // An empty file mask array gets a "*" rule on construction, so the list counts 1.
  CRuleList<tagFileMask> list(FilemaskFamily(), masks, 8);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_STREQ(masks[0].pattern, "*");
  EXPECT_EQ(+masks[0].date2, 99991231u);
  EXPECT_EQ(list.Row(0).cells[2], "*");
  EXPECT_EQ(list.Row(0).cells[3], "*");
  EXPECT_EQ(list.Row(0).cells[4], "*");
  tagFileMask m = CatchAllMask();
  m.flags = QV_MASK_EXCLUDE | QV_MASK_SIZE_RANGE | QV_MASK_NOT_READ;
  m.size1 = 1;
  m.size2 = 2;
  // New masks go to the front; with capacity 8 the eighth Add is refused.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(list.Add(m), 0);
  EXPECT_EQ(list.Add(m), -1);
  EXPECT_EQ(list.Row(0).cells[3], "[1,2]");
  EXPECT_EQ(list.Row(0).image, 1);
  EXPECT_EQ(list.Row(0).cells[1], LangCached().typeCtrl[2]);
  // The first row gets an empty delete question.
  EXPECT_EQ(list.DeleteQuestion(0), "");
}

TEST_F(RuleListTest, AutodelAndFreqCells) {
  tagAutoDelInfo rules[8] = {};
  CRuleList<tagAutoDelInfo> list(AutodelFamily(), rules, 8);
  // Unlike file masks, an empty auto-delete array stays empty.
  EXPECT_EQ(list.Count(), 0u);
  tagAutoDelInfo r{};
  r.flags = QV_DEL_LOCAL | QV_DEL_AFTER | QV_MASK_SIZE_RANGE;
  r.size1 = 3;
  r.size2 = 9;
  r.end = 235959;
  std::strcpy(r.pattern, "*.log");
  EXPECT_EQ(list.Add(r), 0);
  const RuleRowView row = list.Row(0);
  EXPECT_EQ(row.image, 1);
  EXPECT_EQ(row.cells[3], "00:00:00-23:59:59");
  // The size range is written "[ 3 , 9 ]" here, while file masks write "[1,2]".
  EXPECT_EQ(row.cells[4], "[ 3 , 9 ]");
  EXPECT_EQ(row.cells[6], "*.log");
  tagDataPeriod periods[16] = {};
  periods[0] = NewDataPeriod(3661);
  periods[0].threads = 4;
  CRuleList<tagDataPeriod> freq(FreqCfgFamily(), periods, 16);
  // The interval 3661 is shown as 01:01:01 in the cell but as raw seconds in the delete question.
  EXPECT_EQ(freq.Row(0).cells[3], "01:01:01");
  EXPECT_EQ(freq.Row(0).cells[4], "4");
  EXPECT_EQ(freq.DeleteQuestion(0), LangCached().deleteText + " [00:00:00-23:59:59 3661]?");
  // The frequency menu has two more commands than the auto-delete menu, 1060 and 1061.
  EXPECT_EQ(RuleMenuCommands(FreqCfgFamily()), (std::vector<int>{1039, 1041, 1040, 1060, 1061, 1065, 32772}));
  EXPECT_EQ(RuleMenuCommands(AutodelFamily()), (std::vector<int>{1039, 1041, 1040, 1065, 32772}));
}

}  // namespace
