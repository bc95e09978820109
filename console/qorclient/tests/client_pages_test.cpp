// The transfer-client console's page table, bar choices, page commands,
// rights and title, without a display.
#include <gtest/gtest.h>

#include "qorclient/client_pages.h"

using namespace qorclient;

// Each table row is checked by its index, so pages 0-4 are group 0, pages 5-9 are group 1 and page
// 10 is group 2.
TEST(ClientPages, ElevenPagesInThreeGroupsWithTheirKindsKeysAndIcons) {
  // Kind follows the group: 6 for every database page, 4 for every file page and -1 for the daemon
  // settings page.
  const struct {
    int group;
    const char* key;
    ClientPageClass page;
    int kind, icon;
  } rows[] = {
      {0, "item0101", kDbcOnline, 6, 153}, {0, "item0102", kUserCfg, 6, 155}, {0, "item0103", kLogview, 6, 157},
      {0, "item0104", kTotalInfo, 6, 159}, {0, "item0105", kTableInfo, 6, 158}, {1, "item0201", kFlcOnline, 4, 160},
      {1, "item0202", kUserCfg, 4, 155},   {1, "item0203", kLogview, 4, 157},   {1, "item0204", kTotalInfo, 4, 159},
      {1, "item0205", kFileInfo, 4, 162},  {2, "item0301", kQorCfg, -1, 164},
  };
  for (int i = 0; i < kClientPages; ++i) {
    const ClientPage& p = ClientPageAt(i);
    EXPECT_EQ(p.group, rows[i].group) << i;
    EXPECT_STREQ(p.itemKey, rows[i].key) << i;
    EXPECT_EQ(p.page, rows[i].page) << i;
    EXPECT_EQ(p.kind, rows[i].kind) << i;
    EXPECT_EQ(p.barIcon, rows[i].icon) << i;
  }
  // base is the index of the group's first page, so group 1 begins at page 5 and group 2 at page
  // 10.
  const struct {
    const char* key;
    int icon, base;
  } groups[] = {{"item1", 154, 0}, {"item2", 161, 5}, {"item3", 163, 10}};
  for (int g = 0; g < kClientGroups; ++g) {
    EXPECT_STREQ(ClientGroupAt(g).key, groups[g].key);
    EXPECT_EQ(ClientGroupAt(g).icon, groups[g].icon);
    EXPECT_EQ(ClientGroupAt(g).base, groups[g].base);
  }
}

// Group 1, item 4 traces to base 5 + 4 = page 9. Group 2, item 1 is -1 because group 2 has one
// page. Group 3 and item -1 are also -1.
TEST(ClientPages, BarChoicesNameAPageOrNothing) {
  const struct {
    int group, item, page;
  } cases[] = {{0, 0, 0}, {0, 4, 4}, {1, 0, 5}, {1, 4, 9}, {2, 0, 10}, {2, 1, -1}, {1, 6, -1}, {3, 0, -1}, {0, -1, -1}};
  for (const auto& c : cases) EXPECT_EQ(PageOfGroupItem(c.group, c.item), c.page) << c.group << "/" << c.item;
  // Every page survives the round trip from its group and bar item back to its index.
  for (int i = 0; i < kClientPages; ++i) EXPECT_EQ(PageOfGroupItem(ClientPageAt(i).group, ItemOfPage(i)), i);
}

// Command ids do not follow page order: 32780 is page 10 while 32781 is page 9. Unknown ids give
// -1.
TEST(ClientPages, PageCommandsOfMenuAndToolbar) {
  const struct {
    int command, page;
  } cases[] = {{32771, 0}, {32775, 4}, {32776, 5}, {32779, 8}, {32781, 9}, {32780, 10},
               {32782, -1}, {32770, -1}, {57665, -1}, {33042, -1}};
  for (const auto& c : cases) EXPECT_EQ(PageOfCommand(c.command), c.page) << c.command;
  for (int i = 0; i < kClientPages; ++i) EXPECT_EQ(PageOfCommand(CommandOfPage(i)), i);
}

TEST(ClientPages, EachPageNeedsItsBitOfItsRightsWord) {
  // Database client word (index 4) bits 0-4, file client word (index 2) bits 0-4, daemon settings bit 0x04.
  const uint32_t all[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  const uint32_t dbcOnly[6] = {0, 0, 0, 0, ~0u, 0};
  const uint32_t none[6] = {};
  // Full rights allow every page, database-only rights allow exactly pages 0-4, and no rights
  // refuse them all.
  for (int i = 0; i < kClientPages; ++i) {
    EXPECT_TRUE(PageAllowed(i, all)) << i;
    EXPECT_EQ(PageAllowed(i, dbcOnly), i < 5) << i;
    EXPECT_FALSE(PageAllowed(i, none)) << i;
    uint32_t one[6] = {};
    const ClientPage& p = ClientPageAt(i);
    // With only the page's bit set in its word the page is allowed. With every bit but that one
    // set it is refused, so no other bit can stand in for it.
    one[p.rightsWord] = p.rightsBit;
    EXPECT_TRUE(PageAllowed(i, one)) << i;
    one[p.rightsWord] = ~p.rightsBit;
    EXPECT_FALSE(PageAllowed(i, one)) << i;
  }
  // Page 10 takes bit 0x04 of word 0; bit 0x01 of the same word is not enough.
  const uint32_t settingsOnly[6] = {0x04, 0, 0, 0, 0, 0};
  EXPECT_TRUE(PageAllowed(10, settingsOnly));
  const uint32_t statusOnly[6] = {0x01, 0, 0, 0, 0, 0};
  EXPECT_FALSE(PageAllowed(10, statusOnly));
  // Indices outside 0-10 are refused even with every right.
  EXPECT_FALSE(PageAllowed(11, all));
  EXPECT_FALSE(PageAllowed(-1, all));
}

TEST(ClientPages, TitleAndIdentity) {
  EXPECT_EQ(ClientWindowTitle("QOR Client", "File client", "Log"), "QOR Client [File client] - [Log]");
  const ConsoleIdentity id = ClientIdentity();
  EXPECT_EQ(id.program, "qorclient");
  EXPECT_EQ(id.updaterArgs, (std::vector<std::string>{"qvupdate", "clt", "qorclient"}));
  EXPECT_EQ(id.menuSection, "menu_client");
  EXPECT_EQ(id.updateKind, "clt");
  EXPECT_EQ(id.shortcutKey, "qorclt");
  EXPECT_EQ(id.shortcutKeyOther, "qorclte");
  EXPECT_EQ(id.titleKey, "clttitle");
  EXPECT_EQ(id.titleKeyOther, "clttitlee");
  EXPECT_EQ(id.iconKey, "clticon");
  EXPECT_EQ(id.titleDefaultOther, "Talvane Transfer System Client");
  // "QOR数据传输客户端" in GBK.
  EXPECT_EQ(id.titleDefault, "QOR\xCA\xFD\xBE\xDD\xB4\xAB\xCA\xE4\xBF\xCD\xBB\xA7\xB6\xCB");
  // The shortcut texts default to the window titles in both languages.
  EXPECT_EQ(id.shortcutDefault, id.titleDefault);
  EXPECT_EQ(id.shortcutDefaultOther, id.titleDefaultOther);
}
