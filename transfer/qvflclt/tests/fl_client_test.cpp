#include "qvflclt/fl_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/install_path.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/dir_listing.h"
#include "qvplus/file_info.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the file transfer worker, which arrives with the worker itself.
class RecordingWorker : public IFLTransferWorker {
 public:
  RecordingWorker(std::vector<std::string>* events, const FLWorkerContext& c)
      : events_(events), account_(c.account), today_(c.today) {}
  bool Start() override {
    id_ = QVPGetNewID();
    // as a transfer would count a file
    today_->UpdateInfo(account_->id, (qvm::GetField(account_->homepath) + "/moved.txt").c_str(), 0, 1, 1);
    events_->push_back("start " + qvm::GetField(account_->connection.name));
    return true;
  }
  void Stop() override { events_->push_back("stop " + qvm::GetField(account_->connection.name)); }
  uint64_t OnlineId() const override { return id_; }
  void SetSpeed(unsigned long down, unsigned long up) override {
    events_->push_back("speed " + std::to_string(down) + "/" + std::to_string(up));
  }
  void RunControl(bool start) override { events_->push_back(start ? "run" : "halt"); }

 private:
  std::vector<std::string>* events_;
  tagAccountFLTrans* account_;
  QVPFileInfo* today_;
  uint64_t id_ = 0;
};

// The names of a listing, in its order.
std::vector<std::string> ListedNames(const QVMData& out) {
  std::vector<std::string> names;
  const char* p = out.Buffer();
  const char* end = p + out.Length();
  while (p + sizeof(tagQVPListHead) < end) {
    const char* name = p + sizeof(tagQVPListHead);
    const char* stop = static_cast<const char*>(std::memchr(name, '\\', end - name));
    if (!stop) break;
    names.emplace_back(name, stop);
    p = stop + 1;
  }
  return names;
}

uint32_t StatCount(const QVMData& out, const std::string& name) {
  const char* p = out.Buffer();
  const char* end = p + out.Length();
  while (p + sizeof(tagQVPListHead) < end) {
    tagQVPListHead head;
    std::memcpy(&head, p, sizeof head);
    const char* n = p + sizeof head;
    const char* stop = static_cast<const char*>(std::memchr(n, '\\', end - n));
    if (!stop) break;
    if (std::string(n, stop) == name) return head.statCount;
    p = stop + 1;
  }
  return 0;
}

// A day file of the access counts holding one path counted for account 1.
void SaveDayFile(const std::string& folder, unsigned long date, const std::string& path, unsigned long count) {
  QVPFileInfo day;
  day.UpdateInfo(1, path.c_str(), 0, count, 1);
  ASSERT_EQ(day.Save("%s%lu.log", folder.c_str(), date), 1);
}

class FLClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QORSYS_HOME", tmp_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    QVPlusInitialize();
    QVTSetClock(1783166400);  // 2026-07-04
    QVTKeepwatch();
    QVIIsUpdate(6, YYYYMMDD.load(), 120000);
  }
  void TearDown() override {
    QVTSetClock(0);
    ::unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
  }
  std::unique_ptr<CQVFLClient> Open() {
    auto c = std::make_unique<CQVFLClient>(0, 0, nullptr);
    c->SetWorkerFactory([this](const FLWorkerContext& ctx) { return std::make_unique<RecordingWorker>(&events_, ctx); });
    return c;
  }
  static tagAccountFLTrans* Account(const char* name, uint8_t mode = 0) {
    static tagAccountFLTrans a;
    std::memset(&a, 0, sizeof a);
    qvm::SetField(a.connection.name, name);
    qvm::SetField(a.homepath, "/tmp/none");
    qvm::SetField(a.startpath, "/");
    a.mode = mode;
    return &a;
  }
  void CopyGolden() { fs::copy(std::string(QVFL_GOLDEN) + "config", tmp_ / "config", fs::copy_options::recursive); }

  TempFolder tmp_;   // the install folder
  TempFolder data_;  // account folders: never inside the install folder
  std::vector<std::string> events_;
};

