/*
 * Tests the fixed-field helpers and BodyReader on cut, unterminated and short input.
 */
#include "qvmemory/fields.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Fields, SetFieldCutsAndTerminates) {
  char field[8];
  std::memset(field, 'x', sizeof(field));
  // Eleven bytes into an 8-byte field keep the first seven and a zero.
  qvm::SetField(field, "abcdefghijk");
  EXPECT_EQ(qvm::GetField(field), "abcdefg");
  EXPECT_EQ(field[7], '\0');
  qvm::SetField(field, "ab");
  EXPECT_EQ(qvm::GetField(field), "ab");
  for (int i = 2; i < 8; ++i) EXPECT_EQ(field[i], 0);
  qvm::SetField(field, static_cast<const char*>(nullptr));
  EXPECT_EQ(qvm::GetField(field), "");
}

TEST(Fields, GetFieldStopsAtTheFieldEnd) {
  char field[4] = {'a', 'b', 'c', 'd'};  // unterminated, as a peer may send it
  EXPECT_EQ(qvm::GetField(field), "abcd");
  qvm::TerminateField(field);
  EXPECT_EQ(qvm::GetField(field), "abc");
}

TEST(BodyReader, NeverReadsPastTheBody) {
  const char body[] = {1, 0, 0, 0, 2, 0, 'x'};
  qvm::BodyReader r(body, sizeof(body));
  uint32_t a = 0;
  uint16_t b = 0;
  ASSERT_TRUE(r.Read(&a));
  ASSERT_TRUE(r.Read(&b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(r.Remaining(), 1u);
  uint32_t c = 0xAB;
  // Only one byte remains for a four-byte read, so it fails and c keeps its value.
  EXPECT_FALSE(r.Read(&c));
  EXPECT_EQ(c, 0xABu);
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Take(0), nullptr);  // failure sticks
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(BodyReader, HugeLengthsDoNotWrap) {
  const char body[4] = {};
  qvm::BodyReader r(body, sizeof(body));
  ASSERT_TRUE(r.Skip(2));
  // size_ - offset_ is 2, so a near-SIZE_MAX n is refused by that comparison instead of wrapping
  // offset_ + n.
  EXPECT_EQ(r.Take(SIZE_MAX - 1), nullptr);
  // Null data makes the size 0, whatever size was passed.
  qvm::BodyReader empty(nullptr, 100);
  EXPECT_EQ(empty.Remaining(), 0u);
}

}  // namespace
