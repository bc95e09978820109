/*
 * Tests that every byte past QVMData's content, up to its capacity, stays zero through each
 * operation that changes the length or the block, and that lengths a 32-bit capacity cannot hold
 * are refused.
 */
#include "qvmemory/data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// True when every byte from from to the end of the capacity is zero, the check behind that rule.
bool ZeroFrom(const QVMData& d, uint32_t from) {
  for (uint32_t i = from; i < d.Capacity(); ++i)
    if (d.Buffer()[i] != 0) return false;
  return true;
}

TEST(QVMData, GetBufTakesABlockWithRoomAndKeepsItOnReuse) {
  QVMData d;
  char* first = d.GetBuf(10);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(d.Length(), 10u);
  EXPECT_EQ(d.Capacity(), 256u);
  std::memset(first, 'x', 10);
  // A second GetBuf that fits keeps the block but drops the ten 'x' bytes, so the whole block
  // reads zero.
  char* second = d.GetBuf(10);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(ZeroFrom(d, 0));
  // n equal to the capacity takes a larger block
  d.GetBuf(256);
  // GetBuf must give more than n bytes, so 256 no longer fits the 256 class and moves to 512.
  EXPECT_EQ(d.Capacity(), 512u);
}

TEST(QVMData, CopyAndTextOperators) {
  QVMData d("abc");
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(d.Length(), 3u);
  d += "de";
  d += 'f';
  EXPECT_STREQ(d, "abcdef");
  EXPECT_EQ(d.Length(), 6u);
  d = "z";
  EXPECT_STREQ(d, "z");
  EXPECT_TRUE(ZeroFrom(d, 1));
}

TEST(QVMData, AppendOfNullAddsZerosAndContentStaysTerminated) {
  QVMData d("ab");
  ASSERT_NE(d.Append(nullptr, 5), nullptr);
  EXPECT_EQ(d.Length(), 7u);
  EXPECT_TRUE(ZeroFrom(d, 2));
  EXPECT_EQ(d.Append("q", 0), d.Buffer());
  EXPECT_EQ(d.Length(), 7u);
}

TEST(QVMData, AppendGrowsAcrossClassesKeepingContent) {
  QVMData d;
  std::string expect;
  // 3000 single-byte appends outgrow the 256 and 512 classes and more, and the content must
  // survive each move.
  for (int i = 0; i < 3000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    d += c;
    expect += c;
  }
  EXPECT_EQ(std::string(d.Buffer(), d.Length()), expect);
  EXPECT_TRUE(ZeroFrom(d, d.Length()));
}

TEST(QVMData, AttachMovesTheBlock) {
  QVMData from("payload");
  QVMData to("old");
  const char* block = from.Buffer();
  to.Attach(&from);
  EXPECT_EQ(to.Buffer(), block);
  EXPECT_STREQ(to, "payload");
  EXPECT_EQ(from.Buffer(), nullptr);
  EXPECT_EQ(from.Length(), 0u);
  EXPECT_EQ(from.Capacity(), 0u);
}

TEST(QVMData, ClearKeepsTheBlockAndExternKeepsContent) {
  QVMData d("hello");
  const char* block = d.Buffer();
  d.Clear();
  EXPECT_EQ(d.Buffer(), block);
  EXPECT_EQ(d.Length(), 0u);
  EXPECT_TRUE(ZeroFrom(d, 0));
  d = "keep";
  ASSERT_NE(d.Extern(10000), nullptr);
  EXPECT_STREQ(d, "keep");
  EXPECT_GE(d.Capacity(), 10000u);
}

TEST(QVMData, TruncateZeroesWhatItCuts) {
  QVMData d("abcdef");
  d.Truncate(2);
  EXPECT_EQ(d.Length(), 2u);
  EXPECT_TRUE(ZeroFrom(d, 2));
  d.Truncate(10);
  EXPECT_EQ(d.Length(), 2u);
}

TEST(QVMData, ResizeKeepsTheHeadAndZeroesPastTheNewLength) {
  QVMData d("abcdef");
  char* block = d.Buffer();
  struct Case {
    unsigned long length;
    const char* head;  // the content that must remain, the rest of the length being zero
  } cases[] = {{3, "abc"}, {5, "abc"}, {1, "a"}, {5000, "a"}};
  for (const Case& c : cases) {
    ASSERT_NE(d.Resize(c.length), nullptr) << c.length;
    EXPECT_EQ(d.Length(), c.length);
    EXPECT_GT(d.Capacity(), c.length);
    EXPECT_EQ(std::memcmp(d.Buffer(), c.head, std::strlen(c.head)), 0) << c.length;
    EXPECT_TRUE(ZeroFrom(d, static_cast<uint32_t>(std::strlen(c.head)))) << c.length;
    if (c.length < 256) {
      EXPECT_EQ(d.Buffer(), block) << "a block with room is kept";
    }
  }
}

TEST(QVMData, RefusesLengthsBeyondThirtyTwoBits) {
  QVMData d("x");
  // A buffer of more than 0xFFFFFFFF bytes cannot have its capacity in a 32-bit field, so GetBuf
  // returns null.
  EXPECT_EQ(d.GetBuf(0xFFFFFFFFul), nullptr);
  EXPECT_EQ(d.Append("y", 0xFFFFFFF0ul), nullptr);
}

}  // namespace