TEST_F(FLClientTest, GoldenFilesLoadAndSaveBackByteForByte) {
  CopyGolden();
  std::string main = ReadAll(tmp_ / "config/fltransfer.ini");
  std::string mirror = ReadAll(tmp_ / "config/fltransfer/mirror.ini");
  std::string ftpin = ReadAll(tmp_ / "config/fltransfer/ftpin.ini");
  {
    auto c = Open();
    tagAccountFLTrans a;
    ASSERT_EQ(c->GetUserInfo(6, &a), 0u);
    EXPECT_EQ(+a.id, 6u);
    EXPECT_EQ(+a.mode, 3);
    EXPECT_EQ(+a.tolerance, 2u);
    EXPECT_EQ(+a.ftptype, 1);
    EXPECT_STREQ(a.homepath, "/srv/data/mirror");
    EXPECT_STREQ(a.startpath, "/reports/");
    EXPECT_STREQ(a.louser, "shareuser");
    EXPECT_STREQ(a.lopasswd, "sharepw");
    EXPECT_STREQ(a.connection.password, "pw1");
    EXPECT_STREQ(a.filemask[0].pattern, "*.txt");
    EXPECT_STREQ(a.delinfo[0].pattern, "*.tmp");
    EXPECT_EQ(+a.netspeed[0].downSpeed, 100u);
    EXPECT_EQ(c->GetUserInfo(9, &a), 202u);
    tagTransDayInfo days[30] = {};
    c->GetTransInfo(6, days);
    EXPECT_EQ(+days[0].uploadBytes, 4096u);
    fs::remove_all(tmp_ / "config");
    c->OnMinute();
  }
  EXPECT_EQ(ReadAll(tmp_ / "config/fltransfer.ini"), main);
  EXPECT_EQ(ReadAll(tmp_ / "config/fltransfer/mirror.ini"), mirror);
  EXPECT_EQ(ReadAll(tmp_ / "config/fltransfer/ftpin.ini"), ftpin);
  EXPECT_EQ(mirror.find("sharepw"), std::string::npos);  // the share password is stored enciphered
}

TEST_F(FLClientTest, PathsAreNormalisedWhenLoaded) {
  fs::create_directories(tmp_ / "config/fltransfer");
  std::ofstream(tmp_ / "config/fltransfer.ini") << "[iteminfo]\r\nitem0=a|1\r\nitem1=b|2\r\n";
  std::ofstream(tmp_ / "config/fltransfer/a.ini") << "[account]\r\nhomepath=D:\\data\\in\\\r\nstartpath=sub\\dir\r\n";
  auto c = Open();
  tagAccountFLTrans a;
  c->GetUserInfo(1, &a);
  EXPECT_STREQ(a.homepath, "D:/data/in");
  EXPECT_STREQ(a.startpath, "sub/dir/");
  c->GetUserInfo(2, &a);  // no file: the defaults
  EXPECT_EQ(+a.tolerance, 1u);
  EXPECT_EQ(+a.timerule, 1);
  EXPECT_STREQ(a.startpath, "/");
}

