/*
 * Tests BackupCutoff's month arithmetic and BackupAt. BackupAt zips the day logs of old months
 * into one archive per month in a backup folder and deletes the logs, or only deletes them when
 * deleteOnly is set. Log() writes files whose modification time comes from their names, and
 * results are checked by listing folders and running unzip and zipinfo on the archives.
 */
#include "qvupdate2/backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qvupdate2/update.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// tm_isdst = -1 lets mktime decide whether daylight saving applies.
std::tm Day(int y, int m, int d, int hh = 0, int mm = 0) {
  std::tm t{};
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = hh, t.tm_min = mm, t.tm_isdst = -1;
  return t;
}

// Collects the command's standard output and expects exit status 0; a failed popen gives an empty
// string.
std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) {
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  return out;
}

// The cases fit the cutoff month = the current month − 1 − days / 32 rounded up, with negative
// days read as 0 and the day field 00. In month 7 with 33 days, 33/32 rounds up to 2, and 7 − 1 −
// 2 gives month 4. Logs dated below the cutoff are the ones handled.
TEST(BackupCutoff, KeepsTheCurrentMonthAndOneMorePerThirtyTwoDays) {
  struct Case {
    std::tm now;
    long days;
    long cutoff;
  } cases[] = {
      {Day(2026, 7, 15), 30, 20260500}, {Day(2026, 1, 10), 30, 20251100}, {Day(2026, 3, 3), 200, 20250700},
      {Day(2026, 7, 15), 32, 20260500}, {Day(2026, 7, 15), 33, 20260400}, {Day(2026, 7, 15), 64, 20260400},
      {Day(2026, 7, 15), 65, 20260300}, {Day(2026, 2, 1), 0, 20260100},   {Day(2026, 12, 31), 400, 20251000},
      {Day(2026, 7, 15), -500, 20260600},  // a negative setting keeps at least the previous month
  };
  for (const Case& c : cases) EXPECT_EQ(qvupd::BackupCutoff(c.days, c.now), c.cutoff) << c.days;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = tmp_ / "loginfo/flservice/";
    archives_ = tmp_ / "loginfo/backup/flservice/";
    fs::create_directories(logs_);
  }
  // A day's log whose modification time is 23:10:20 of that day.
  void Log(const std::string& name, const std::string& content = "line\r\n") {
    std::ofstream(logs_ + name, std::ios::binary) << content;
    // The date comes from the name's leading digits read as yyyymmdd.
    long date = std::atol(name.c_str());
    std::tm t = Day(static_cast<int>(date / 10000), static_cast<int>(date / 100 % 100), static_cast<int>(date % 100), 23, 10);
    // Day takes no seconds, so they are set here.
    t.tm_sec = 20;
    utimbuf times{std::mktime(&t), std::mktime(&t)};
    ::utime((logs_ + name).c_str(), &times);
  }
  void Backup(long days, int deleteOnly, const std::tm& now) {
    qvupd::BackupAt(tmp_.Path().c_str(), "loginfo/backup/flservice/", "loginfo/flservice/", days, deleteOnly, now);
  }
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder tmp_;
  std::string logs_, archives_;
};

