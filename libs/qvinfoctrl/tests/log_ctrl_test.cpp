/*
 * Runs IQVLogCtrl against a private install folder. Entries from Write and Error are held in
 * memory, numbered by sequence, and reach one CRLF-ended day file per date on Flush or on
 * destruction. The fixture points QORSYS_HOME at a fresh temporary folder, resets the cached
 * install folder and sets the shared clock copy through QVIIsUpdate, so entries carry the date
 * kept in today_. Tests read the day files directly and compare them with what Read returns,
 * covering reloads, field cleaning, concurrent writers and failed flushes. Two tests run the probe
 * program under faketime to freeze or advance the clock.
 */
#include "qvinfoctrl/log_ctrl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/install_path.h"
#include "qvinfoctrl/schedule_checks.h"

namespace {

// Reads the file as bytes so CR and LF survive; a missing file gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on CRLF only, so a lone CR or LF stays inside a line. A final CRLF adds no empty line,
// because pos jumps past it to the end, while a last line without CRLF is still kept.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Keeps only names of 12 characters ending in .log, that is eight characters plus the extension,
// so 2020010.log is ignored. ls prints names sorted, which puts day files in date order.
std::vector<std::string> DayFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::string cmd = "ls '" + folder + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  char line[256];
  while (p && fgets(line, sizeof(line), p)) {
    std::string name(line);
    // Drops the newline that fgets keeps.
    name.erase(name.find_last_not_of("\n") + 1);
    if (name.size() == 12 && name.substr(8) == ".log") names.push_back(name);
  }
  if (p) pclose(p);
  return names;
}

class LogCtrl : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/qvlog.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    home_ = std::string(folder) + "/";
    logs_ = home_ + "loginfo/";
    ASSERT_EQ(::mkdir(logs_.c_str(), 0700), 0);
    ::setenv("QORSYS_HOME", home_.c_str(), 1);
    qvplat::ResetInstallFolder();
    // The second argument turns verbose logging on and the first is zero; ReloadChoosesDayFiles
    // shows a non-zero first argument making a reload skip earlier day files. TearDown restores
    // this state.
    QVISetLogEnv(0, 1);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Packs the local date as YYYYMMDD, for example 8 July 2026 gives 2026*10000 + 7*100 + 8 =
    // 20260708, the form of day file names and entry dates.
    today_ = unsigned((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
    // tm_wday counts Sunday as 0, but the clock copy takes weekdays 1 to 7, so Sunday is passed as
    // 7; the time is fixed at noon.
    QVIIsUpdate(tm.tm_wday ? tm.tm_wday : 7, today_, 120000);
  }
  void TearDown() override {
    QVISetLogEnv(0, 1);
    std::system(("rm -rf '" + home_ + "'").c_str());
  }
  std::string TodayFile() const { return logs_ + std::to_string(today_) + ".log"; }
  // Asks for every date from 0 to 99991231 starting at sequence from, up to 1000 entries, then
  // shrinks the vector to the count Read returns.
  std::vector<tagQvpLogInfo> ReadAllEntries(IQVLogCtrl& log, unsigned long from = 0) {
    std::vector<tagQvpLogInfo> out(1000);
    out.resize(log.Read(0, 99991231, from, out.size(), out.data()));
    return out;
  }

  std::string home_, logs_;
  unsigned today_ = 0;
};

TEST_F(LogCtrl, VerboseFlagAndForcedEntries) {
  IQVLogCtrl log(0, "%s", logs_.c_str());
  QVISetLogEnv(0, 0);
  // With verbose off, an unforced Write still returns 1 but keeps nothing.
  EXPECT_EQ(log.Write(1, QV_LOG_LOGON, 0, "alice", "quiet", 0), 1);
  EXPECT_TRUE(ReadAllEntries(log).empty());
  EXPECT_EQ(log.Write(1, QV_LOG_LOGON, 0, "alice", "forced", 1), 1);
  EXPECT_EQ(log.Error(QV_LOG_SERVICE, 7, "svc", "failed: %s", "disk"), 1);  // errors always
  auto entries = ReadAllEntries(log);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].text, "forced");
  // The dropped entry used no number, so the forced entry is sequence 1.
  EXPECT_EQ(uint32_t(entries[0].sequence), 1u);
  EXPECT_EQ(uint32_t(entries[1].type), QV_LOG_ERROR);
  EXPECT_STREQ(entries[1].text, "failed: disk");
  EXPECT_EQ(uint32_t(entries[1].value), 7u);
  EXPECT_EQ(uint32_t(entries[1].date), today_);
}

