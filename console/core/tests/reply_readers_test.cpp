/*
 * Tests the readers that turn a raw daemon reply, given as a view of the received bytes, into
 * records. The helpers build replies by hand: a 32-bit row count followed by row bytes, listing
 * records ended by a backslash, and a table-list reply with failure texts appended. The cases
 * check that readers go by the bytes that arrived rather than the counts inside them, and that
 * text fields and names are cut on whole GBK characters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "concore/reply_readers.h"
#include "qvplus/online.h"
#include "qvplus/trans_stats.h"

namespace {

std::string Reply(uint32_t count, size_t rowBytes, size_t headBytes = 4) {
  // Every row byte is non-zero, so no text field carries its own terminator and the reader must
  // supply one.
  std::string r(headBytes + rowBytes, '\x41');
  std::memcpy(r.data(), &count, 4);
  return r;
}

TEST(ReplyReaders, ReadOnlyWhatArrived) {
  const struct {
    const char* what;
    uint32_t count;
    size_t bytes;
    size_t rows;
  } cases[] = {{"count far above the bytes", 1000000, 2 * sizeof(tagUserList), 2},
               {"one byte short of a record", 2, 2 * sizeof(tagUserList) - 1, 1},
               {"count below the bytes", 1, 3 * sizeof(tagUserList), 1},
               {"no rows", 0, 0, 0}};
  // The row count is the smaller of the count word and the number of whole records present. For
  // example, 1000000 with two records gives 2, and two records minus one byte gives 1.
  for (const auto& c : cases) {
    const std::string r = Reply(c.count, c.bytes);
    const auto rows = ReadUserList({r.data(), r.size()});
    ASSERT_EQ(rows.size(), c.rows) << c.what;
    // account is terminated at its last byte, giving a length of sizeof - 1.
    for (const auto& row : rows) EXPECT_EQ(std::strlen(row.account), sizeof row.account - 1) << c.what;
  }
  EXPECT_TRUE(ReadUserList({}).empty());
  const std::string shortHead = "ab";
  EXPECT_TRUE(ReadUserList({shortHead.data(), shortHead.size()}).empty());
}

TEST(ReplyReaders, TextFieldsEndOnWholeGbkCharacters) {
  std::string r = Reply(1, sizeof(tagUserListEx));
  // The field's last byte is a lead byte: terminating in place would leave half a character.
  std::memset(r.data() + 4 + 5, '\xB0', 64);
  const auto rows = ReadUserListEx({r.data(), r.size()});
  ASSERT_EQ(rows.size(), 1u);
  // An even length shows that the cut kept only whole two-byte characters.
  EXPECT_EQ(std::strlen(rows[0].account) % 2, 0u);
}

TEST(ReplyReaders, OnlineHeadAndTransDays) {
  std::string r(sizeof(tagOnlineHead) + sizeof(tagOnlineInfo) + 10, '\0');
  tagOnlineHead head{1, 500, 77};
  std::memcpy(r.data(), &head, sizeof head);
  tagOnlineHead got{};
  // One full record plus 10 more bytes yields one row, and the head's changes word, 77, is copied
  // out.
  EXPECT_EQ(ReadOnlineList({r.data(), r.size()}, &got).size(), 1u);
  EXPECT_EQ(got.changes, 77u);
  std::string days(31 * sizeof(tagTransDayInfo), '\0');
  // 31 records are present but at most 30 days are returned, and one byte short of two records
  // gives 1.
  EXPECT_EQ(ReadTransDays({days.data(), days.size()}).size(), 30u);
  EXPECT_EQ(ReadTransDays({days.data(), sizeof(tagTransDayInfo) * 2 - 1}).size(), 1u);
}

std::string ListingRecord(const std::string& name, bool ended = true) {
  std::string r(sizeof(tagQVPListHead), '\0');
  // A non-zero first head byte marks an entry, while a lone zero byte is the end mark.
  r[0] = 1;
  return r + name + (ended ? "\\" : "");
}

// A 3603 reply: the count, the rows, then the failed tables' texts, cut at cutAt bytes.
std::string TableListReply(uint32_t rows, const std::vector<std::pair<uint32_t, std::string>>& failures,
                           size_t cutAt = std::string::npos) {
  std::string r(4 + rows * sizeof(tagTableInfo), '\0');
  std::memcpy(r.data(), &rows, 4);
  const uint32_t n = static_cast<uint32_t>(failures.size());
  r.append(reinterpret_cast<const char*>(&n), 4);
  for (const auto& [index, text] : failures) {
    tagTableFailure f{};
    f.index = index;
    std::snprintf(f.text, sizeof f.text, "%s", text.c_str());
    r.append(reinterpret_cast<const char*>(&f), sizeof f);
  }
  return r.substr(0, cutAt);
}

TEST(ReplyReaders, FailuresOfTheTablesBehindTheRows) {
  const std::string rowsOnly = TableListReply(2, {}).substr(0, 4 + 2 * sizeof(tagTableInfo));
  const struct {
    const char* what;
    std::string reply;
    std::vector<std::string> texts;
  } cases[] = {
      {"two of three failed", TableListReply(3, {{2, "[c]:lost"}, {0, "[a]:refused"}}),
       {"[a]:refused", "", "[c]:lost"}},
      {"an index past the rows is dropped", TableListReply(2, {{2, "[x]:y"}, {1, "[b]:z"}}), {"", "[b]:z"}},
      {"a daemon that sends only the rows", rowsOnly, {"", ""}},
      {"a text cut short is not read", TableListReply(2, {{1, "[b]:z"}}, 4 + 2 * sizeof(tagTableInfo) + 100),
       {"", ""}},
      {"rows cut short: nothing behind them", TableListReply(3, {{0, "[a]:x"}}, 4 + 2 * sizeof(tagTableInfo) + 10),
       {"", ""}},
      {"a count far above the texts", [] {
         std::string r = TableListReply(1, {{0, "[a]:x"}});
         const uint32_t many = 1000000;
         std::memcpy(r.data() + 4 + sizeof(tagTableInfo), &many, 4);
         return r;
       }(), {"[a]:x"}},
  };
  // Texts are placed by index into one slot per row actually present, left empty where a table did
  // not fail. Indexes past the rows, records cut short and a failure count above the records
  // present only drop what cannot be read.
  for (const auto& c : cases) EXPECT_EQ(ReadDbcTableFailures({c.reply.data(), c.reply.size()}), c.texts) << c.what;
  EXPECT_TRUE(ReadDbcTableFailures({}).empty());
}

TEST(ReplyReaders, ListingNamesEndAtTheirSeparator) {
  const struct {
    const char* what;
    std::string reply;
    std::vector<std::string> names;
  } cases[] = {
      {"two entries and the end mark", ListingRecord("a") + ListingRecord("bc") + std::string(1, '\0'), {"a", "bc"}},
      {"a GBK name whose trail byte is 0x5C", ListingRecord("\xB1\x5C\xCE\xC4") + std::string(1, '\0'),
       {"\xB1\x5C\xCE\xC4"}},
      {"a name without its separator", ListingRecord("a") + ListingRecord("zz", false), {"a"}},
      {"a record one byte short of its head", ListingRecord("a") + std::string(sizeof(tagQVPListHead) - 1, 'x'),
       {"a"}},
      {"the refusal form", std::string(1, '\0'), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& e : ReadListing({c.reply.data(), c.reply.size()})) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

}  // namespace