TEST_F(FLClientTest, ListsTotalsSpeedsAndAccountChanges) {
  CopyGolden();
  auto c = Open();
  c->Start();
  tagUserList rows[4];
  ASSERT_EQ(c->GetUserList(rows, nullptr, 4), 2u);
  EXPECT_STREQ(rows[0].kindText, "fileuser");
  EXPECT_STREQ(rows[0].user, "files.example");
  EXPECT_STREQ(rows[0].memo, "/srv/data/mirror");
  EXPECT_EQ(+rows[0].type, 3u * 65536);
  EXPECT_EQ(+rows[1].type, 65536u + 2);
  EXPECT_EQ(+rows[0].todayLogons, 0u);  // no day figures in this list

  tagTotalInfo totals[8];
  ASSERT_EQ(c->GetTotalInfo(0xFFFFFFFFUL, 20260101, 20261231, 8, totals), 3);
  EXPECT_EQ(+totals[0].kind, 2);  // mode 3: upload
  EXPECT_EQ(+totals[2].kind, 1);  // mode 1 is still a download

  c->OnMinute();  // 12:00 lies in the mirror's speed window: 100 K/s down, 50 up
  EXPECT_EQ(events_, (std::vector<std::string>{"start mirror", "speed 100/50"}));
  EXPECT_NE(ReadAll(tmp_ / "transinfo/fltransfer/20260704.log").find("moved.txt"), std::string::npos);

  events_.clear();
  EXPECT_EQ(c->SetUserInfo(0, Account("MIRROR")), 201u);
  EXPECT_EQ(c->SetUserInfo(0, Account("../up")), 209u);
  EXPECT_EQ(c->SetUserInfo(42, Account("new")), 202u);
  ASSERT_EQ(c->SetUserInfo(6, Account("renamed", 2)), 0u);
  EXPECT_FALSE(fs::exists(tmp_ / "config/fltransfer/mirror.ini"));
  EXPECT_TRUE(fs::exists(tmp_ / "config/fltransfer/renamed.ini"));
  EXPECT_EQ(events_, (std::vector<std::string>{"stop mirror", "start renamed"}));
  ASSERT_EQ(c->DelAccount(7), 0u);
  EXPECT_FALSE(fs::exists(tmp_ / "config/fltransfer/ftpin.ini"));
  EXPECT_EQ(ReadAll(tmp_ / "config/fltransfer.ini"), "[system]\r\nidmax=8\r\n[iteminfo]\r\nitem0=renamed|6\r\n");
}

// Runs work as root in the account's home and, for a path endpoint, in the
// path's folder: neither may reach the install folder (the test's folder).
TEST_F(FLClientTest, LocalFoldersThatReachTheInstallFolderAreRefused) {
  const std::string inst = tmp_.Path();
  auto c = Open();
  struct Case {
    std::string home;
    uint8_t endpoint;
    std::string base;
    unsigned long result;
  } cases[] = {
      {inst, QVFL_PEER, "", 209},
      {inst + "config", QVFL_PEER, "", 209},
      {inst + "x/../config", QVFL_PEER, "", 209},
      {"/tmp/none", QVFL_PATH, inst + "config/", 209},
      {"/tmp/none", QVFL_PATH, "/", 209},
      {"config", QVFL_PEER, "", 0},  // runs refuse a relative or empty folder
      {"/tmp/none", QVFL_PATH, "", 0},
      {"/tmp/none", QVFL_PATH, "/tmp/none2", 0},
      {"/tmp/none", QVFL_FTP, inst, 0},  // an FTP server's folder is not one of this machine
      {"/tmp/none", QVFL_PEER, inst, 0},
  };
  int n = 0;
  for (const Case& k : cases) {
    tagAccountFLTrans* a = Account(("a" + std::to_string(n++)).c_str());
    qvm::SetField(a->homepath, k.home);
    a->endpoint = k.endpoint;
    qvm::SetField(a->connection.localPath, k.base);
    EXPECT_EQ(c->SetUserInfo(0, a), k.result) << k.home << " " << int{k.endpoint} << " " << k.base;
  }
  c.reset();

  // A home edited into the file by hand: the account loads disabled and never runs.
  fs::remove_all(tmp_ / "config");
  CopyGolden();
  const std::string file = tmp_ / "config/fltransfer/mirror.ini";
  std::string text = ReadAll(file);
  const std::string was = "homepath=/srv/data/mirror";
  text.replace(text.find(was), was.size(), "homepath=" + inst + "config");
  std::ofstream(file, std::ios::binary) << text;
  events_.clear();
  c = Open();
  c->Start();
  tagAccountFLTrans a;
  ASSERT_EQ(c->GetUserInfo(6, &a), 0u);
  EXPECT_EQ(+a.disabled, 1);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "start mirror"), 0);
}

