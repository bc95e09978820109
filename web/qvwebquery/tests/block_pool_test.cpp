#include "qvwebquery/block_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RelayBlockPoolTest, BlocksAreZeroFilledReusedAndTrimmed) {
  auto pool = RelayBlockPool::Create();
  struct Case {
    size_t size;
    size_t capacity;
  } cases[] = {{0, 256}, {16, 256}, {257, 512}, {4096, 4096}, {100000, 128u << 10}, {(16u << 20) + 1, (16u << 20) + 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RelayBlock block = pool->Take(c.size);
    ASSERT_FALSE(block.Empty());
    EXPECT_EQ(block.Size(), c.size);
    EXPECT_EQ(block.Capacity(), c.capacity);
    for (size_t i = 0; i < block.Capacity(); i += 97) ASSERT_EQ(block.Data()[i], 0);
    std::memset(block.Data(), 0x5A, block.Capacity());
  }
  // Blocks of the pooled classes came back (the 256-byte one served two cases); the
  // one above the largest class went to the heap.
  EXPECT_EQ(pool->FreeBlocks(), 4u);
  RelayBlock again = pool->Take(3000);
  EXPECT_EQ(pool->FreeBlocks(), 3u);  // the 4096 block is used again ...
  for (size_t i = 0; i < again.Capacity(); ++i) ASSERT_EQ(again.Data()[i], 0) << i;  // ... cleared
  pool->Trim();
  EXPECT_EQ(pool->FreeBlocks(), 0u);
}

TEST(RelayBlockPoolTest, BlockOutlivesItsPoolHandleAndMoves) {
  RelayBlock kept;
  {
    auto pool = RelayBlockPool::Create();
    RelayBlock a = pool->Take(100);
    a.Data()[0] = 'a';
    kept = std::move(a);
    EXPECT_TRUE(a.Empty());
  }
  EXPECT_EQ(kept.Data()[0], 'a');  // still valid: the block holds its pool
  kept.Release();
  EXPECT_TRUE(kept.Empty());
}

}  // namespace
