/*
 * Checks CPGFlsNormalForm, which loads a file service account's type, home path access bits, path
 * and OS login into page values and writes them back. Record builds a zeroed record with fixed
 * strings and a 12 MB quota. Each test runs FromRecord, then page changes, then ToRecord, and
 * checks that access bits without a page box and fields the page does not edit come back
 * unchanged.
 */
#include "acctforms/fls_normal_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

tagAccountFLService Record(uint32_t type, uint32_t access) {
  tagAccountFLService r;
  std::memset(&r, 0, sizeof r);
  r.type = type;
  r.homepath.access = access;
  r.homepath.quotaMB = 12;
  std::strcpy(r.homepath.path, "/srv/share");
  std::strcpy(r.louser, "smb");
  std::strcpy(r.lopasswd, "secret");
  std::strcpy(r.name, "keepme");
  return r;
}

TEST(FlsNormalForm, LoadAndStore) {
  struct Case {
    uint32_t type;
    uint32_t access;
    int index;
    bool quota;
  } cases[] = {
      {0, 0x1809, 0, false},
      {1, 0x1809 | 0xABCD0000, 1, true},
      {7, 0xFFFFFFFF, 1, true},  // any non-zero type is upload
  };
  // Type 0 maps to index 0 and any other type to index 1, and only index 1 enables the quota.
  // Saving writes the index back, so type 7 is stored as 1, while bits such as 0xABCD0000 survive
  // the round trip.
  for (const Case& c : cases) {
    tagAccountFLService r = Record(c.type, c.access);
    CPGFlsNormalForm form;
    form.FromRecord(r);
    EXPECT_EQ(form.typeIndex, c.index) << c.type;
    EXPECT_EQ(form.QuotaEnabled(), c.quota) << c.type;
    EXPECT_EQ(form.homePath, "/srv/share");
    EXPECT_EQ(form.osUser, "smb");
    EXPECT_EQ(form.osPassword, "secret");
    tagAccountFLService back = r;
    form.ToRecord(&back);
    EXPECT_EQ(uint32_t{back.homepath.access}, c.access) << std::hex << c.access;
    EXPECT_EQ(uint32_t{back.type}, static_cast<uint32_t>(c.index));
    EXPECT_EQ(uint32_t{back.homepath.quotaMB}, 12u);
    EXPECT_STREQ(back.name, "keepme");
  }
}

// For this record the 0x0020 box stays set and the 0x0080 box stays clear whatever SetBox asks.
// The free boxes 0x0008 and 0x1000 are added, and the 0xABCD0000 bits are untouched.
TEST(FlsNormalForm, BoxesChangeOnlyTheirBitsAndLockedOnesStay) {
  tagAccountFLService r = Record(1, 0xABCD0000 | 0x0020);
  CPGFlsNormalForm form;
  form.FromRecord(r);
  form.SetBox(0x0008, true);   // read
  form.SetBox(0x0020, false);  // append: locked, kept set
  form.SetBox(0x0080, true);   // run: locked, kept clear
  form.SetBox(0x1000, true);   // mkdir
  form.ToRecord(&r);
  EXPECT_EQ(uint32_t{r.homepath.access}, 0xABCD0000u | 0x0020 | 0x0008 | 0x1000);
  // The OR of every box's bit must equal kPageBits, so the mask of bits the page owns covers
  // exactly its boxes.
  uint32_t all = 0;
  for (const auto& b : CPGFlsNormalForm::kBoxes) all |= b.bit;
  EXPECT_EQ(all, CPGFlsNormalForm::kPageBits);
}

TEST(FlsNormalForm, TextsAreCutToTheirFields) {
  struct Case {
    std::string typed;
    size_t stored;
  } cases[] = {
      {std::string(250, 'p'), 199},
      {std::string(198, 'p') + "\xD6\xD0", 198},  // a double-byte character is not split
      {"", 0},
  };
  // The home path keeps at most 199 characters with a terminator at index 199. A double-byte
  // character at 198..199 is dropped whole, and the OS user is cut to 63.
  for (const Case& c : cases) {
    tagAccountFLService r = Record(0, 0);
    CPGFlsNormalForm form;
    form.FromRecord(r);
    form.homePath = c.typed;
    form.osUser = std::string(70, 'u');
    form.ToRecord(&r);
    EXPECT_EQ(std::strlen(r.homepath.path), c.stored);
    EXPECT_EQ(std::strlen(r.louser), 63u);
    EXPECT_EQ(r.homepath.path[199], '\0');
  }
}

TEST(FlsNormalForm, QuotaSpinStopsAtZero) {
  struct Case {
    uint32_t quota, step, after;
  } cases[] = {{0, 1, 0}, {5, 1, 4}, {3, 5, 3}, {5, 5, 0}};
  // QuotaDown subtracts the step only when the quota is at least the step. So 3 with step 5 stays
  // 3 instead of wrapping, and 5 with step 5 reaches 0.
  for (const Case& c : cases) EXPECT_EQ(CPGFlsNormalForm::QuotaDown(c.quota, c.step), c.after);
}

}  // namespace
