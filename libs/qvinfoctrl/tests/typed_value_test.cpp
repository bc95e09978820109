/*
 * Tests ReadTypedFields through IQVIniCtrl::GetInfo, where a type string such as "B|W|L|HO|S4"
 * picks how each '|'-separated field is parsed and stored. The tests cover every letter, including
 * the truncation and wrap-around of narrow integers, the H/O pair that builds a 64-bit value, and
 * the size limits on S text. One test writes records with SetInfo, saves them, and reads them back
 * through a second control. Another test shows that a mismatch between letters and destinations
 * writes nothing, while running out of fields keeps the fields already stored.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qvinfoctrl/ini_ctrl.h"
#include "temp_folder.h"

namespace {

class Typed : public ::testing::Test {
 protected:
  TempFolder tmp_;
  // Each test gets its own temporary folder, so typed.ini starts empty.
  IQVIniCtrl ini_{"%s", (tmp_ / "typed.ini").c_str()};
};

TEST_F(Typed, EveryLetterReadsItsField) {
  uint8_t b = 0, x = 0;
  uint16_t w = 0;
  uint32_t l = 0;
  int32_t negative = 0;
  uint64_t o = 0;
  char s4[16], whole[16], tiny[16];
  // The value becomes "300|70000|-1|-7|fF|5|4000000000|abcdef|whole field|xyz". In the type
  // string, '|' is skipped, and H consumes the 5 without needing a destination.
  ini_.SetInfo("t", "all", "%d|%d|%d|%d|%s|%d|%u|%s|%s|%s", 300, 70000, -1, -7, "fF", 5, 4000000000u, "abcdef",
               "whole field", "xyz");
  ASSERT_EQ(ini_.GetInfo("t", "all", "", "B|W|L|L|X|HO|S4|S|S1", &b, &w, &l, &negative, &x, &o, s4, whole, tiny),
            1);
  EXPECT_EQ(b, 300 % 256);
  EXPECT_EQ(w, 70000 % 65536);
  // "-1" parses to all ones in 64 bits, and the cast to 32 bits keeps 0xFFFFFFFF.
  EXPECT_EQ(l, 0xFFFFFFFFu);
  EXPECT_EQ(negative, -7);
  EXPECT_EQ(x, 0xFF);
  // H stores 5 as the high half, and O adds 4000000000 as the low half.
  EXPECT_EQ(o, 5ull * 4294967296ull + 4000000000ull);
  // S4 allows four bytes including the terminator, so three characters fit.
  EXPECT_STREQ(s4, "abc");
  EXPECT_STREQ(whole, "whole field");
  EXPECT_STREQ(tiny, "x");  // S below 3 counts as S2

  // 4294967301 is 2^32 + 5, and the second field overflows even 64 bits.
  ini_.SetString("t", "wrap", "4294967301|99999999999999999999");
  uint32_t a = 0, c = 0;
  ASSERT_EQ(ini_.GetInfo("t", "wrap", "", "LL", &a, &c), 1);
  EXPECT_EQ(a, 5u);  // wraps modulo 2^32
  uint64_t noHigh = 0;
  // With no H before it, O takes 0 as its high half and the low 32 bits of the first field.
  ASSERT_EQ(ini_.GetInfo("t", "wrap", "", "O", &noHigh), 1);
  EXPECT_EQ(noHigh, 5u);
}

TEST_F(Typed, RecordsRoundTripThroughTheFile) {
  struct Record {
    uint8_t week, flag;
    uint16_t port;
    uint32_t start;
    int32_t offset;
    uint64_t bytes;
    char name[32];
    char path[198];
  };
  Record records[3] = {{7, 0xA5, 2121, 235959, -3600, 0x123456789ABCull, "\xD6\xD0\xCE\xC4", "/srv/data/"},
                       {0, 0, 0, 0, 0, 0, "", ""},
                       {255, 0xFF, 65535, 4294967295u, -2147483647 - 1, ~0ull, "n", "p"}};
  for (int i = 0; i < 3; ++i) {
    const Record& r = records[i];
    ASSERT_EQ(ini_.SetInfo("rec", ini_.KEY("rec%d", i), "%u|%X|%u|%u|%d|%u|%u|%s|%s", r.week, r.flag, r.port, r.start,
                           r.offset, uint32_t(r.bytes >> 32), uint32_t(r.bytes), r.name, r.path),
              1);
  }
  ASSERT_EQ(ini_.Save(), 1);
  IQVIniCtrl again("%s", (tmp_ / "typed.ini").c_str());
  for (int i = 0; i < 3; ++i) {
    Record r;
    // Filling the record with 0x5A shows that every field is overwritten, and that text buffers
    // are cleared beyond the copied string.
    std::memset(&r, 0x5A, sizeof(r));
    // The flag is written with %X, so it reads back with X. The 64-bit value is written as two %u
    // halves, so it reads back with HO. INT_MIN is written with %d and comes back through L's wrap
    // to 0x80000000.
    ASSERT_EQ(again.GetInfo("rec", again.KEY("rec%d", i), "", "B|X|W|L|L|HO|S32|S198", &r.week, &r.flag, &r.port,
                            &r.start, &r.offset, &r.bytes, r.name, r.path),
              1)
        << i;
    EXPECT_EQ(r.week, records[i].week);
    EXPECT_EQ(r.flag, records[i].flag);
    EXPECT_EQ(r.port, records[i].port);
    EXPECT_EQ(r.start, records[i].start);
    EXPECT_EQ(r.offset, records[i].offset);
    EXPECT_EQ(r.bytes, records[i].bytes);
    EXPECT_STREQ(r.name, records[i].name);
    EXPECT_STREQ(r.path, records[i].path);
  }
}

TEST_F(Typed, ShortEmptyAndMismatchedReads) {
  uint32_t v[3] = {9, 9, 9};
  ini_.SetString("t", "two", "1|2");
  // After "2", the fields are used up, so the third L returns 0. The two fields already read stay
  // stored.
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "L|L|L", &v[0], &v[1], &v[2]), 0);  // fields present are stored
  EXPECT_EQ(v[0], 1u);
  EXPECT_EQ(v[1], 2u);
  EXPECT_EQ(v[2], 9u);
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "L", &v[0]), 1);  // extra fields are ignored
  EXPECT_EQ(ini_.GetInfo("t", "missing", "", "L", &v[0]), 0);
  EXPECT_EQ(ini_.GetInfo("t", "missing", "15|60|60", "L|L|L", &v[0], &v[1], &v[2]), 1);  // the default
  EXPECT_EQ(v[2], 60u);

  // A destination that does not fit its letter: nothing is written.
  uint8_t small = 7;
  uint16_t word = 7;
  char text[8] = "keep";
  // An 8-bit destination for L fails the check that runs before any field is parsed, so small
  // keeps 7.
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "L", &small), 0);
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "B|W", &word, &small), 0);
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "L|S", &v[0]), 0);           // too few destinations
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "L", &v[0], text), 0);       // too many
  EXPECT_EQ(ini_.GetInfo("t", "two", "", "P", text), 0);              // P needs 64 bytes
  EXPECT_EQ(small, 7);
  EXPECT_EQ(word, 7);
  EXPECT_STREQ(text, "keep");

  // A buffer given with its size is cut to it.
  char buf[5];
  ini_.SetString("t", "s", "abcdefgh");
  // The S100 limit is larger than the 5-byte buffer, so the buffer size wins and four characters
  // are kept.
  EXPECT_EQ(ini_.GetInfo("t", "s", "", "S100", QVIText{buf, sizeof(buf)}), 1);
  EXPECT_STREQ(buf, "abcd");
}

}  // namespace
