#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "qvnetctrl/frame.h"

namespace {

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
  EXPECT_FALSE(NETInflate(out.data(), 5000, z.data(), z.size() - 1));  // cut stream
  EXPECT_FALSE(NETInflate(out.data(), 5000, "garbage", 7));
}

TEST(Frame, CompressRefusesEmptyBodiesAndTightRoom) {
  char out[64];
  EXPECT_EQ(NETCompress(out, sizeof(out), "", 0), 0u);
  std::string random;
  for (int i = 0; i < 200; ++i) random += static_cast<char>(i * 7919 % 251);
  std::string room(random.size() + 100, '\0');
  EXPECT_EQ(NETCompress(room.data(), 10, random.data(), random.size()), 0u);
  unsigned long n = NETCompress(room.data(), room.size(), random.data(), random.size());
  ASSERT_GT(n, 0u);
  std::string back(random.size(), '\0');
  EXPECT_TRUE(NETInflate(back.data(), back.size(), room.data(), n));
  EXPECT_EQ(back, random);
}

TEST(Frame, CapDefaultsTo256MiB) { EXPECT_EQ(NETMaxFrameBytes(), 256u << 20); }

}  // namespace
