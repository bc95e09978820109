/*
 * Tests the user list pages: the cells of each of the seven list kinds against their column
 * layouts, and UserListCache's rebuild decision. It also checks which kinds carry a password and
 * the wording of the delete question.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageforms/usercfg_form.h"

namespace {

const std::string kModes[4] = {"m1", "m2", "m3", "m4"};

// Builds a user row whose counts all differ, so a cell that shows the wrong field cannot match.
tagUserList Row(uint32_t id) {
  tagUserList r{};
  r.id = id;
  r.expiry = 20261231;
  r.todayLogons = 2;
  r.todayUploadBytes = 20480;
  r.todayDownloadBytes = 5;
  r.todayUploadCount = 1234567;
  r.todayDownloadCount = 3;
  std::strcpy(r.account, "bob");
  std::strcpy(r.user, "Bob B");
  std::strcpy(r.kindText, "kt");
  std::strcpy(r.memo, "memo");
  return r;
}

TEST(UserCfgForm, EachKindShowsItsColumns) {
  tagUserList r = Row(12);
  const std::string never = "-------- --:--:--";
  // Kind 4 shows the endpoint and mode texts that its type word selects. Kind 5 adds both counts,
  // 1,234,567 + 3 = 1,234,570, and both byte totals.
  struct Case {
    int kind;
    uint32_t type;
    std::vector<std::string> cells;
  } cases[] = {
      {1, 0, {"12", "bob", "Bob B", never, never, "2026-12-31", "2", "1,234,567", "3", "20 K", "5 B"}},
      {2, 0, {"12", "bob", "Bob B", never, never, "2", "1,234,567", "3", "20 K", "5 B"}},
      {3, 9, {"12", "UPLOAD", "bob", "Bob B", never, never, "2026-12-31", "2", "1,234,567", "3", "20 K", "5 B"}},
      {4, 7 | 9 << 16, {"12", "bob", "FTP", "m4", "kt", "Bob B", never, never, "memo"}},
      {4, 1 | 2 << 16, {"12", "bob", "FILE", "m3", "kt", "Bob B", never, never, "memo"}},
      {5, 0, {"12", "DOWNLOAD", "bob", "kt", "2026-12-31", "2", "1,234,570", "20 K", never, never}},
      {6, 1, {"12", "bob", "UPLOAD", "Bob B", "kt", "memo", never, never}},
  };
  for (const Case& c : cases) {
    r.type = c.type;
    EXPECT_EQ(UserRowCells(c.kind, r, kModes), c.cells) << c.kind;
    EXPECT_EQ(UserListColumns(c.kind).size(), c.cells.size());
  }
  r.expiry = 0;
  // Kind 0 reads kindText as six 32-bit words and shows the low 16 bits of each in hex, so 0x1FFFF
  // and 0xFFFFFFFF both read FFFF. An expiry of 0 shows as dashes.
  const uint32_t words[6] = {0x1FFFF, 0xABCD, 0, 1, 0x10, 0xFFFFFFFF};
  std::memcpy(r.kindText, words, sizeof words);
  EXPECT_EQ(UserRowCells(0, r, kModes),
            (std::vector<std::string>{"12", "bob", "Bob B", never, never, "--------", "FFFF", "ABCD", "0", "1", "10",
                                      "FFFF"}));
  EXPECT_EQ(UserRowImage(r), 0);
  r.disabled = 3;
  EXPECT_EQ(UserRowImage(r), 1);
}

TEST(UserCfgForm, CacheRebuildsOnlyOnAChange) {
  UserListCache cache;
  std::vector<tagUserList> reply = {Row(1), Row(2)};
  // Update returns true only when the list must be rebuilt. An empty reply on an empty list, or an
  // equal reply for the same row count, returns false.
  EXPECT_FALSE(cache.Update({}, 0));                  // empty on empty
  EXPECT_TRUE(cache.Update(reply, 0));
  EXPECT_FALSE(cache.Update(reply, 2));               // equal: list untouched
  reply[1].memo[100] = 1;                             // one byte the list does not even show
  EXPECT_TRUE(cache.Update(reply, 2));
  EXPECT_FALSE(cache.Update(reply, 2));
  // A shown row count that differs from the reply forces a rebuild even when the records are
  // equal.
  EXPECT_TRUE(cache.Update(reply, 1));                // the list lost a row
  EXPECT_TRUE(cache.Update({}, 2));                   // empty reply on a filled list
  EXPECT_TRUE(cache.Rows().empty());
  std::vector<tagUserList> many(1100, Row(5));
  // Replies longer than 1024 rows are cut to 1024, and a list of 1024 rows then matches.
  EXPECT_TRUE(cache.Update(many, 0));
  EXPECT_EQ(cache.Rows().size(), 1024u);
  EXPECT_FALSE(cache.Update(many, 1024));
}

TEST(UserCfgForm, PasswordAndQuestion) {
  // Kinds 2, 4 and 6 have no password.
  for (int kind = 0; kind < kUserKinds; ++kind)
    EXPECT_EQ(UserKindHasPassword(kind), kind != 2 && kind != 4 && kind != 6) << kind;
  EXPECT_EQ(UserDeleteQuestion("Delete", Row(1)), "Delete bob[ Bob B ]?");
  EXPECT_STREQ(UserListPrefix(6), "dbclist");
}

}  // namespace
