/*
 * Tests how a server-tree node type and its rights word choose the visible tabs and which rights
 * word each type reads. It also checks what page and kind each slot holds, and how RememberedPages
 * brings back the last page chosen for a node type.
 */
#include <gtest/gtest.h>

#include "pageforms/mainview_form.h"

namespace {

// The server tree's node types.
constexpr int kRoot = 0, kServer = 1, kSystem = 2, kFileService = 3, kFileClient = 4, kDbService = 5, kDbClient = 6,
              kFtpService = 7, kFtpDomain = 8;

std::vector<int> Slots(const std::vector<VisibleTab>& tabs) {
  std::vector<int> out;
  for (const VisibleTab& t : tabs) out.push_back(t.slot);
  return out;
}

TEST(MainViewForm, TabsFollowTheRightsWord) {
  // For an FTP domain, rights bit i shows slot 5 + i, so 0x0A (bits 1 and 3) gives slots 6 and 8
  // and 0x3F gives slots 5 to 10. The root shows no tab whatever its rights.
  struct Case {
    int type;
    uint32_t rights;
    std::vector<int> slots;
  } cases[] = {
      {kFtpDomain, 0x0A, {6, 8}},
      {kFtpDomain, 0, {}},
      {kFtpDomain, 0x3F, {5, 6, 7, 8, 9, 10}},
      {kSystem, 0xFF, {0, 1, 2, 3}},
      {kSystem, 0x02, {}},
      {kFileService, 0x1F, {11, 12, 13, 14, 15}},
      {kDbClient, 0x11, {26, 30}},
      {kDbService, 0x10, {25}},
      {kFtpService, 0x07, {4, 5, 8}},
      {kRoot, 0xFF, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Slots(VisibleTabs(c.type, c.rights)), c.slots) << c.type;
  const auto daemon = VisibleTabs(kSystem, 0x1D);
  EXPECT_EQ(daemon[1].keyNumber, 3);
  EXPECT_EQ(daemon[1].icon, 176);
  EXPECT_STREQ(NodeTabSet(kDbClient)->prefix, "dbclt");
  EXPECT_EQ(NodeTabSet(kDbClient)->rightsWord, 5);
}

TEST(MainViewForm, EachNodeTypeFollowsTheRightsWordItsTabSetNames) {
  const uint32_t words[6] = {0x1D, 0x02, 0x04, 0x08, 0x10, 0x06};
  struct Case {
    int type;
    uint32_t word;
  };
  const Case cases[] = {
      {kRoot, 0},          {kServer, 0},       {kSystem, 0x1D},     {kFileService, 0x02},
      {kFileClient, 0x04}, {kDbService, 0x08}, {kDbClient, 0x10},   {kFtpService, 0x06},
      {kFtpDomain, 0x0A},
  };
  // System through FTP service read words[0] to words[5] in order. The FTP domain reads the
  // separate third argument, and root and server read 0.
  for (const Case& c : cases) EXPECT_EQ(TabRightsWord(c.type, words, 0x0A), c.word) << c.type;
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
  const auto tabs = VisibleTabs(kFileService, 0x1F);
  // With nothing remembered, Select picks index 0 and remembers its slot, 11. After Remember(14),
  // index 3 is chosen because slot 14 is fourth among slots 11 to 15.
  EXPECT_EQ(pages.Select(kFileService, tabs), 0);
  EXPECT_EQ(pages.Remembered(kFileService), 11);
  pages.Remember(kFileService, 14);
  // Selecting another node type leaves the page remembered for the file service untouched.
  EXPECT_EQ(pages.Select(kDbService, VisibleTabs(kDbService, 0x1F)), 0);
  EXPECT_EQ(pages.Select(kFileService, tabs), 3);
  // Rights 0x01 show only slot 11, so the remembered 14 cannot be found and index 0 is used.
  EXPECT_EQ(pages.Select(kFileService, VisibleTabs(kFileService, 0x01)), 0);  // not among the tabs
}

}  // namespace
