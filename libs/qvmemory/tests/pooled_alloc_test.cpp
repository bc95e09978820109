// The allocator as production builds it: blocks are served from the size-class
// pools. Sanitizer builds of the library take every block from the heap, so this
// test builds the allocator pooled on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "qvmemory/alloc.h"

namespace {

bool AllBytesAre(const char* block, unsigned long n, char value) {
  thread_local std::vector<char> pattern;
  if (pattern.size() < n) pattern.resize(n);
  std::memset(pattern.data(), value, n);
  return std::memcmp(block, pattern.data(), n) == 0;
}

TEST(PooledAlloc, AFreedBlockComesBackFromItsPoolZeroed) {
  QVMKeepwatch();
  const unsigned long sizes[] = {0, 256, 300, 4097, 100000, (2ul << 20) + 1, 16ul << 20};
  for (unsigned long size : sizes) {
    SCOPED_TRACE(size);
    unsigned long cap = 0;
    char* block = QVMAlloc(size, &cap);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(AllBytesAre(block, cap, 0));
    std::memset(block, 0xA5, cap);
    const char* was = block;
    QVMFree(block);
    // Any request of the same class takes it back, whatever was written into it.
    unsigned long again = 0;
    block = QVMAlloc(cap, &again);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, was);
    EXPECT_EQ(again, cap);
    EXPECT_TRUE(AllBytesAre(block, cap, 0));
    QVMFree(block);
  }
  QVMKeepwatch();
}

// Each thread fills its blocks with its own byte and checks them before it frees
// them: a block handed to two threads at once, or one whose free-list link spills
// into a caller's bytes, shows as a foreign or zero byte.
TEST(PooledAlloc, ThreadsKeepTheirBlocksToThemselves) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  const unsigned long sizes[] = {1, 200, 256, 700, 1500, 3000, 5000, 9000, 20000, 40000, 70000};
  constexpr int kSizes = sizeof(sizes) / sizeof(sizes[0]);
  std::atomic<int> foreign{0}, dirty{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const char mine = static_cast<char>(t + 1);
      std::vector<std::pair<char*, unsigned long>> held;
      for (int i = 0; i < kRounds; ++i) {
        unsigned long cap = 0;
        char* block = QVMAlloc(sizes[(i * 7 + t) % kSizes], &cap);
        ASSERT_NE(block, nullptr);
        if (!AllBytesAre(block, cap, 0)) ++dirty;
        std::memset(block, mine, cap);
        held.emplace_back(block, cap);
        // Keep a few blocks at a time so that frees and takes of a class interleave.
        if (held.size() == 4 || i == kRounds - 1) {
          std::this_thread::yield();
          for (auto& [b, c] : held) {
            if (!AllBytesAre(b, c, mine)) ++foreign;
            QVMFree(b);
          }
          held.clear();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(foreign.load(), 0);
  EXPECT_EQ(dirty.load(), 0);
  QVMKeepwatch();
}

}  // namespace
