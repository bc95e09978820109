/*
 * Tests how the rights pages map a rights word to its boxes and back. With five-box groups,
 * checking every box stores 0xFFFFFFFF. The daemon and per-domain pages have their own bit
 * layouts. The FTP access page combines a word with a zero-terminated list of per-domain entries
 * and the rows of the domains the viewer can see.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ftpforms/ftp_access_form.h"
#include "ftpforms/rights_group_form.h"

namespace {

// Copies the box states out for comparison.
std::vector<bool> Checked(const RightsGroupForm& g) { return g.checked; }

// FromRecord takes one word per group. Only group 0's word varies here, and group 1's 0x02 must
// come back unchanged. 0x1F checks all five boxes, so it is stored as 0xFFFFFFFF.
TEST(RightsForms, WordsShowAndStore) {
  const struct {
    uint32_t word;
    std::vector<bool> boxes;
    bool all;
    uint32_t stored;
  } cases[] = {
      {0xFFFFFFFF, {true, true, true, true, true}, true, 0xFFFFFFFF},
      {0x05, {true, false, true, false, false}, false, 0x05},
      {0x1F, {true, true, true, true, true}, true, 0xFFFFFFFF},
      {0, {false, false, false, false, false}, false, 0},
  };
  for (const auto& c : cases) {
    CPGRTFileForm f;
    f.FromRecord(c.word, 0x02);
    EXPECT_EQ(Checked(f.groups[0]), c.boxes) << c.word;
    EXPECT_EQ(f.groups[0].all, c.all) << c.word;
    uint32_t w1, w2;
    f.ToRecord(&w1, &w2);
    EXPECT_EQ(w1, c.stored) << c.word;
    EXPECT_EQ(w2, 0x02u);
  }
}

TEST(RightsForms, BoxesOneByOneCheckAllAndOneClearedUnchecksIt) {
  CPGRTdbForm f;
  // Group 1 starts from 0, and only checking the last of its five boxes sets all.
  f.FromRecord(0x05, 0);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(f.groups[1].all) << i;
    f.groups[1].ClickBox(i, true);
  }
  EXPECT_TRUE(f.groups[1].all);
  uint32_t w1, w2;
  f.ToRecord(&w1, &w2);
  EXPECT_EQ(w1, 0x05u);
  EXPECT_EQ(w2, 0xFFFFFFFFu);
  f.groups[1].ClickBox(2, false);
  EXPECT_FALSE(f.groups[1].all);
  f.ToRecord(&w1, &w2);
  // Clearing box 2 removes 0x04 from the five-box value 0x1F: 0x1F & ~0x04 = 0x1B.
  EXPECT_EQ(w2, 0x1Bu);
  f.groups[1].ClickAll(true);
  EXPECT_EQ(Checked(f.groups[1]), std::vector<bool>(5, true));
  f.groups[1].ClickAll(false);
  f.ToRecord(&w1, &w2);
  EXPECT_EQ(w2, 0u);
}

TEST(RightsForms, DaemonAndDomainPagesUseTheirBits) {
  CPGQorUserAccessForm daemon;
  // 0x04 and 0x10 check boxes 1 and 3 of four. Checking box 0 adds 0x01, giving 0x15.
  daemon.FromRecord(0x04 | 0x10);
  EXPECT_EQ(Checked(daemon.group), (std::vector<bool>{false, true, false, true}));
  daemon.group.ClickBox(0, true);
  EXPECT_EQ(daemon.ToRecord(), 0x15u);
  CDlgFtpDomainAccessForm domain;
  // 0x08 checks box 3 alone; checking all five stores 0xFFFFFFFF.
  domain.FromRecord(0x08);
  EXPECT_EQ(Checked(domain.group), (std::vector<bool>{false, false, false, true, false}));
  for (size_t i = 0; i < 5; ++i) domain.group.ClickBox(i, true);
  EXPECT_TRUE(domain.group.all);
  EXPECT_EQ(domain.ToRecord(), 0xFFFFFFFFu);
}

tagFtpDomain Domain(uint32_t id, const char* name) {
  tagFtpDomain d{};
  d.id = id;
  std::strcpy(d.name, name);
  d.port = 2100;
  d.bindAddress = 0x7F000001;
  return d;
}

// With all domains set, the list is emptied. A checked row keeps its existing entry or gets
// 0xFFFFFFFF, and an unchecked row loses its entry. Entries for domains not shown follow the rows'
// entries. Without bit 0x01, bits 0x04, 0x08 and 0x10 are dropped, so 0x1E becomes 0x02.
TEST(FtpAccessForm, SaveCases) {
  struct Entry {
    uint32_t id, rights;
  };
  const struct {
    const char* what;
    uint32_t word;
    std::vector<Entry> entries;
    bool allDomains;
    std::vector<bool> checks;  // rows 1 and 2
    uint32_t wantWord;
    std::vector<Entry> want;
  } cases[] = {
      {"all domains and every box", 0x1F, {{1, 3}}, true, {true, false}, 0xFFFFFFFF, {}},
      {"access specified", 0x01 | 0x08, {{1, 3}}, false, {true, true}, 0x09, {{1, 3}, {2, 0xFFFFFFFF}}},
      {"FFFFFFFF stays every right", 0xFFFFFFFF, {}, true, {false, false}, 0xFFFFFFFF, {}},
      {"an unlisted domain's entry survives", 0x01, {{9, 0x05}, {2, 0x02}}, false, {true, false}, 0x01,
       {{1, 0xFFFFFFFF}, {9, 0x05}}},
      {"new, modify, delete need domain control", 0x1C | 0x02, {}, false, {false, false}, 0x02, {}},
  };
  // Each case builds the list from its entries and loads shop and web as the two rows. It sets the
  // all-domains flag and the row checks, then compares the stored word and list.
  for (const auto& c : cases) {
    tagSysDomainRight list[QVD_MAX_DOMAINS] = {};
    for (size_t i = 0; i < c.entries.size(); ++i) list[i] = {c.entries[i].id, c.entries[i].rights};
    CRTFTPAccessForm f;
    f.FromRecord(c.word, list);
    f.SetDomains({Domain(1, "shop"), Domain(2, "web")});
    ASSERT_EQ(f.rows.size(), 2u);
    f.allDomains = c.allDomains;
    for (size_t r = 0; r < 2; ++r) f.rows[r].checked = c.checks[r];
    uint32_t word = 0;
    f.ToRecord(&word, list);
    EXPECT_EQ(word, c.wantWord) << c.what;
    size_t n = 0;
    while (n < QVD_MAX_DOMAINS && list[n].domainId) ++n;
    ASSERT_EQ(n, c.want.size()) << c.what;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(+list[i].domainId, c.want[i].id) << c.what;
      EXPECT_EQ(+list[i].rights, c.want[i].rights) << c.what;
    }
  }
}

// The row texts are id, name, dotted bind, port, and the rights in upper-case hex. A domain
// without an entry is unchecked and shows FFFFFFFF.
TEST(FtpAccessForm, RowsShowTheUsersEntries) {
  tagSysDomainRight list[QVD_MAX_DOMAINS] = {{2, 0x1A}};
  CRTFTPAccessForm f;
  f.FromRecord(0x01, list);
  EXPECT_TRUE(f.SubBoxesEnabled());
  f.SetDomains({Domain(1, "shop"), Domain(2, "web")});
  EXPECT_EQ(f.rows[0].texts, (std::vector<std::string>{"1", "shop", "127.0.0.1", "2100", "FFFFFFFF"}));
  EXPECT_FALSE(f.rows[0].checked);
  EXPECT_TRUE(f.rows[1].checked);
  EXPECT_EQ(f.rows[1].texts[4], "1A");
  EXPECT_EQ(f.RowAccess(1), 0x1Au);
  f.SetRowAccess(1, 0xFFFFFFFF);
  EXPECT_EQ(f.rows[1].texts[4], "FFFFFFFF");
  // The sub boxes are enabled only while box 0 is checked.
  f.boxes[0] = false;
  EXPECT_FALSE(f.SubBoxesEnabled());
  // Text that is not hex reads as 0.
  EXPECT_EQ(ParseHexWord("zz"), 0u);
}

}  // namespace
