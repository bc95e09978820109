/*
 * Checks what the allocator promises callers: the capacity each request gets, zero-filled blocks
 * on every handout even after a caller dirtied the last one, 16-byte alignment, null handling, the
 * 32-bit size limit and use from many threads at once.
 */
#include "qvmemory/alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Each row pairs a request with its expected capacity: 257 is one past the 256 class and gets 512,
// and 16 MiB + 1 leaves the pools and gets size + 100.
TEST(QVMAlloc, PicksTheSmallestClassThatFits) {
  struct Case {
    unsigned long request, capacity;
  } cases[] = {
      {0, 256},
      {256, 256},
      {257, 512},
      {4097, 8192},
      {(2ul << 20) + 1, 3ul << 20},
      {(3ul << 20) + 1, 4ul << 20},
      {16ul << 20, 16ul << 20},
      {(16ul << 20) + 1, (16ul << 20) + 101},
  };
  for (const Case& c : cases) {
    unsigned long cap = 0;
    char* block = QVMAlloc(c.request, &cap);
    ASSERT_NE(block, nullptr) << c.request;
    EXPECT_EQ(cap, c.capacity) << c.request;
    EXPECT_EQ(QVMClassCapacity(c.request), c.capacity);
    std::memset(block, 0x5A, cap);  // the whole capacity is the caller's
    QVMFree(block);
    EXPECT_EQ(block, nullptr);
  }
}

TEST(QVMAlloc, ReusedBlocksComeBackZeroed) {
  for (int round = 0; round < 3; ++round) {
    unsigned long cap = 0;
    char* block = QVMAlloc(1000, &cap);
    ASSERT_NE(block, nullptr);
    for (unsigned long i = 0; i < cap; ++i) ASSERT_EQ(block[i], 0) << "round " << round << " byte " << i;
    std::memset(block, 0xFF, cap);
    QVMFree(block);
  }
  QVMKeepwatch();
}

TEST(QVMAlloc, BlocksAreAlignedForAnyRecord) {
  char* block = QVMAlloc(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  QVMFree(block);
}

TEST(QVMFree, IgnoresNull) {
  char* nothing = nullptr;
  QVMFree(nothing);
  EXPECT_EQ(nothing, nullptr);
}

TEST(QVMAlloc, RefusesSizesBeyondThirtyTwoBits) { EXPECT_EQ(QVMAlloc(0xFFFFFFFFul), nullptr); }

TEST(QVMAlloc, ManyThreadsShareThePools) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 0 to 69999, so threads meet in many classes; i = 1, t = 2 asks for 97 +
        // 62 = 159 bytes.
        unsigned long size = static_cast<unsigned long>((i * 97 + t * 31) % 70000);
        unsigned long cap = 0;
        char* block = QVMAlloc(size, &cap);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block[0], 0);
        ASSERT_EQ(block[cap - 1], 0);
        std::memset(block, t + 1, cap);
        QVMFree(block);
        // Empties the pools while other threads are still taking and freeing blocks.
        if (i % 500 == 0) QVMKeepwatch();
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
