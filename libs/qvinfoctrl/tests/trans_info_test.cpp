/*
 * Tests the daily transfer statistics kept in an ini file, where SaveTransInfo writes one
 * dayinfo<n> key per day and LoadTransInfo reads them back. The first test checks that 64-bit
 * counters come back bit for bit from a fresh control after Save, including values whose 32-bit
 * halves print as negative ints. The second test checks that a shorter save drops the keys it no
 * longer covers. It also checks that loading stops at an early date or at a missing key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvinfoctrl/ini_ctrl.h"
#include "qvtimer/dates.h"
#include "temp_folder.h"

namespace {

TEST(TransInfo, SixtyFourBitFiguresSurviveTheRoundTrip) {
  TempFolder tmp;
  std::string file = tmp / "user.ini";
  QVPTransDays days{};
  // The six values rotate through the four counters, so each counter meets 2^31, a value above
  // 2^32, all ones, a mixed high and low half, zero and one.
  const uint64_t values[] = {0x80000000ull, 0x1FFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFF80000001ull, 0, 1};
  for (int i = 0; i < 30; ++i) {
    days[i].date = static_cast<uint32_t>(QVTNextDate(20260310, -i));
    days[i].logons = static_cast<uint32_t>(i + 1);
    days[i].onlineSeconds = 3600u * static_cast<uint32_t>(i);
    days[i].downloadBytes = values[i % 6];
    days[i].uploadBytes = values[(i + 1) % 6];
    days[i].downloadCount = values[(i + 2) % 6];
    days[i].uploadCount = values[(i + 3) % 6];
  }
  {
    IQVIniCtrl ini("%s", file.c_str());
    ASSERT_EQ(ini.SaveTransInfo("account", days), 1);
    ASSERT_EQ(ini.Save(), 1);
    // A download-byte total above 2^31 is written with a negative low half.
    EXPECT_STREQ(ini.GetKey("account", "dayinfo0"), "20260310|1|0|0|-2147483648|1|-1|-1|-1|2147483647|-2147483647");
  }
  // A second control opens the file written by Save, so the loaded days come from disk rather than
  // from the first control's keys.
  IQVIniCtrl back("%s", file.c_str());
  QVPTransDays loaded{};
  ASSERT_EQ(back.LoadTransInfo("account", loaded), 30);
  // Comparing the whole array also checks that entries past the thirtieth stayed zero.
  EXPECT_EQ(std::memcmp(days, loaded, sizeof days), 0);
}

TEST(TransInfo, ShorterListsRemoveTheTailAndStopsAreHonoured) {
  TempFolder tmp;
  IQVIniCtrl ini("%s", (tmp / "user.ini").c_str());
  QVPTransDays days{};
  for (int i = 0; i < 5; ++i) days[i].date = static_cast<uint32_t>(QVTNextDate(20260310, -i));
  ASSERT_EQ(ini.SaveTransInfo("a", days), 1);
  // Clearing day 2's date makes the second save stop after two days, so dayinfo2 through dayinfo4
  // from the first save are expected to be gone.
  days[2].date = 0;
  ASSERT_EQ(ini.SaveTransInfo("a", days), 1);
  EXPECT_NE(ini.GetKey("a", "dayinfo1"), nullptr);
  EXPECT_EQ(ini.GetKey("a", "dayinfo2"), nullptr);
  EXPECT_EQ(ini.GetKey("a", "dayinfo4"), nullptr);

  // Loading stops at a date below 20000000 and at the first missing key.
  ini.SetString("b", "dayinfo0", "20260310|1|2|0|5|0|6|0|7|0|8");
  ini.SetString("b", "dayinfo1", "19991231|1|2|0|5|0|6|0|7|0|8");
  ini.SetString("b", "dayinfo2", "20260308|1|2|0|5|0|6|0|7|0|8");
  // Section c has dayinfo1 but no dayinfo0, so loading it stops before any day and returns 0.
  ini.SetString("c", "dayinfo1", "20260308|1|2|0|5|0|6|0|7|0|8");
  QVPTransDays loaded{};
  EXPECT_EQ(ini.LoadTransInfo("b", loaded), 1);
  // Unary plus copies the field into a temporary, so EXPECT_EQ never binds a reference to a packed
  // member.
  EXPECT_EQ(+loaded[0].downloadBytes, 5u);
  EXPECT_EQ(+loaded[0].uploadBytes, 6u);
  EXPECT_EQ(+loaded[0].downloadCount, 7u);
  EXPECT_EQ(+loaded[0].uploadCount, 8u);
  EXPECT_EQ(ini.LoadTransInfo("c", loaded), 0);
}

}  // namespace
