/*
 * Tests for QVPFileInfo, which keeps counts and latest ticks per key along a path tree. UpdateInfo
 * adds to a path, GetInfo reads any node back, Save writes the tree depth first, and LoadInfo
 * reads a date's file back. The tests check that each level's count sums the levels below it and
 * that Save writes only after a change.
 */
#include "qvplus/file_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvfile/paths.h"
#include "temp_folder.h"
#include "qvtimer/dates.h"

namespace {

TEST(FileInfo, EveryPartAlongThePathCounts) {
  QVPFileInfo info;
  info.UpdateInfo(1, "/a/b", 100, 1, 0);
  // Backslashes, upper case and a doubled separator reach the same nodes as "/a/b", so this adds
  // to that count, giving 2.
  info.UpdateInfo(1, "\\A\\\\B", 200, 1, 0);
  unsigned long tick = 0, count = 0;
  info.GetInfo(1, "/a/b", &tick, &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(tick, 200u);
  // A parent's count sums those below it: "/a" reports b's 2.
  info.GetInfo(1, "/a", &tick, &count);
  EXPECT_EQ(count, 2u);
  info.GetInfo(2, "/a/b", &tick, &count);  // another key is another tree
  EXPECT_EQ(count, 0u);
  info.GetInfo(1, "/a/c", &tick, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(tick, 0u);
  EXPECT_FALSE(info.Changed());
}

TEST(FileInfo, SavesDepthFirstAndReloads) {
  TempFolder tmp;
  const int date = 20260310;
  QVPFileInfo info;
  std::string file = tmp.Path() + std::to_string(date) + ".log";
  // An unchanged tree saves successfully yet creates no file.
  EXPECT_EQ(info.Save("%s", file.c_str()), 1);
  EXPECT_EQ(QVFIsExist(file.c_str(), 2), 0);  // never changed: nothing written

  uint32_t t1 = QVTGetTMTick(date, 101500), t2 = QVTGetTMTick(date, 113000);
  info.UpdateInfo(5, "/a/b", t1, 1, 1);
  info.UpdateInfo(5, "/a/b", t1, 1, 1);
  info.UpdateInfo(5, "/a/c", t2, 1, 1);
  info.UpdateInfo(6, "docs/x", t2, 4, 1);
  // Save takes a printf format; this one builds the same name as file.
  ASSERT_EQ(info.Save("%s%08d.log", tmp.Path().c_str(), date), 1);
  std::string text;
  ASSERT_EQ(QVFReadWholeFile(file.c_str(), &text), 1);
  // Each line is key|depth|own count|HHMMSS|name. Node a holds 0 of its own, b holds 2 from two
  // updates, and c holds 1. Parents carry the latest tick below them, which is 113000 from c.
  EXPECT_EQ(text,
            "5|0|0|113000|/\r\n"
            "5|1|0|113000|a\r\n"
            "5|2|2|101500|b\r\n"
            "5|2|1|113000|c\r\n"
            "6|0|0|113000|docs\r\n"
            "6|1|4|113000|x\r\n");

  QVPFileInfo loaded;
  // The flag 1 restores counts, so parents sum again: "/a" = 2 + 1 = 3.
  ASSERT_EQ(loaded.LoadInfo(tmp.Path().c_str(), date, 1), 1);
  EXPECT_FALSE(loaded.Changed());
  struct Want {
    unsigned long key;
    const char* path;
    unsigned long count;
    uint32_t tick;
  };
  for (const Want& w : {Want{5, "/a/b", 2, t1}, Want{5, "/a/c", 1, t2}, Want{5, "/a", 3, t2},
                        Want{5, "/", 3, t2}, Want{6, "docs/x", 4, t2}}) {
    unsigned long tick = 0, count = 0;
    loaded.GetInfo(w.key, w.path, &tick, &count);
    EXPECT_EQ(count, w.count) << w.path;
    EXPECT_EQ(tick, w.tick) << w.path;
  }
  QVPFileInfo names;
  names.LoadInfo(tmp.Path().c_str(), date, 0);
  // count starts at 9 to show that GetInfo writes 0 rather than leaving it.
  unsigned long tick = 0, count = 9;
  names.GetInfo(5, "/a/b", &tick, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(tick, t1);

  // Emptying marks the tree changed, and the mark stays.
  names.Emypt();
  EXPECT_TRUE(names.Changed());
  EXPECT_EQ(names.Save("%s", file.c_str()), 1);
  ASSERT_EQ(QVFReadWholeFile(file.c_str(), &text), 1);
  EXPECT_EQ(text, "");
}

TEST(FileInfo, LoadSkipsOrphansAndBadLines) {
  TempFolder tmp;
  std::string file = tmp.Path() + "20260310.log";
  const char* text =
      "1|0|0|100000|top\r\n"
      "1|2|5|100000|orphan\r\n"  // no name known at depth 1
      "short\r\n"
      "1|1|4|100000|kept\r\n"
      "1|16|4|100000|toodeep\r\n"
      "x|1|4|100000|badkey\r\n"
      "2|1|4|100000|otherkey\r\n";  // the key changed: no parent known
  ASSERT_EQ(QVFReplaceFile(file.c_str(), text, std::strlen(text), 0644), 1);
  QVPFileInfo info;
  // Only "top" and "kept" load. "orphan" has no depth-1 parent, the later lines are too short, too
  // deep or have a bad key, and "otherkey" has a new key with no parent.
  ASSERT_EQ(info.LoadInfo(tmp.Path().c_str(), 20260310, 1), 1);
  unsigned long tick = 0, count = 0;
  info.GetInfo(1, "top/kept", &tick, &count);
  EXPECT_EQ(count, 4u);
  info.GetInfo(1, "top", &tick, &count);
  EXPECT_EQ(count, 4u);
  info.GetInfo(2, "otherkey", &tick, &count);
  EXPECT_EQ(count, 0u);
  // No file for that date makes LoadInfo return 0.
  EXPECT_EQ(info.LoadInfo(tmp.Path().c_str(), 20260311, 1), 0);
}

// A tree saved in the first ten seconds of a day has a top line of only nine
// characters ("1|0|0|5|/"); it reloads with everything below it.
TEST(FileInfo, ShortTopLinesJustAfterMidnightReload) {
  TempFolder tmp;
  const int date = 20260310;
  QVPFileInfo info;
  uint32_t tick = QVTGetTMTick(date, 5);
  info.UpdateInfo(1, "/a", tick, 3, 1);
  ASSERT_EQ(info.Save("%s%08d.log", tmp.Path().c_str(), date), 1);
  QVPFileInfo loaded;
  ASSERT_EQ(loaded.LoadInfo(tmp.Path().c_str(), date, 1), 1);
  unsigned long got = 0, count = 0;
  loaded.GetInfo(1, "/a", &got, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(got, tick);
}

}  // namespace
