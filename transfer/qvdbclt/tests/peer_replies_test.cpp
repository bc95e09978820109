// Every count and length in a peer's reply is checked against what arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qvdbclt/peer_replies.h"

namespace {

class Bytes {
 public:
  template <class T>
  Bytes& Put(T v) {
    s_.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& Name(const std::string& n, size_t width = 64) {
    std::string f(width, '\0');
    std::memcpy(f.data(), n.data(), std::min(n.size(), width));
    s_ += f;
    return *this;
  }
  Bytes& Zero(size_t n) {
    s_.append(n, '\0');
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

TEST(PeerReplies, TableNamesEndAtEmptyNameOrReplyAndAreCut) {
  Bytes b;
  b.Put<uint8_t>(1).Name("alpha").Name(std::string(64, 'x')).Name("").Name("after");
  uint8_t flag = 0;
  std::vector<std::string> names;
  ASSERT_TRUE(QVDBParseTableNames(b.str().data(), b.str().size(), &flag, &names));
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "alpha");
  EXPECT_EQ(names[1], std::string(63, 'x'));
  // A name cut short by the end of the reply is not taken.
  Bytes partial;
  partial.Put<uint8_t>(0).Name("one").Zero(10);
  std::string p = partial.str();
  p[65] = 'z';
  ASSERT_TRUE(QVDBParseTableNames(p.data(), p.size(), &flag, &names));
  EXPECT_EQ(names.size(), 1u);
  EXPECT_FALSE(QVDBParseTableNames(p.data(), 0, &flag, &names));
}

TEST(PeerReplies, StructReplyCountsAndNames) {
  auto reply = [](uint32_t columns, uint32_t indexes, size_t cut) {
    auto check = std::make_unique<tagTableCheck>();
    std::memset(check.get(), 'A', sizeof *check);  // no terminator anywhere
    check->columnCount = columns;
    check->indexCount = indexes;
    Bytes b;
    b.Put<uint32_t>(0).Put(*check).Name("region=1", 200).Put<uint8_t>(1);
    std::string s = b.str();
    s.resize(s.size() - cut);
    return s;
  };
  struct Case {
    const char* name;
    uint32_t columns, indexes;
    size_t cut;
    bool ok;
  } cases[] = {
      {"whole", 3, 1, 0, true},
      {"2048 columns, 8 indexes", 2048, 8, 0, true},
      {"2049 columns", 2049, 0, 0, false},
      {"9 indexes", 1, 9, 0, false},
      {"one byte short", 3, 1, 1, false},
  };
  for (const Case& c : cases) {
    auto out = std::make_unique<DBStructReply>();
    std::string s = reply(c.columns, c.indexes, c.cut);
    EXPECT_EQ(QVDBParseStructReply(s.data(), s.size(), out.get()), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(std::strlen(out->check.stampColumn), 63u);
    EXPECT_EQ(std::strlen(out->check.columns[2047].name), 63u);
    EXPECT_EQ(std::strlen(out->check.indexes[7].columns[7]), 63u);
    EXPECT_STREQ(out->condition, "region=1");
    EXPECT_EQ(out->deleteNullStamps, 1);
  }
  // A refusal carries only its result.
  Bytes refused;
  refused.Put<uint32_t>(107);
  auto out = std::make_unique<DBStructReply>();
  ASSERT_TRUE(QVDBParseStructReply(refused.str().data(), 4, out.get()));
  EXPECT_EQ(out->result, 107u);
}

TEST(PeerReplies, StampListIsDeltaDecodedAndBounded) {
  Bytes b;
  b.Put<uint32_t>(0).Put<uint32_t>(3).Put<int64_t>(100).Put<uint32_t>(2).Put<int64_t>(0).Put<uint32_t>(0).Put<int64_t>(9).Put<uint32_t>(1);
  uint32_t result = 1;
  std::vector<DBStampCount> list;
  ASSERT_TRUE(QVDBParseStampList(b.str().data(), b.str().size(), &result, &list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].stamp, 100);
  EXPECT_EQ(list[0].further, 2u);
  EXPECT_EQ(list[1].stamp, 101);
  EXPECT_EQ(list[2].stamp, 111);
  EXPECT_FALSE(QVDBParseStampList(b.str().data(), b.str().size() - 1, &result, &list));
  Bytes huge;
  huge.Put<uint32_t>(0).Put<uint32_t>(0xFFFFFFFFu).Zero(24);
  EXPECT_FALSE(QVDBParseStampList(huge.str().data(), huge.str().size(), &result, &list));
}

TEST(PeerReplies, StampRangesAtMost256) {
  auto reply = [](uint32_t n) {
    Bytes b;
    b.Put<uint32_t>(0).Put<uint32_t>(n);
    for (int i = 0; i < 256; ++i) b.Put<int64_t>(i * 10);
    for (int i = 0; i < 256; ++i) b.Put<int64_t>(i * 10 + 5);
    return b.str();
  };
  uint32_t result = 0;
  std::vector<DBStampRange> ranges;
  std::string ok = reply(256);
  ASSERT_TRUE(QVDBParseStampRanges(ok.data(), ok.size(), &result, &ranges));
  ASSERT_EQ(ranges.size(), 256u);
  EXPECT_EQ(ranges[255].from, 2550);
  EXPECT_EQ(ranges[255].to, 2555);
  std::string over = reply(257);
  EXPECT_FALSE(QVDBParseStampRanges(over.data(), over.size(), &result, &ranges));
  EXPECT_FALSE(QVDBParseStampRanges(ok.data(), ok.size() - 8, &result, &ranges));
}

TEST(PeerReplies, RecordHeadStreamWithinReply) {
  auto reply = [](uint32_t streamLength, size_t body) {
    Bytes b;
    b.Put<uint32_t>(0).Put<uint32_t>(streamLength).Zero(72).Zero(body);
    return b.str();
  };
  struct Case {
    uint32_t stream;
    size_t body;
    bool ok;
  } cases[] = {{100, 101, true}, {100, 150, true}, {100, 100, false}, {0xFFFFFFFFu, 10, false}};
  for (const Case& c : cases) {
    std::string s = reply(c.stream, c.body);
    uint32_t result = 0, length = 0;
    EXPECT_EQ(QVDBParseRecordHead(s.data(), s.size(), &result, &length), c.ok) << c.stream << " in " << c.body;
  }
  uint32_t result = 0, length = 0;
  EXPECT_FALSE(QVDBParseRecordHead("\0\0\0\0\x05\0\0\0", 8, &result, &length));
}

TEST(PeerReplies, CachePieceLengthWithinReplyAndCapped) {
  auto piece = [](uint32_t length, uint32_t last, size_t data) {
    Bytes b;
    b.Put<uint32_t>(0).Put<uint32_t>(length).Put<uint32_t>(last).Zero(data);
    return b.str();
  };
  struct Case {
    uint32_t length;
    size_t data;
    bool ok;
  } cases[] = {{10, 10, true}, {11, 10, false}, {30000, 30000, true}, {30001, 30001, false}};
  for (const Case& c : cases) {
    std::string s = piece(c.length, 1, c.data);
    DBCachePiece out;
    EXPECT_EQ(QVDBParseCachePiece(s.data(), s.size(), &out), c.ok) << c.length;
  }
}

}  // namespace

// A 3542 reply in both forms: the older {result, stored} with the peer's words
// behind it, and the counts and list of refused rows from a peer that read the
// client's bit. The longer form is taken only where it agrees with the batch.
TEST(PeerReplies, InsertReplyInBothForms) {
  auto words = [](const char* text) {
    std::string w(kQVDBFailureText, '\0');
    std::memcpy(w.data(), text, std::strlen(text));
    return w;
  };
  auto listed = [](uint32_t result, uint32_t stored, uint32_t refused, std::vector<uint32_t> at) {
    Bytes b;
    b.Put(result).Put(stored).Put(refused).Put(static_cast<uint32_t>(at.size()));
    for (uint32_t p : at) b.Put(p);
    return b.str();
  };
  auto plain = [](uint32_t result, uint32_t stored) { return Bytes().Put(result).Put(stored).str(); };
  const std::string lie = "3 rows lie outside the rows this account may write: nothing of the batch is stored";
  struct Case {
    const char* what;
    std::string reply;
    uint64_t sent;
    bool ok, listed;
    uint32_t result, stored, refused;
    std::vector<uint32_t> positions;
    std::string words;
  } cases[] = {
      {"older, all stored", plain(0, 10), 10, true, false, 0, 10, 0, {}, ""},
      {"older, refused whole with words", plain(403, 0) + words(lie.c_str()), 10, true, false, 403, 0, 0, {}, lie},
      {"older, some not stored", plain(0, 9) + words("one row refused here"), 10, true, false, 0, 9, 0, {},
       "one row refused here"},
      // Words of five characters whose sixth to eighth bytes are zero read as a list of 62: refused, read from
      // the first four, is more than the batch holds.
      {"older, words that look like a count", plain(403, 0) + words("abcd>"), 10, true, false, 403, 0, 0, {}, "abcd>"},
      {"listed, none refused", listed(0, 10, 0, {}), 10, true, true, 0, 10, 0, {}, ""},
      {"listed, some refused", listed(0, 7, 3, {1, 4, 9}), 10, true, true, 0, 7, 3, {1, 4, 9}, ""},
      {"listed, more refused than listed", listed(0, 5, 5, {0, 2}), 10, true, true, 0, 5, 5, {0, 2}, ""},
      {"listed, all refused, then words", listed(403, 0, 2, {0, 1}) + words("2 rows outside"), 2, true, true, 403, 0, 2,
       {0, 1}, "2 rows outside"},
      // Counts that disagree with the batch: read as the older form (nothing refused by a list; what follows
      // the stored count is taken for words, as it always was).
      {"listed place past the batch", listed(0, 7, 3, {1, 4, 10}), 10, true, false, 0, 7, 0, {}, "\x03"},
      {"more listed than refused", listed(0, 7, 1, {1, 4}), 10, true, false, 0, 7, 0, {}, "\x01"},
      {"stored and refused above sent", listed(0, 8, 3, {1}), 10, true, false, 0, 8, 0, {}, "\x03"},
      {"list cut short", listed(0, 7, 3, {1, 4, 9}).substr(0, 22), 10, true, false, 0, 7, 0, {}, "\x03"},
      {"list longer than its bound", listed(0, 0, 2000, std::vector<uint32_t>(1025, 0)), 3000, true, false, 0, 0, 0,
       {}, "\xD0\x07"},
      {"too much after the list", listed(0, 7, 3, {1}) + std::string(kQVDBFailureText + 1, 'x'), 10, true, false, 0, 7,
       0, {}, "\x03"},
      {"no stored count", Bytes().Put<uint32_t>(0).str(), 10, false, false, 0, 0, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DBInsertAnswer a;
    a.refused = 77;  // every field is set by the parser
    ASSERT_EQ(QVDBParseInsertReply(c.reply.data(), c.reply.size(), c.sent, &a), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.listed, c.listed);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.stored, c.stored);
    EXPECT_EQ(a.refused, c.refused);
    EXPECT_EQ(a.positions, c.positions);
    EXPECT_EQ(a.words, c.words);
  }
}
