/*
 * Exercises QVFFile64: Open takes an fopen-style mode whose case is ignored, plus an optional
 * creation mode. Each call returns 1 on success and 0 on failure, while GetSize and GetPos return
 * -1 on a closed object. SetPos takes start, current or end (0, 1, 2) as its base, and SetSize
 * moves a position beyond the new end back to it. GBK names are stored under their UTF-8 form.
 */
#include "qvfile/file64.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "qvfile/paths.h"
#include "temp_folder.h"

namespace {

TEST(File64, OpenModesCreateKeepOrTruncate) {
  TempFolder tmp;
  std::string path = tmp / "f.bin";
  QVFFile64 f;
  // "rb" never creates, so a missing file fails.
  EXPECT_EQ(f.Open(path.c_str(), "rb"), 0);  // missing
  EXPECT_EQ(f.Open(path.c_str(), "RB+"), 1);  // created, case ignored
  ASSERT_EQ(f.Write("hello world", 11), 1);
  f.Close();

  struct Case {
    const char* mode;
    int64_t sizeAfterOpen;
    bool canWrite;
  } cases[] = {{"rb", 11, false}, {"Rb", 11, false}, {"rb+", 11, true}, {"wb", 0, true}};
  for (const Case& c : cases) {
    // Each pass restores the 11 bytes, since the previous pass truncated the file or wrote an "x".
    ASSERT_EQ(f.Open(path.c_str(), "rb+"), 1);
    f.SetSize(0);
    f.Write("hello world", 11);
    f.Close();
    ASSERT_EQ(f.Open(path.c_str(), c.mode), 1) << c.mode;
    EXPECT_EQ(f.GetSize(), c.sizeAfterOpen) << c.mode;
    EXPECT_EQ(f.Write("x", 1), c.canWrite ? 1 : 0) << c.mode;
    f.Close();
  }
}

TEST(File64, ReadWritePositionsAndEnd) {
  TempFolder tmp;
  std::string path = tmp / "g.bin";
  QVFFile64 f;
  ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
  ASSERT_EQ(f.Write("0123456789", 10), 1);
  EXPECT_EQ(f.GetPos(), 10);
  // Eof is 1 right after writing, with no read involved: it reports the position standing at the
  // size.
  EXPECT_EQ(f.Eof(), 1);
  // 10 - 4 = 6, so the read starts at '6' and gets 4 bytes.
  ASSERT_EQ(f.SetPos(-4, 2), 1);
  char buf[16] = {};
  unsigned long got = 99;
  ASSERT_EQ(f.Read(buf, sizeof(buf), &got), 1);  // short read at the end still succeeds
  EXPECT_EQ(got, 4u);
  EXPECT_STREQ(buf, "6789");
  ASSERT_EQ(f.SetPos(2, 0), 1);
  // 2 from the start, then 3 from the current position, gives 5.
  ASSERT_EQ(f.SetPos(3, 1), 1);
  EXPECT_EQ(f.GetPos(), 5);
  EXPECT_EQ(f.Eof(), 0);
  ASSERT_EQ(f.SetSize(3), 1);
  EXPECT_EQ(f.GetSize(), 3);
  // The position 5 lay past the new end and is pulled back to 3.
  EXPECT_EQ(f.GetPos(), 3);
  ASSERT_EQ(f.SetSize(int64_t(5) << 30), 1);  // sparse 5 GiB: sizes are 64-bit
  EXPECT_EQ(f.GetSize(), int64_t(5) << 30);
  // A base other than 0, 1 or 2 is refused.
  EXPECT_EQ(f.SetPos(0, 7), 0);
  f.Close();

  // A closed object answers with failures, never touching a descriptor.
  EXPECT_EQ(f.Read(buf, 1, &got), 0);
  EXPECT_EQ(f.Write(buf, 1), 0);
  EXPECT_EQ(f.GetSize(), -1);
  EXPECT_EQ(f.GetPos(), -1);
  EXPECT_EQ(f.Eof(), 0);
  EXPECT_EQ(f.SetSize(1), 0);
}

TEST(File64, CreateModeAndGbkNames) {
  TempFolder tmp;
  QVFFile64 f;
  std::string gbk = tmp / "\xD6\xD0\xCE\xC4.txt";  // "中文.txt" in GBK
  ASSERT_EQ(f.Open(gbk.c_str(), "wb", 0600), 1);
  f.Close();
  struct stat st;
  std::string utf8 = tmp / "\xE4\xB8\xAD\xE6\x96\x87.txt";
  ASSERT_EQ(stat(utf8.c_str(), &st), 0) << "stored under its UTF-8 name";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Bytes that are no GBK text are refused, not passed through.
  std::string bad = tmp / "\x81\x20.txt";
  // Nothing is created either, as the check below shows.
  EXPECT_EQ(f.Open(bad.c_str(), "wb"), 0);
  EXPECT_EQ(QVFIsExist(bad.c_str(), 3), 0);
}

}  // namespace
