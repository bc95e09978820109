/*
 * Tests QVMArray's chunked storage and its read cursor, and QVMVector's blocks that live as long
 * as the vector.
 */
#include "qvmemory/containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// 4000 / 8 gives 500 elements per chunk, so 1001 elements fill two chunks and put one in a third.
TEST(QVMArray, EightByteElementsFillFiveHundredPerChunk) {
  QVMArray array(8);
  std::vector<int64_t> values(1001);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int64_t>(i * 3 + 1);
  ASSERT_EQ(array.Append(values.data(), 1001), 1);
  EXPECT_EQ(array.GetTotal(), 1001u);

  std::vector<int64_t> out(1000);
  // One read of 1000 crosses the chunk edge between indexes 499 and 500.
  EXPECT_EQ(array.GetNext(out.data(), 1, 1000), 1000u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[499], values[499]);
  EXPECT_EQ(out[500], values[500]);
  EXPECT_EQ(out[999], values[999]);
  EXPECT_EQ(array.GetNext(out.data(), 0, 1000), 1u);
  EXPECT_EQ(out[0], values[1000]);
  EXPECT_EQ(array.GetNext(out.data(), 0, 1000), 0u);
  // A non-zero restart moves the cursor back to the first element after it had reached the end.
  EXPECT_EQ(array.GetNext(out.data(), 1, 2), 2u);
  EXPECT_EQ(out[1], values[1]);
}

TEST(QVMArray, AppendsInPiecesAndReleases) {
  QVMArray array(3);  // 1333 per chunk: the tail of each chunk stays unused
  for (uint8_t i = 0; i < 200; ++i) {
    uint8_t e[3 * 20];
    for (int k = 0; k < 60; ++k) e[k] = static_cast<uint8_t>(i + k / 3);
    ASSERT_EQ(array.Append(e, 20), 1);
  }
  EXPECT_EQ(array.GetTotal(), 4000u);
  uint8_t e[3];
  unsigned long n = 0;
  for (int restart = 1; array.GetNext(e, restart, 1) == 1; restart = 0) {
    // Call i wrote i + j as the first byte of its element j, so element n (call n / 20, slot n %
    // 20) starts with n / 20 + n % 20; n = 45 gives 2 + 5 = 7.
    EXPECT_EQ(e[0], static_cast<uint8_t>(n / 20 + (n % 20)));
    ++n;
  }
  EXPECT_EQ(n, 4000u);
  EXPECT_EQ(array.Append(e, 0), 1);
  array.Release();
  EXPECT_EQ(array.GetTotal(), 0u);
  EXPECT_EQ(array.GetNext(e, 1, 1), 0u);
}

TEST(QVMArray, ZeroElementSizeCountsAsOne) {
  QVMArray array(0);
  ASSERT_EQ(array.Append("abc", 3), 1);
  char out[3];
  EXPECT_EQ(array.GetNext(out, 1, 3), 3u);
  EXPECT_EQ(out[2], 'c');
}

TEST(QVMVector, BlocksLiveUntilTheVectorGoes) {
  QVMVector v;
  char* a = v.Malloc(10);
  char* b = v.Malloc(100000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[99999], 0);
  a[0] = 1;
  b[0] = 2;
}

}  // namespace
