/*
 * Tests the FTP folder forms: which permission bits survive a save on the home page and in the
 * mapping dialog, and the mask list's row texts and its add, move and delete rules. It also covers
 * folder normalising and browsed names, the dialog's refusals, the home page's write-back, the
 * mapped-folder list with inherited rows, and the group chooser's matching and order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ftpforms/ftp_dir_forms.h"

namespace {

// keepOthers true keeps bits outside the fifteen boxes; false drops them, so a stored 0xFFFFFFFF
// becomes 0x7FFF, the OR of all the box bits.
TEST(FtpDirForms, PermissionBitsKeptOnTheHomePageClearedInTheDialog) {
  const struct {
    uint32_t stored;
    bool keep;
    uint32_t want;
  } cases[] = {
      // read, list and sub-folders, with bits 0x8000 and 0x10000 outside the boxes
      {QV_MAP_READ | QV_MAP_LIST | QV_MAP_SUBFOLDERS | 0x18000, true,
       QV_MAP_READ | QV_MAP_LIST | QV_MAP_SUBFOLDERS | 0x18000},
      {QV_MAP_READ | QV_MAP_LIST | QV_MAP_SUBFOLDERS | 0x18000, false, QV_MAP_READ | QV_MAP_LIST | QV_MAP_SUBFOLDERS},
      {0xFFFFFFFF, false, 0x7FFF},
      {0xFFFFFFFF, true, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    MapPermissionForm f;
    f.FromRecord(c.stored);
    EXPECT_EQ(f.ToRecord(c.stored, c.keep), c.want) << std::hex << c.stored << c.keep;
  }
  // A bit outside the boxes in the old word (0x8000) stays, while a checked box adds its own bit.
  MapPermissionForm f;
  f.FromRecord(0);
  f.checked[1] = true;  // 1097 write
  EXPECT_EQ(f.ToRecord(0x8000, true), 0x8000u | QV_MAP_WRITE);
  // A box with a zero bit could never change the word.
  for (const auto& box : MapPermissionForm::kBoxes) EXPECT_NE(box.bit, 0u);
}

// Dates are left zero, which the rows show as "*" in the date column.
tagFileMask Mask(const char* pattern, uint32_t flags, uint32_t size1 = 0, uint32_t size2 = 0) {
  tagFileMask m{};
  std::strcpy(m.pattern, pattern);
  m.flags = flags;
  m.size1 = size1;
  m.size2 = size2;
  return m;
}

TEST(FtpDirForms, MaskListRowsAndEdits) {
  const std::string dirs[3] = {"both", "not written", "not read"};
  tagFileMask record[8] = {};
  FtpMaskListForm f;
  // An all-zero record loads as the single catch-all mask.
  f.FromRecord(record);
  ASSERT_EQ(f.masks.size(), 1u);
  EXPECT_STREQ(f.masks[0].pattern, "*");
  EXPECT_EQ(f.masks[0].date1, 19000101u);
  EXPECT_EQ(f.masks[0].date2, 99991231u);
  // Direction cell: directions[1] for not-written alone, directions[2] whenever not-read is set,
  // else directions[0]. The size cell follows the min, max or range flag and is empty without one.
  const struct {
    tagFileMask mask;
    std::vector<std::string> cells;
    bool excludes;
  } cases[] = {
      {Mask("*.tmp", QV_MASK_EXCLUDE), {"*.tmp", "both", "", "*"}, true},
      {Mask("a", QV_MASK_NOT_WRITE | QV_MASK_SIZE_MIN, 10), {"a", "not written", ">= 10", "*"}, false},
      {Mask("b", QV_MASK_NOT_READ | QV_MASK_NOT_WRITE | QV_MASK_SIZE_MAX, 7), {"b", "not read", "<= 7", "*"}, false},
      {Mask("c", QV_MASK_SIZE_RANGE, 1, 9), {"c", "both", "[ 1 , 9 ]", "*"}, false},
  };
  for (const auto& c : cases) {
    f.masks = {c.mask};
    EXPECT_EQ(f.RowTexts(0, dirs), c.cells) << c.mask.pattern;
    EXPECT_EQ(f.RowExcludes(0), c.excludes) << c.mask.pattern;
  }
  f.masks.clear();
  // New puts each mask first, so after "1" to "8" the list runs "8" down to "1" and a ninth is
  // refused.
  for (char c = '1'; c <= '8'; ++c) EXPECT_TRUE(f.New(Mask(std::string(1, c).c_str(), 0)));
  EXPECT_FALSE(f.New(Mask("9", 0)));  // the ninth
  EXPECT_STREQ(f.masks[0].pattern, "8");  // new masks go first
  // Up at the top and Down at the bottom leave the mask where it is and return its index.
  EXPECT_EQ(f.Up(0), 0u);
  EXPECT_EQ(f.Down(0), 1u);
  EXPECT_STREQ(f.masks[1].pattern, "8");
  EXPECT_EQ(f.Up(1), 0u);
  EXPECT_EQ(f.Down(7), 7u);
  // Deleting "8" leaves seven masks, so the record's eighth slot comes back empty.
  f.Delete(0);
  f.ToRecord(record);
  EXPECT_STREQ(record[0].pattern, "7");
  EXPECT_EQ(+record[7].pattern[0], 0);
}

// Backslashes become '/', doubled separators collapse and a trailing one is dropped, except for
// "/" itself; "C:/" stores as "C:" and suggests the name "C".
TEST(FtpDirForms, FolderNormalisingAndBrowsedNames) {
  const struct {
    const char *folder, *stored, *name;
  } cases[] = {
      {"D:\\data\\\\pub\\", "D:/data/pub", "pub"},
      {"/srv//ftp/", "/srv/ftp", "ftp"},
      {"/", "/", ""},
      {"C:/", "C:", "C"},
      {"C:", "C:", "C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeMapFolder(c.folder), c.stored) << c.folder;
    EXPECT_EQ(FolderItemName(c.folder), c.name) << c.folder;
  }
}

// Each refusal returns the control to focus and leaves the record as it was. The accepted case
// checks that a loaded 0xFFFFFFFF saves as 0x7FFF, that the folder is normalised, and that the
// single mask ends the list.
TEST(FtpDirForms, DirDialogRefusesAndClearsTheMapping) {
  const struct {
    const char *name, *folder;
    int focus;
  } cases[] = {
      {"", "/srv", kFtpDirName},  {"..", "/srv", kFtpDirName}, {"a/b", "/srv", kFtpDirName},
      {"a:b", "/srv", kFtpDirName}, {"pub", "", kFtpDirFolder}, {"pub", "/srv/", kFtpDirOk},
  };
  for (const auto& c : cases) {
    tagMapedPath m{};
    m.access = 0xFFFFFFFF;
    std::strcpy(m.name, "old");
    CDlgFtpDirForm f;
    f.FromRecord(m);
    f.name = c.name;
    f.folder = c.folder;
    f.quota = 5;
    f.masks.masks = {Mask("*.tmp", QV_MASK_EXCLUDE)};
    EXPECT_EQ(f.ToRecord(&m), c.focus) << c.name << "|" << c.folder;
    if (c.focus != kFtpDirOk) {
      EXPECT_STREQ(m.name, "old");
      continue;
    }
    EXPECT_EQ(+m.access, 0x7FFFu);  // the bits outside the boxes cleared
    EXPECT_STREQ(m.path, "/srv");
    EXPECT_EQ(+m.quotaMB, 5u);
    EXPECT_STREQ(m.masks[0].pattern, "*.tmp");
    EXPECT_EQ(+m.masks[1].pattern[0], 0);
  }
  // The first browse fills the empty name from the folder's last part; a second browse changes
  // only the folder, as the name is no longer empty.
  CDlgFtpDirForm f;
  f.TakeBrowsed("/srv/ftp/incoming/");
  EXPECT_EQ(f.name, "incoming");
  f.TakeBrowsed("/srv/other");
  EXPECT_EQ(f.name, "incoming");
  EXPECT_EQ(f.folder, "/srv/other");
}

// The 0x18000 bits outside the boxes survive the home page's save, and the catch-all mask the
// empty record loaded as is written back.
TEST(FtpDirForms, HomePageWritesBackKeepingOtherBits) {
  tagMapedPath home{};
  home.access = 0x18000 | QV_MAP_WRITE;
  CPGFtpcfgHomepathForm f;
  f.FromRecord(home);
  EXPECT_STREQ(f.masks.masks[0].pattern, "*");
  f.folder = "/tmp//home/";
  f.quota = 3;
  for (bool& b : f.bits.checked) b = false;
  f.bits.checked[0] = true;  // read
  f.ToRecord(&home);
  EXPECT_EQ(+home.access, 0x18000u | QV_MAP_READ);
  EXPECT_STREQ(home.path, "/tmp/home");
  EXPECT_EQ(+home.quotaMB, 3u);
  EXPECT_STREQ(home.masks[0].pattern, "*");  // the catch-all is saved
}

tagMapedPath Mapping(const char* name, const char* path, uint32_t quota = 0) {
  tagMapedPath m{};
  std::strcpy(m.name, name);
  std::strcpy(m.path, path);
  m.quotaMB = quota;
  return m;
}

// Own rows carry index + 1 as data, inherited rows the negative of that. An inherited name splits
// into group and name, and in row 2 the 0x5C trail bytes inside GBK characters are not taken as
// separators. Only own rows can be modified, and an empty slot cannot.
TEST(FtpDirForms, DirListRowsInheritedRowsAndSave) {
  tagMapedPath record[64] = {};
  record[0] = Mapping("pub", "/srv/pub", 7);
  record[1] = Mapping("\\staff\\docs", "/srv/docs");
  record[2] = Mapping("\\\xDF\x5C\\\xDF\x5C", "/srv/yun");
  record[3] = Mapping("own", "/srv/own");
  CPGFtpDircfgForm f;
  f.FromRecord(record);
  const auto rows = f.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "pub");
  EXPECT_EQ(rows[0].quota, "7");
  EXPECT_EQ(rows[0].data, 1);
  EXPECT_EQ(rows[1].name, "docs");
  EXPECT_EQ(rows[1].group, "staff");
  EXPECT_EQ(rows[1].data, -2);
  EXPECT_EQ(rows[2].name, "\xDF\x5C");
  EXPECT_EQ(rows[2].group, "\xDF\x5C");
  EXPECT_TRUE(f.CanModify(0));
  EXPECT_FALSE(f.CanModify(1));
  EXPECT_FALSE(f.CanModify(4));
  EXPECT_EQ(f.DeleteQuestion(0, "Delete?"), "Delete? pub[/srv/pub]?");
  // Add takes the first empty slot, index 4, and Delete closes the gap, so every later row moves
  // up one.
  EXPECT_TRUE(f.Add(Mapping("new", "/srv/new")));
  EXPECT_EQ(f.Count(), 5);
  EXPECT_EQ(CPGFtpDircfgForm::NewMapping().access, 0xFFFFFFFFu);
  f.Delete(0);
  EXPECT_STREQ(f.maps[0].name, "\\staff\\docs");
  // Saving drops the inherited rows, closes up the own ones and zeroes the rest.
  f.ToRecord(record);
  EXPECT_STREQ(record[0].name, "own");
  EXPECT_STREQ(record[1].name, "new");
  EXPECT_EQ(+record[2].name[0], 0);
  EXPECT_EQ(+record[3].name[0], 0);
  // Sixty-four filled slots leave no empty one, so Add fails.
  CPGFtpDircfgForm full;
  for (int i = 0; i < 64; ++i) full.maps[i] = Mapping("m", "/m");
  EXPECT_FALSE(full.Add(Mapping("x", "/x")));  // the 65th
}

tagUserList Group(uint32_t id, const char* name, const char* display) {
  tagUserList g{};
  g.id = id;
  std::strcpy(g.account, name);
  std::strcpy(g.user, display);
  return g;
}

// Names in the text match account names without regard to case. ToText joins the checked rows'
// account names in list order, not the text's order, with the account's own spelling.
TEST(FtpDirForms, GroupChooserChecksWithoutCaseAndJoinsInListOrder) {
  CDlgFtpGroupForm f;
  f.FromReply({Group(4, "b", "B team"), Group(2, "A", "A team"), Group(7, "c", "")}, "a,B");
  ASSERT_EQ(f.rows.size(), 3u);
  EXPECT_TRUE(f.rows[0].checked);
  EXPECT_TRUE(f.rows[1].checked);
  EXPECT_FALSE(f.rows[2].checked);
  EXPECT_EQ(f.rows[0].groupName, "B team");
  EXPECT_EQ(f.ToText(), "b,A");
  f.rows[0].checked = false;
  EXPECT_EQ(f.ToText(), "A");
}

}  // namespace
