/*
 * Checks how ReadAccountTables turns a reply into rows. Reply builds an 8-byte head of result and
 * count words, then whole tagAccountTableRow records, then trims bytes from the end. Each case
 * names the rows and result word that must come out; the reader keeps the smallest of the count,
 * the complete rows and kMaxAccountTables.
 */
#include "acctforms/account_tables_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Reply(uint32_t result, uint32_t count, size_t rows, size_t cut = 0, bool unterminated = false) {
  std::string r(8, '\0');
  std::memcpy(&r[0], &result, 4);
  std::memcpy(&r[4], &count, 4);
  for (size_t i = 0; i < rows; ++i) {
    tagAccountTableRow row{};
    if (unterminated)
      std::memset(row.name, 't', sizeof row.name);
    else
      std::snprintf(row.name, sizeof row.name, "t%zu", i);
    row.kind = static_cast<uint8_t>(i % 2);
    row.lastAccess = static_cast<uint32_t>(100 + i);
    r.append(reinterpret_cast<const char*>(&row), sizeof row);
  }
  // cut removes bytes from the end, so Reply(0, 3, 3, 1) leaves the third row one byte short and
  // only two rows whole.
  r.resize(r.size() - cut);
  return r;
}

TEST(AccountTablesReader, OnlyWhatArrived) {
  struct Case {
    const char* what;
    std::string reply;
    uint32_t result;
    size_t rows;
  } cases[] = {
      {"whole", Reply(0, 3, 3), 0, 3},
      {"count far above the bytes", Reply(0, 0x7FFFFFFF, 2), 0, 2},
      {"row cut short", Reply(0, 3, 3, 1), 0, 2},
      {"count below the rows", Reply(0, 1, 3), 0, 1},
      {"failure word", Reply(401, 0, 0), 401, 0},
      {"head alone cut", std::string(6, '\0'), 0, 0},
      {"more than the cap", Reply(0, 3000, 2100), 0, acctforms::kMaxAccountTables},
  };
  for (const Case& c : cases) {
    // Seeded with 7 so every case shows the reader overwrote it.
    uint32_t result = 7;
    auto rows = acctforms::ReadAccountTables({c.reply.data(), c.reply.size()}, &result);
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    for (size_t i = 0; i < rows.size() && i < 3; ++i) {
      EXPECT_EQ(std::string(rows[i].name), "t" + std::to_string(i)) << c.what;
      EXPECT_EQ(uint32_t{rows[i].lastAccess}, 100 + i) << c.what;
      EXPECT_EQ(rows[i].kind, i % 2) << c.what;
    }
  }
  uint32_t result = 0;
  // Two bytes cannot hold the result word, and the reader then reports UINT32_MAX; the six-byte
  // case still yields its zero result word.
  EXPECT_TRUE(acctforms::ReadAccountTables({"ab", 2}, &result).empty());
  EXPECT_EQ(result, UINT32_MAX);
}

TEST(AccountTablesReader, NameWithoutItsZeroEndsInsideTheField) {
  const std::string reply = Reply(0, 1, 1, 0, true);
  uint32_t result;
  auto rows = acctforms::ReadAccountTables({reply.data(), reply.size()}, &result);
  ASSERT_EQ(rows.size(), 1u);
  // Every name byte is 't' with no terminator, yet the copied name ends at 63 characters.
  EXPECT_EQ(std::strlen(rows[0].name), 63u);
}

}  // namespace