TEST_F(FLClientTest, FileListingsAndTheYearTree) {
  std::string home = data_ / "home";
  fs::create_directories(home + "/sub");
  std::ofstream(home + "/a.txt") << "a";
  std::ofstream(home + "/sub/b.txt") << "b";
  auto c = Open();
  tagAccountFLTrans* a = Account("files");
  qvm::SetField(a->homepath, home);
  ASSERT_EQ(c->SetUserInfo(0, a), 0u);

  // Counts of the last year come from the day files; an empty day file goes.
  std::string stats = tmp_ / "transinfo/fltransfer/";
  fs::create_directories(stats);
  SaveDayFile(stats, 20260630, home + "/a.txt", 3);
  SaveDayFile(stats, 20260620, home + "/a.txt", 5);   // older than a week: its times count, its numbers do not
  SaveDayFile(stats, 20250601, home + "/a.txt", 50);  // more than a year ago
  std::ofstream(stats + "20260701.log").close();
  c->OnNewDay();
  EXPECT_FALSE(fs::exists(stats + "20260701.log"));
  EXPECT_TRUE(fs::exists(stats + "20250601.log"));

  QVMData out;
  c->GetFileInfo(1, "/", &out);
  auto names = ListedNames(out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(StatCount(out, "a.txt"), 3u);

  c->GetFileInfo(1, "/sub/", &out);
  EXPECT_EQ(ListedNames(out), (std::vector<std::string>{"b.txt"}));

  for (const char* refused : {"/../", "/sub/../../etc/", "\\..\\"}) {
    EXPECT_EQ(c->GetFileInfo(1, refused, &out), 1) << refused;
    EXPECT_EQ(out.Length(), 1u) << refused;
  }
  EXPECT_EQ(c->GetFileInfo(99, "/", &out), 1);
  EXPECT_EQ(out.Length(), 1u);
}

// After a restart the store alone, with no new day yet, lists the year's counts
// and keeps today's earlier counts in today's file.
TEST_F(FLClientTest, DayTreesAreBuiltAtLoad) {
  std::string home = data_ / "home";
  std::string stats = tmp_ / "transinfo/fltransfer/";
  fs::create_directories(home);
  fs::create_directories(stats);
  std::ofstream(home + "/a.txt") << "a";
  SaveDayFile(stats, 20260630, home + "/a.txt", 3);
  SaveDayFile(stats, 20260704, home + "/a.txt", 2);  // today, before the restart
  fs::create_directories(tmp_ / "config/fltransfer");
  std::ofstream(tmp_ / "config/fltransfer.ini") << "[iteminfo]\r\nitem0=files|1\r\n";
  std::ofstream(tmp_ / "config/fltransfer/files.ini") << "[account]\r\nhomepath=" << home << "\r\n";

  auto c = Open();
  QVMData out;
  c->GetFileInfo(1, "/", &out);
  EXPECT_EQ(StatCount(out, "a.txt"), 5u);
  c->Start();  // its worker counts a file today
  c->OnMinute();
  const std::string today = ReadAll(stats + "20260704.log");
  EXPECT_NE(today.find("a.txt"), std::string::npos) << today;
  EXPECT_NE(today.find("moved.txt"), std::string::npos) << today;
}

// Counts of the ending day that no minute has saved yet reach that day's file,
// not the new day's, and so the year's tree.
TEST_F(FLClientTest, NewDaySavesTheEndingDaysLastCountsFirst) {
  const std::string stats = tmp_ / "transinfo/fltransfer/";
  const std::string home = data_ / "home";
  fs::create_directories(home);
  std::ofstream(home + "/moved.txt") << "m";
  auto c = Open();
  tagAccountFLTrans* a = Account("files");
  qvm::SetField(a->homepath, home);
  ASSERT_EQ(c->SetUserInfo(0, a), 0u);  // its worker counts moved.txt at once
  ASSERT_FALSE(fs::exists(stats + "20260704.log"));

  SetTestClock(20260705, 1);
  c->OnNewDay();
  EXPECT_NE(ReadAll(stats + "20260704.log").find("moved.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(stats + "20260705.log"));
  QVMData out;
  c->GetFileInfo(1, "/", &out);
  EXPECT_EQ(StatCount(out, "moved.txt"), 1u);
}

}  // namespace