TEST_F(LogCtrl, LinesOfTheDayFile) {
  IQVLogCtrl log(0, "%s", logs_.c_str());
  log.Write(1, QV_LOG_DOWNLOAD, 42, nullptr, "no who", 1);
  log.Write(3, QV_LOG_UPLOAD, 7, "", std::string(300, 'x').c_str(), 1);
  // Outside text can neither start a new line nor shift the fields of a reload.
  log.Write(1, QV_LOG_LOGON, 1, "ev|il\r\nwho", "text|with|bars\r\n120000|2|0|forged|0|line", 1);
  log.Flush();
  auto lines = Lines(ReadAll(TodayFile()));
  ASSERT_EQ(lines.size(), 3u);
  // Returns the n-th bar-separated field, counting the time as field 0. Field 5, the text, runs to
  // the end of the line because it may hold bars itself.
  auto field = [](const std::string& line, int n) {
    size_t pos = 0;
    for (int i = 0; i < n; ++i) pos = line.find('|', pos) + 1;
    return line.substr(pos, n < 5 ? line.find('|', pos) - pos : std::string::npos);
  };
  EXPECT_EQ(field(lines[0], 1), "1");
  EXPECT_EQ(field(lines[0], 2), "4");
  // A null who is written as N/A, and the empty who of the second entry gets the same.
  EXPECT_EQ(field(lines[0], 3), "N/A");
  EXPECT_EQ(field(lines[0], 4), "42");
  EXPECT_EQ(field(lines[0], 5), "no who");
  EXPECT_EQ(field(lines[1], 3), "N/A");
  // The 300-character text is cut to 250.
  EXPECT_EQ(field(lines[1], 5), std::string(250, 'x'));
  // In who, each bar, CR and LF becomes one space; in the text only CR and LF do, since the text
  // is the last field and its bars cannot shift the others.
  EXPECT_EQ(field(lines[2], 3), "ev il  who");
  EXPECT_EQ(field(lines[2], 5), "text|with|bars  120000|2|0|forged|0|line");

  // What memory holds matches the file, also after a reload.
  auto before = ReadAllEntries(log);
  // Constructed with 1, this second controller loads the day file just written, so the
  // field-by-field comparison shows that writing and parsing agree.
  IQVLogCtrl again(1, "%s", logs_.c_str());
  auto after = ReadAllEntries(again);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_STREQ(after[i].who, before[i].who);
    EXPECT_STREQ(after[i].text, before[i].text);
    EXPECT_EQ(uint32_t(after[i].value), uint32_t(before[i].value));
    EXPECT_EQ(uint32_t(after[i].event), uint32_t(before[i].event));
    EXPECT_EQ(uint32_t(after[i].time), uint32_t(before[i].time));
  }
  // A second flush writes nothing again.
  log.Flush();
  again.Flush();
  // Still three lines: the first flush wrote everything, and entries loaded into again are not
  // treated as unwritten.
  EXPECT_EQ(Lines(ReadAll(TodayFile())).size(), 3u);
}

TEST_F(LogCtrl, ReloadNumbering) {
  {
    IQVLogCtrl log(0, "%s", logs_.c_str());
    for (const char* t : {"one", "two", "three"}) log.Write(1, 0, 0, "w", t, 1);
  }  // destruction flushes
  IQVLogCtrl log(1, "%s", logs_.c_str());
  EXPECT_EQ(log.ReloadCount(), 1u);
  auto entries = ReadAllEntries(log);
  ASSERT_EQ(entries.size(), 3u);
  // Reloaded entries are numbered 1 to 3 in file order.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(uint32_t(entries[i].sequence), i + 1);
  EXPECT_STREQ(entries[2].text, "three");
  log.Write(1, 0, 0, "w", "four", 1);
  entries = ReadAllEntries(log);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(uint32_t(entries[3].sequence), 5u);  // counter n + 1, the new entry n + 2
  // from is inclusive: starting at 5 returns just the new entry.
  EXPECT_EQ(ReadAllEntries(log, 5).size(), 1u);
  log.Flush();
  EXPECT_EQ(Lines(ReadAll(TodayFile())).size(), 4u);  // reloaded entries are not written again
  // LoadLocal replaces memory rather than adding to it, so the count stays 4 while ReloadCount
  // rises.
  log.LoadLocal();
  EXPECT_EQ(log.ReloadCount(), 2u);
  EXPECT_EQ(ReadAllEntries(log).size(), 4u);
}