// Only names of 8 digits plus ".log" dated below the cutoff are archived. The 7-digit name, the
// ".txt" file, the one with a letter O and "notadate.log" all stay, as do later months.
TEST_F(BackupTest, ArchivesOldMonthsIntoOneZipEach) {
  for (const char* n : {"20260401.log", "20260402.log", "20260430.log", "20260315.log", "20260520.log",
                        "20260714.log", "notadate.log", "2026040.log", "20260401.txt", "2026O401.log"})
    Log(n);
  Backup(30, 0, Day(2026, 7, 15, 8, 5));

  // An archive's name is the logs' yymm, an underscore, and the call's yymmddhhmm.
  EXPECT_EQ(Names(archives_), (std::vector<std::string>{"2603_2607150805.zip", "2604_2607150805.zip"}));
  EXPECT_EQ(Names(logs_), (std::vector<std::string>{"2026040.log", "20260401.txt", "20260520.log", "20260714.log",
                                                    "2026O401.log", "notadate.log"}));
  std::string april = archives_ + "2604_2607150805.zip";
  EXPECT_NE(Output("unzip -t '" + april + "'").find("No errors detected"), std::string::npos);
  // Entries are stored in name order, keep their time to the second, and keep CRLF bytes as
  // written.
  EXPECT_EQ(Output("zipinfo -1 '" + april + "'"), "20260401.log\n20260402.log\n20260430.log\n");
  EXPECT_NE(Output("zipinfo -T '" + april + "' 20260402.log").find("20260402.231020"), std::string::npos);
  EXPECT_EQ(Output("unzip -p '" + april + "' 20260430.log"), "line\r\n");
}

TEST_F(BackupTest, DeleteOnlyMakesNoArchive) {
  for (const char* n : {"20260401.log", "20260315.log", "20260520.log"}) Log(n);
  Backup(30, 1, Day(2026, 7, 15, 8, 5));
  EXPECT_EQ(Names(logs_), (std::vector<std::string>{"20260520.log"}));
  // With deleteOnly set, the archive folder is not even created.
  EXPECT_FALSE(fs::exists(archives_));
}

TEST_F(BackupTest, AThirteenthMonthWaitsForALaterCall) {
  // m / 12 steps the year and m % 12 the month, giving first-of-month logs for 13 consecutive
  // months. One call makes 12 archives and leaves the newest.
  for (int m = 0; m < 13; ++m) Log(std::to_string(20240100 + (2024 + m / 12 - 2024) * 10000 + (m % 12) * 100 + 1) + ".log");
  Backup(30, 0, Day(2026, 7, 15, 8, 5));
  EXPECT_EQ(Names(archives_).size(), 12u);
  EXPECT_EQ(Names(logs_), (std::vector<std::string>{"20250101.log"}));
  // One minute later, so the new archive's name differs.
  Backup(30, 0, Day(2026, 7, 15, 8, 6));
  EXPECT_TRUE(Names(logs_).empty());
  EXPECT_TRUE(fs::exists(archives_ + "2501_2607150806.zip"));
}

TEST_F(BackupTest, AnExistingArchiveIsNeverOverwritten) {
  fs::create_directories(archives_);
  // An archive of the same name already exists, so neither it nor the log is touched.
  std::ofstream(archives_ + "2604_2607150805.zip") << "earlier archive";
  Log("20260401.log");
  Backup(30, 0, Day(2026, 7, 15, 8, 5));
  std::ifstream in(archives_ + "2604_2607150805.zip");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier archive");
  EXPECT_EQ(Names(logs_), (std::vector<std::string>{"20260401.log"}));
}

TEST_F(BackupTest, NothingIsDeletedWhenTheArchiveCannotBeWritten) {
  // 200000 random bytes compress poorly, so the archive must pass the 64 KiB file-size limit set
  // below.
  std::mt19937 random(7);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Log("20260401.log", noise);
  Log("20260402.log", "small");
  fs::create_directories(archives_);

  // The file-size limit makes the archive's writes fail the way a full disk would.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Backup(30, 0, Day(2026, 7, 15, 8, 5));
  // Limit and handler are restored before the expectations, so later files and tests are not held
  // to 64 KiB.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(Names(logs_), (std::vector<std::string>{"20260401.log", "20260402.log"}));
  EXPECT_TRUE(Names(archives_).empty());
  // The log is still whole, and no partial archive is left.
  EXPECT_EQ(fs::file_size(logs_ + "20260401.log"), noise.size());

  Backup(30, 0, Day(2026, 7, 15, 8, 6));
  EXPECT_TRUE(Names(logs_).empty());
  EXPECT_EQ(Names(archives_), (std::vector<std::string>{"2604_2607150806.zip"}));
}

}  // namespace
