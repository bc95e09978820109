/*
 * Checks the text helpers: trimming in place, splitting at a separator with a moving position, and
 * formatting byte sizes and 64-bit numbers with and without thousands separators, including
 * cutting to small buffers.
 */
#include "qvplus/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Text, TrimAndSplit) {
  struct Trim {
    const char* in;
    const char* want;
  } trims[] = {{"  \t\r\n", ""}, {" a b \r\n", "a b"}, {"x", "x"}, {"", ""}, {"\tv\t", "v"}};
  for (const Trim& t : trims) {
    char buf[32];
    std::strcpy(buf, t.in);
    // Trimming strips spaces, tabs, CR and LF from both ends in place and returns the new length.
    EXPECT_EQ(QVPTrimString(buf), static_cast<int>(std::strlen(t.want)));
    EXPECT_STREQ(buf, t.want);
  }

  char text[] = "a|b||c";
  int pos = 0;
  std::vector<std::string> tokens;
  // Six calls on "a|b||c": the empty field between the two bars comes back as "". Once pos reaches
  // 6, the end of the text, further calls return "" and pos stays there.
  for (int i = 0; i < 6; ++i) tokens.push_back(QVPGetApart(text, &pos, '|'));
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "c", "", ""}));
  EXPECT_EQ(pos, 6);
}

TEST(Text, NumbersAndSizes) {
  // Below 10240 bytes a size is shown in bytes with separators, then in K by whole division. So
  // 104857599 / 1024 = 102399.99 shows as 102,399 K. From 104857600 it is shown in M, and 5 GiB is
  // still 5,120 M.
  struct Size {
    uint64_t bytes;
    const char* want;
  } sizes[] = {{0, "0 B"},           {10239, "10,239 B"},         {10240, "10 K"},
               {104857599, "102,399 K"}, {104857600, "100 M"}, {5ull << 30, "5,120 M"}};
  char out[32];
  for (const Size& s : sizes) EXPECT_STREQ(QVPFormatSizeInfo(out, sizeof(out), s.bytes), s.want) << s.bytes;

  struct Large {
    uint64_t value;
    const char* plain;
    const char* grouped;
  } larges[] = {{0, "0", "0"},
                {999, "999", "999"},
                {1000, "1000", "1,000"},
                {99999999, "99999999", "99,999,999"},
                {100000000, "100000000", "100,000,000"},
                {1234567890123, "1234567890123", "1,234,567,890,123"},
                {18446744073709551615ull, "18446744073709551615", "18,446,744,073,709,551,615"}};
  // The largest 64-bit value needs 26 characters when grouped, which fits the 32-byte buffer.
  for (const Large& l : larges) {
    EXPECT_STREQ(QVPStringLargeData(out, sizeof(out), l.value), l.plain);
    EXPECT_STREQ(QVPFormatLargeData(out, sizeof(out), l.value), l.grouped);
  }

  char digits[8] = "123456";  // needs 8 bytes for "123,456"
  EXPECT_STREQ(QVPFormatDataSize(digits, sizeof(digits)), "123,456");
  char tight[7] = "123456";  // no room: left as it is
  EXPECT_STREQ(QVPFormatDataSize(tight, sizeof(tight)), "123456");
  char small[4];
  EXPECT_STREQ(QVPFormatLargeData(small, sizeof(small), 123456), "123");  // cut, never past the buffer
}

}  // namespace