TEST_F(LogCtrl, ReloadChoosesDayFiles) {
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(logs_ + name, std::ios::binary) << content;
  };
  write("20200101.log", "10000|1|0|old|1|before keep-from\r\n");
  write("20200102.log", "10000|1|0|a|1|kept\r\n20000|1|0|b|2|also kept\r\nbroken line\r\n30000|1|0|c|3|after the break\r\n");
  write("20200103.log", "");                        // empty: deleted
  write("99991231.log", "10000|1|0|x|1|future\r\n");  // after the clock copy's date
  write("2020010.log", "10000|1|0|x|1|bad name\r\n");
  write("20200104.log", "10000|1|0|short|5\r\n40000|1|0|d|4|\r\n20000|1|0|three bars\r\n50000|1|0|e|6|\r\n");
  // Keep-from date 20200102: 20200101.log is skipped.
  QVISetLogEnv(20200102, 1);
  IQVLogCtrl log(1, "%s", logs_.c_str());
  auto entries = ReadAllEntries(log);
  // A line that does not parse ends the reading of its file. That leaves the two lines before the
  // broken line of 20200102 and the two before the three-bar line of 20200104. The future and
  // misnamed files add nothing. Numbering runs on across files.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_STREQ(entries[0].text, "kept");
  EXPECT_EQ(uint32_t(entries[0].date), 20200102u);
  EXPECT_EQ(uint32_t(entries[1].value), 2u);
  EXPECT_STREQ(entries[2].who, "short");  // a value without text
  EXPECT_EQ(uint32_t(entries[2].value), 5u);
  EXPECT_STREQ(entries[2].text, "");
  EXPECT_STREQ(entries[3].who, "d");
  EXPECT_EQ(uint32_t(entries[3].sequence), 4u);
  EXPECT_FALSE(std::ifstream(logs_ + "20200103.log").good());
  EXPECT_TRUE(std::ifstream(logs_ + "20200101.log").good());  // skipped, not deleted

  // Date range and sequence filters of Read.
  std::vector<tagQvpLogInfo> out(10);
  // Both entries of 20200104.
  EXPECT_EQ(log.Read(20200104, 20200104, 0, 10, out.data()), 2u);
  EXPECT_EQ(log.Read(20200102, 20200102, 2, 10, out.data()), 1u);
  EXPECT_EQ(uint32_t(out[0].sequence), 2u);
  // The count argument caps the result at 3 of 4.
  EXPECT_EQ(log.Read(0, 99991231, 0, 3, out.data()), 3u);

  // Clean deletes every day-named file, including the skipped and future ones, and empties memory.
  log.Clean();
  EXPECT_TRUE(DayFiles(logs_).empty());
  EXPECT_TRUE(ReadAllEntries(log).empty());
}

