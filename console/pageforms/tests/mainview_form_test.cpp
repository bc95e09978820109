#include <gtest/gtest.h>

#include "pageforms/mainview_form.h"

namespace {

std::vector<int> Slots(const std::vector<VisibleTab>& tabs) {
  std::vector<int> out;
  for (const VisibleTab& t : tabs) out.push_back(t.slot);
  return out;
}

TEST(MainViewForm, TabsFollowTheRightsWord) {
  struct Case {
    int type;
    uint32_t rights;
    std::vector<int> slots;
  } cases[] = {
      {kNodeFtpDomain, 0x0A, {6, 8}},
      {kNodeFtpDomain, 0, {}},
      {kNodeFtpDomain, 0x3F, {5, 6, 7, 8, 9, 10}},
      {kNodeDaemon, 0xFF, {0, 1, 2, 3}},
      {kNodeDaemon, 0x02, {}},
      {kNodeFileService, 0x1F, {11, 12, 13, 14, 15}},
      {kNodeDbClient, 0x11, {26, 30}},
      {kNodeDbService, 0x10, {25}},
      {kNodeFtpService, 0x07, {4, 5, 8}},
      {kNodeRoot, 0xFF, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Slots(VisibleTabs(c.type, c.rights)), c.slots) << c.type;
  const auto daemon = VisibleTabs(kNodeDaemon, 0x1D);
  EXPECT_EQ(daemon[1].keyNumber, 3);
  EXPECT_EQ(daemon[1].icon, 176);
  EXPECT_STREQ(NodeTabSet(kNodeDbClient)->prefix, "dbclt");
  EXPECT_EQ(NodeTabSet(kNodeDbClient)->rightsWord, 5);
}

TEST(MainViewForm, SlotsCarryTheirKinds) {
  EXPECT_EQ(MainViewSlot(7).page, kPageUserCfg);
  EXPECT_EQ(MainViewSlot(7).kind, 2);
  EXPECT_EQ(MainViewSlot(25).page, kPageTableInfo);
  EXPECT_EQ(MainViewSlot(25).kind, 5);
  EXPECT_EQ(MainViewSlot(30).kind, 6);
  EXPECT_EQ(MainViewSlot(16).page, kPageFlcOnline);
}

TEST(MainViewForm, ReturningToANodeTypeSelectsTheRememberedPage) {
  RememberedPages pages;
  const auto tabs = VisibleTabs(kNodeFileService, 0x1F);
  EXPECT_EQ(pages.Select(kNodeFileService, tabs), 0);
  EXPECT_EQ(pages.Remembered(kNodeFileService), 11);
  pages.Remember(kNodeFileService, 14);
  EXPECT_EQ(pages.Select(kNodeDbService, VisibleTabs(kNodeDbService, 0x1F)), 0);
  EXPECT_EQ(pages.Select(kNodeFileService, tabs), 3);
  EXPECT_EQ(pages.Select(kNodeFileService, VisibleTabs(kNodeFileService, 0x01)), 0);  // not among the tabs
}

}  // namespace
