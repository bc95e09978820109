/*
 * Tests the remote file page helpers. FolderEntries turns a raw listing into sorted rows for a
 * path, and FileEntryCells renders those rows. The colour, path-opening and account-list helpers
 * each map a single value, and the cases fix the orders and texts the page relies on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageforms/fileinfo_form.h"

namespace {

// Builds a listing entry. In these cases flag 1 marks a folder, and an access tick of 0 means the
// entry was never accessed.
ListingEntry L(const char* name, uint32_t flags, uint64_t size, uint32_t write, uint32_t access, uint32_t count) {
  ListingEntry e{};
  e.head.flags = flags;
  e.head.size = size;
  e.head.lastWrite = write;
  e.head.statTick = access;
  e.head.statCount = count;
  e.name = name;
  return e;
}

std::vector<std::string> Names(const std::vector<FileEntry>& rows) {
  std::vector<std::string> out;
  for (const FileEntry& e : rows) out.push_back(e.name);
  return out;
}

TEST(FileInfoForm, FoldersFirstByNameWithoutCaseAndTheParentBelowTheTop) {
  // The expected ".." row on "/x/y/" follows from this listing. Write time 300 is the largest of
  // 100, 300, 200, 50 and 50, access 9 is the largest tick, and count 9 is the sum 0+2+3+0+4.
  const std::vector<ListingEntry> listing = {L("c", 0, 10, 100, 0, 0), L("b", 1, 0, 300, 7, 2),
                                             L("A", 1, 0, 200, 9, 3), L("\xDF\x5C", 0, 1, 50, 0, 0),
                                             L("B2", 0, 1, 50, 0, 4)};
  EXPECT_EQ(Names(FolderEntries(listing, "/")), (std::vector<std::string>{"A", "b", "B2", "c", "\xDF\x5C"}));
  // Below the root, ".." comes first and every other row shifts down by one, so rows[1] is A,
  // rows[2] is b and rows[4] is c.
  const auto rows = FolderEntries(listing, "/x/y/");
  ASSERT_EQ(rows.front().name, "..");
  EXPECT_EQ(rows.front().kind, 0);
  EXPECT_EQ(rows.front().writeTime, 300u);
  EXPECT_EQ(rows.front().lastAccess, 9u);
  EXPECT_EQ(rows.front().count, 9u);
  EXPECT_EQ(FileEntryCells(rows[1])[1], "<DIR>");
  EXPECT_EQ(FileEntryCells(rows.front())[1], "<DIR>");
  EXPECT_EQ(FileEntryCells(rows[4])[1], "10 B");
  EXPECT_EQ(FileEntryCells(rows[4])[3], "");  // no access: no access time, no count
  EXPECT_EQ(FileEntryCells(rows[4])[4], "");
  EXPECT_EQ(FileEntryCells(rows[2])[4], "2");
}

TEST(FileInfoForm, ColoursAndPaths) {
  FileEntry e;
  e.flags = 0x0C;
  EXPECT_EQ(FileEntryColour(e), 0x0000FF);
  e.flags = 0x04;
  EXPECT_EQ(FileEntryColour(e), 0x808080);
  e.flags = 0;
  EXPECT_EQ(FileEntryColour(e), -1);
  // Kind 1 opens a folder by appending its name and a slash. ".." drops the last part but stays at
  // "/", and kind 2, a file, leaves the path unchanged.
  struct Case {
    const char* path;
    int kind;
    const char* name;
    const char* want;
  } cases[] = {{"/", 1, "a", "/a/"}, {"/a/", 1, "b", "/a/b/"}, {"/a/b/", 0, "..", "/a/"},
               {"/a/", 0, "..", "/"}, {"/a/", 2, "f", "/a/"}, {"/", 0, "..", "/"}};
  for (const Case& c : cases) {
    FileEntry x;
    x.kind = c.kind;
    x.name = c.name;
    EXPECT_EQ(OpenEntryPath(c.path, x), c.want) << c.path << c.name;
  }
}

TEST(FileInfoForm, AccountItemsCarryIdsAndFtpPrefixes) {
  tagUserListEx a{}, g{};
  a.id = 4;
  std::strcpy(a.account, "u");
  g.id = 9;
  g.zero = 1;
  std::strcpy(g.account, "grp");
  // The first item is the placeholder text. With prefixes on, zero set to 1 marks a group ("G:")
  // and 0 a user ("U:"); AccountIndex returns 0, the placeholder, for an unknown id.
  const auto items = AccountItems({a, g}, "----------------", 0, true);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].text, "U:u");
  EXPECT_EQ(items[2].text, "G:grp");
  EXPECT_EQ(AccountIndex(items, 9), 2);
  EXPECT_EQ(AccountIndex(items, 77), 0);
  EXPECT_EQ(AccountItems({a}, "x", -1, false)[1].text, "u");
}

}  // namespace
