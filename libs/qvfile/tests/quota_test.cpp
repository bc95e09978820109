// The directory-size monitor is one object per process, so these cases run in
// order: off, following folders, then a stop in the middle of a long scan.
#include "qvfile/quota.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "temp_folder.h"

namespace {

// A watched folder's size becomes known within a pass or two; the bound only
// keeps a broken monitor from hanging the test.
constexpr int kWaitMs = 60000;

int64_t FindTotal(const std::string& folder) {
  FILE* p = popen(("find '" + folder + "' -type f -printf '%s\\n'").c_str(), "r");
  int64_t total = 0;
  long long size;
  while (p && std::fscanf(p, "%lld", &size) == 1) total += size;
  if (p) pclose(p);
  return total;
}

int64_t WaitForSize(const std::string& folder, int64_t want) {
  int64_t now = QVFQuotaSize(folder.c_str());
  for (int waited = 0; now != want && waited < kWaitMs; waited += 50) {
    qvplat::SleepMs(50);
    now = QVFQuotaSize(folder.c_str());
  }
  return now;
}

void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

TEST(Quota, OffWithoutTheKey) {
  TempFolder tmp;
  EXPECT_EQ(QVFileInitialize("quota=0;"), 0);
  EXPECT_EQ(QVFileInitialize("other=1;"), 0);
  EXPECT_EQ(QVFileInitialize(nullptr), 0);
  std::ofstream(tmp / "f") << "12345";
  EXPECT_EQ(QVFQuotaSize(tmp.Path().c_str()), 0);
  qvplat::SleepMs(100);
  EXPECT_EQ(QVFQuotaSize(tmp.Path().c_str()), 0);
}

TEST(Quota, TotalsMatchFindAndFollowChanges) {
  // 50,000 files at full size; the reduced run keeps every kind of entry and a
  // total past 32 bits, which is what the comparison is about.
  const bool full = std::getenv("QV_FULL") && std::string(std::getenv("QV_FULL")) == "1";
  const int files = full ? 50000 : 5000, perFolder = 500;
  TempFolder tmp;
  std::string root = tmp / "quota";
  for (int i = 0; i < files; ++i) {
    std::string folder = root + "/d" + std::to_string(i / perFolder) + "/e" + std::to_string(i % 3);
    if (i % perFolder < 3) Shell("mkdir -p '" + folder + "'");
    std::ofstream(folder + "/f" + std::to_string(i), std::ios::binary) << std::string(i % 997, 'x');
  }
  Shell("truncate -s 5G '" + root + "/sparse.bin'");        // past 2^32 bytes
  Shell("ln -s /etc '" + root + "/link_to_etc'");          // links are never followed
  Shell("ln -s '" + root + "/sparse.bin' '" + root + "/link_to_file'");
  const int64_t expected = FindTotal(root);
  ASSERT_GT(expected, int64_t(1) << 32);

  // Passes follow each other quickly so that the test waits for scans, not pauses.
  QVFQuotaSetPassPause(20);
  ASSERT_NE(QVFileInitialize("quota=1;"), 0);
  // The first ask walks the tree at once: a quota checked against nothing would take anything.
  EXPECT_EQ(QVFQuotaSize((root + "/").c_str()), expected);
  EXPECT_EQ(QVFQuotaSize((root + "//").c_str()), expected);  // the same folder, normalised

  // A file added to or removed from the folder itself moves its time and is seen at the next pass.
  std::ofstream(root + "/added.bin", std::ios::binary) << std::string(123457, 'a');
  EXPECT_EQ(WaitForSize(root, expected + 123457), expected + 123457);
  EXPECT_EQ(FindTotal(root), expected + 123457);
  Shell("rm '" + root + "/added.bin' '" + root + "/sparse.bin'");
  int64_t smaller = FindTotal(root);
  EXPECT_EQ(WaitForSize(root, smaller), smaller);
}

// Below the folder itself: a file added deep down moves only its own folder's
// time, and a file rewritten in place moves none; what the daemon reports
// written counts at once.
TEST(Quota, ChangesDeepDownAndWrittenBytesCount) {
  TempFolder tmp;
  const std::string root = tmp / "deep";
  std::filesystem::create_directories(root + "/a/b/c");
  std::ofstream(root + "/a/b/c/f", std::ios::binary) << std::string(1000, 'x');
  QVFQuotaSetPassPause(20);
  ASSERT_NE(QVFileInitialize("quota=1;"), 0);
  ASSERT_EQ(QVFQuotaSize(root.c_str()), 1000);
  std::ofstream(root + "/a/b/c/g", std::ios::binary) << std::string(500, 'y');
  EXPECT_EQ(WaitForSize(root, 1500), 1500);
  std::filesystem::create_directories(root + "/a/b/new");
  std::ofstream(root + "/a/b/new/h", std::ios::binary) << std::string(30, 'z');
  EXPECT_EQ(WaitForSize(root, 1530), 1530);

  // The monitor rests between passes: what is reported written shows before any scan.
  QVFQuotaSetPassPause(600000);
  qvplat::SleepMs(200);  // lets the pass under way end and the long rest begin
  QVFQuotaAdd(root.c_str(), 700);
  EXPECT_EQ(QVFQuotaSize(root.c_str()), 2230);
  QVFQuotaAdd((root + "/").c_str(), UINT64_MAX);  // sums saturate, never wrap
  EXPECT_EQ(QVFQuotaSize(root.c_str()), INT64_MAX);
  QVFQuotaSetPassPause(20);
  QVFileRelease();  // wakes the rest; the next start runs passes again
  ASSERT_NE(QVFileInitialize("quota=1;"), 0);
  EXPECT_EQ(WaitForSize(root, 1530), 1530);
}

TEST(Quota, ReleaseEndsALongScan) {
  TempFolder tmp;
  std::string root = tmp / "wide";
  // Thousands of folders: the monitor pauses after each, so the scan runs for seconds.
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) std::filesystem::create_directories(root + "/" + std::to_string(i) + "/" + std::to_string(j));
  std::ofstream(root + "/0/0/f") << "x";
  QVFQuotaSetPassPause(20);
  ASSERT_NE(QVFileInitialize("quota=1;"), 0);
  uint64_t finished = QVFQuotaScans();
  QVFQuotaSize(root.c_str());
  int waited = 0;
  while (!QVFQuotaScanning() && waited < kWaitMs) {
    qvplat::SleepMs(1);
    ++waited;
  }
  ASSERT_TRUE(QVFQuotaScanning());
  EXPECT_EQ(QVFileRelease(), 1);      // the thread ended within the 10 s wait
  EXPECT_EQ(QVFQuotaScans(), finished);  // the scan gave up instead of finishing
  EXPECT_EQ(QVFQuotaSize(root.c_str()), 0);
}

}  // namespace