// Many writers and a flusher at once: every entry reaches its file exactly once.
TEST_F(LogCtrl, ConcurrentWritersAndFlushes) {
  // 16 writers times 50000 entries gives 800000 writes, while another thread flushes every 5 ms.
  const int kThreads = 16;
  const int kPerThread = 50000;
  IQVLogCtrl log(0, "%s", logs_.c_str());
  std::atomic<bool> done{false};
  std::thread flusher([&] {
    while (!done) {
      log.Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      std::string who = "writer" + std::to_string(t);
      for (int i = 0; i < kPerThread; ++i) log.Write(1, 0, static_cast<unsigned>(i), who.c_str(), "entry", 1);
    });
  for (auto& w : writers) w.join();
  done = true;
  flusher.join();
  log.Flush();

  // Each (writer, value) pair appears exactly once across the day files
  // (a run across midnight writes two).
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kPerThread, 0));
  size_t lines = 0;
  for (const std::string& name : DayFiles(logs_)) {
    std::string content = ReadAll(logs_ + name);
    size_t pos = 0;
    while (pos < content.size()) {
      size_t end = content.find("\r\n", pos);
      ASSERT_NE(end, std::string::npos);
      std::string line = content.substr(pos, end - pos);
      pos = end + 2;
      ++lines;
      int t = -1, value = -1;
      // %*u skips the time; the other fields must match what each writer passed.
      ASSERT_EQ(std::sscanf(line.c_str(), "%*u|1|0|writer%d|%d|entry", &t, &value), 2) << line;
      ASSERT_TRUE(t >= 0 && t < kThreads && value >= 0 && value < kPerThread) << line;
      ++seen[t][value];
    }
  }
  // The line total and the per-pair counts together show that no entry was lost or written twice
  // by overlapping flushes.
  EXPECT_EQ(lines, size_t(kThreads) * kPerThread);
  int wrong = 0;
  for (auto& row : seen)
    for (int n : row) wrong += n != 1;
  EXPECT_EQ(wrong, 0);

  // The numbers in memory are 1 to N, once each, in order.
  std::vector<tagQvpLogInfo> page(4096);
  uint32_t expected = 1;
  for (;;) {
    // Each page starts at the next expected number, which works because from is inclusive; any gap
    // or repeat fails the inner check.
    unsigned long n = log.Read(0, 99991231, expected, page.size(), page.data());
    if (n == 0) break;
    for (unsigned long i = 0; i < n; ++i) ASSERT_EQ(uint32_t(page[i].sequence), expected++);
  }
  EXPECT_EQ(expected - 1, uint32_t(kThreads) * kPerThread);
}

TEST_F(LogCtrl, UnwritableFolderKeepsEntriesForTheNextFlush) {
  std::string folder = home_ + "later/";
  IQVLogCtrl log(0, "%s", folder.c_str());
  log.Write(1, 0, 0, "w", "waits", 1);
  log.Flush();  // the folder does not exist yet
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  log.Write(1, 0, 0, "w", "second", 1);
  log.Flush();
  auto lines = Lines(ReadAll(folder + std::to_string(today_) + ".log"));
  // Both entries, the one that waited first, so a failed flush keeps its entries queued in order.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("waits"), std::string::npos);
}

TEST_F(LogCtrl, SqlErrorsAreAppended) {
  LOGSqlError("select 1");
  LOGSqlError("select 2");
  std::string all;
  // All .txt files under sqlerror are joined, because the two calls may fall into different
  // seconds and so into different files.
  for (const char* p : {"sqlerror"}) {
    std::string cmd = "cat '" + home_ + p + "'/*.txt";
    FILE* f = popen(cmd.c_str(), "r");
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) all.append(buf, n);
    pclose(f);
  }
  // Each statement is followed by CRLF and an empty line.
  EXPECT_NE(all.find("select 1\r\n\r\n"), std::string::npos);
  EXPECT_NE(all.find("select 2\r\n\r\n"), std::string::npos);
}

// Under a frozen clock both failures fall into one second: one file holds both.
TEST_F(LogCtrl, SqlErrorsOfOneSecondShareTheFile) {
  // A time without a leading @ holds the faketime clock still. TZ=UTC makes the file name match
  // the given time. ASAN_OPTIONS turns off the sanitizer's link-order check and leak report in the
  // child.
  std::string cmd = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 TZ=UTC QORSYS_HOME='" + home_ +
                    "' faketime -f '2026-07-08 12:00:00' " QV_LOG_PROBE " sql 'update t'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(ReadAll(home_ + "sqlerror/20260708_120000.txt"), "update t first\r\n\r\nupdate t second\r\n\r\n");
}

TEST_F(LogCtrl, EntriesAcrossMidnightGoToTwoDayFiles) {
  // The leading @ starts the clock two seconds before midnight and lets it run; 20 entries 200 ms
  // apart take about 4 s, so they straddle the day change.
  std::string cmd = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 TZ=UTC faketime -f '@2026-07-08 23:59:58' "
                    QV_LOG_PROBE " day '" + logs_ + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto files = DayFiles(logs_);
  ASSERT_EQ(files, (std::vector<std::string>{"20260708.log", "20260709.log"}));
  auto before = Lines(ReadAll(logs_ + files[0]));
  auto after = Lines(ReadAll(logs_ + files[1]));
  EXPECT_EQ(before.size() + after.size(), 20u);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  // Times are HHMMSS without leading zeros, so a time just after midnight starts with 0| rather
  // than 000000|.
  EXPECT_EQ(before[0].substr(0, 7), "235958|");
  EXPECT_EQ(after[0].substr(0, 2), "0|");
}

}  // namespace
