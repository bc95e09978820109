/*
 * Checks the frame helpers on their own, with zlib as the independent encoder. NETInflate must
 * produce exactly the announced raw length and write nothing past it. NETCompress returns 0 when
 * there is nothing to compress or too little room; PostData then sends the body raw. A table fixes
 * how NETHeaderFits and NETWireLength judge header lengths against a cap, and how NETBodyRoom
 * sizes a body buffer.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "qvnetctrl/frame.h"

namespace {

// Sizes the output at compressBound, then shrinks it to the length that compress2 writes back into
// n.
std::string Deflate(const std::string& s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 9);
  out.resize(n);
  return out;
}

TEST(Frame, InflateAcceptsOnlyTheAnnouncedLength) {
  std::string body(5000, 'k');
  std::string z = Deflate(body);
  // Sixteen 0x7f bytes past the body keep out[c.raw] in range for the 5001 case, so any write past
  // the announced length shows there.
  std::string out(body.size() + 16, '\x7f');
  struct Case {
    unsigned long raw;
    bool ok;
  } cases[] = {{5000, true}, {4999, false}, {5001, false}};
  for (const Case& c : cases) {
    out.assign(body.size() + 16, '\x7f');
    EXPECT_EQ(NETInflate(out.data(), c.raw, z.data(), z.size()), c.ok) << c.raw;
    // Never a byte past the announced length.
    EXPECT_EQ(out[c.raw], '\x7f') << c.raw;
  }
  // A stream cut by its last byte and bytes that are no zlib stream at all are both refused.
  EXPECT_FALSE(NETInflate(out.data(), 5000, z.data(), z.size() - 1));  // cut stream
  EXPECT_FALSE(NETInflate(out.data(), 5000, "garbage", 7));
}

TEST(Frame, CompressRefusesEmptyBodiesAndTightRoom) {
  char out[64];
  EXPECT_EQ(NETCompress(out, sizeof(out), "", 0), 0u);
  std::string random;
  // For i below 200 these are 200 distinct byte values, with no run for the deflater to shorten.
  for (int i = 0; i < 200; ++i) random += static_cast<char>(i * 7919 % 251);
  std::string room(random.size() + 100, '\0');
  // Ten bytes of room cannot hold the stream, so the result is 0 rather than a partial stream.
  EXPECT_EQ(NETCompress(room.data(), 10, random.data(), random.size()), 0u);
  unsigned long n = NETCompress(room.data(), room.size(), random.data(), random.size());
  ASSERT_GT(n, 0u);
  std::string back(random.size(), '\0');
  EXPECT_TRUE(NETInflate(back.data(), back.size(), room.data(), n));
  EXPECT_EQ(back, random);
}

// Replies must not spend longer deflating than the database spends reading: the
// zlib header's level bits say which effort made the stream.
TEST(Frame, CompressDefaultsToTheFastestLevel) {
  std::string body(20000, 'r');
  std::string z(body.size(), '\0');
  ASSERT_GT(NETCompress(z.data(), z.size(), body.data(), body.size()), 2u);
  EXPECT_EQ(static_cast<unsigned char>(z[1]) >> 6, 0) << "FLEVEL of a level-1 stream";
}

TEST(Frame, CapDefaultsTo256MiB) { EXPECT_EQ(NETMaxFrameBytes(), 256u << 20); }

}  // namespace

// The header rules every reader of frames shares: the server, the client and the relay.
TEST(Frame, HeaderRulesTable) {
  constexpr uint32_t kCap = 1000;
  struct Case {
    const char* name;
    uint32_t raw, compressed;
    bool fits;
    uint32_t wire;
  } cases[] = {
      {"raw body", 100, 0, true, 100},
      {"compressed body", 100, 40, true, 40},
      {"compressed longer than raw", 10, 30, true, 30},
      {"empty body", 0, 0, false, 0},
      {"compressed stream of nothing", 0, 20, false, 20},
      {"raw at the cap", kCap, 0, true, kCap},
      {"raw over the cap", kCap + 1, 0, false, kCap + 1},
      {"raw over the cap, sent compressed", kCap + 1, 50, false, 50},
      {"compressed over the cap", 500, kCap + 1, false, kCap + 1},
      {"lengths at 32 bits", 0xFFFFFFFFu, 0xFFFFFFFFu, false, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Token 1 and command 2 play no part here; only the two lengths decide the outcome.
    tagNetHeader h{1, 2, c.raw, c.compressed};
    EXPECT_EQ(NETHeaderFits(h, kCap), c.fits);
    EXPECT_EQ(NETWireLength(h), c.wire);
  }
}

TEST(Frame, BodyRoomCoversTheReadableSizeAndASlack) {
  struct Case {
    uint32_t body, least;
    uint64_t room;
  } cases[] = {
      {100, 0, 100 + kNETBodySlack},
      {100, 4096, 4096 + kNETBodySlack},
      {4096, 100, 4096 + kNETBodySlack},
      {0, 0, kNETBodySlack},
      {0xFFFFFFFFu, 0, 0xFFFFFFFFull + kNETBodySlack},
  };
  // The room is the larger of body and least plus kNETBodySlack, held in 64 bits so 0xFFFFFFFF
  // plus slack does not wrap.
  for (const Case& c : cases) EXPECT_EQ(NETBodyRoom(c.body, c.least), c.room) << c.body << " " << c.least;
}
