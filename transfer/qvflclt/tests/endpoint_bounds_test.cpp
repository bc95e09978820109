// What a download writes is bounded by what the listing promised and by the
// target folder: a peer that never ends a file is stopped at the file's listed
// size, and a staged file never takes over a name someone planted beside the
// target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "endpoint_test_worker.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh local folder as the worker's home, a peer folder for the fake peer's read
// log and for files that must stay untouched, and a run flag of 1, so that only the code under
// test ends a transfer.
class DownloadBounds : public ::testing::Test {
 protected:
  // Runs once for the suite, before any endpoint exists: the static install folder outlives every
  // test, and the settings are reloaded so that its 100 ms reconnect pause holds before
  // QVPlusInitialize runs.
  static void SetUpTestSuite() {
    static TempFolder install;
    fs::create_directories(install / "config");
    std::ofstream(install / "config/settings.ini") << "[fltransfer]\nreconnect_pause_ms=100\n";
    setenv("QORSYS_HOME", install.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
    ASSERT_TRUE(QVPlusInitialize());
  }
  // The temp folder's path ends in a separator, so one character is cut and Local can join with a
  // '/': a path of "/tmp/abc/" gives home "/tmp/abc" and Local("/f") gives "/tmp/abc/f".
  void SetUp() override { worker_.home = local_.Path().substr(0, local_.Path().size() - 1); }
  std::string Local(const std::string& relative) { return worker_.home + relative; }
  // Sorted, so the listing compares equal to an expected vector whatever order the directory
  // yields; links and staged parts are listed too.
  std::vector<std::string> LocalNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(worker_.home)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder local_;
  TempFolder peerFolder_;
  TestWorker worker_;
  std::atomic<int> run_{1};
};

// Each listed size, 0, 10 and 100000, gets its own download against the endless peer; every one
// must fail and leave the home empty.
TEST_F(DownloadBounds, APeerThatNeverEndsAFileIsStoppedAtItsListedSize) {
  const std::string log = peerFolder_ / "reads.log";
  Child peer({"/usr/bin/python3", QVFL_ENDLESS, log});
  ASSERT_TRUE(peer.ready);
  auto endpoint = QVFLCreateEndpoint(AccountOf(QVFL_PEER), &worker_, &run_);
  tagNetConnInfo c{};
  c.flags = QV_CONN_TCP | QV_PROXY_NONE;
  qvm::SetField(c.host, "127.0.0.1");
  c.port = peer.port;
  c.connectTimeout = c.sendTimeout = c.recvTimeout = 20;
  qvm::SetField(c.user, "anyone");
  qvm::SetField(c.password, "pw");
  char error[kQVFLErrorSize] = {};
  ASSERT_TRUE(endpoint->Connect(&c, error)) << error;
  ASSERT_TRUE(endpoint->Logon(error, 0)) << error;
  for (const uint64_t listed : {uint64_t{0}, uint64_t{10}, uint64_t{100000}}) {
    SCOPED_TRACE(listed);
    // Removed for each size, so that the furthest offset is taken only from this download's reads.
    std::remove(log.c_str());
    tagFLEntry e{};
    qvm::SetField(e.path, "/endless");
    e.size = listed;
    e.writeTime = kTime;
    qvm::SetField(endpoint->m_localPath, Local("/endless"));
    EXPECT_FALSE(endpoint->Download(&e));
    EXPECT_EQ(LocalNames(), std::vector<std::string>{}) << "no file, no staged part";
    // No piece is asked for past the listed size.
    std::istringstream reads(ReadAll(log));
    uint64_t offset = 0, length = 0, furthest = 0;
    std::string word;
    while (reads >> word >> offset >> length) furthest = std::max(furthest, offset);
    EXPECT_LE(furthest, listed);
  }
}

TEST_F(DownloadBounds, AStagedFileLeavesWhatWasPlantedBesideTheTarget) {
  // A path endpoint's copy stages its file as a peer download does.
  const std::string remote = peerFolder_ / "remote";
  Put(remote + "/f", "the new content");
  const std::string victim = peerFolder_ / "victim";
  Put(victim, "not to be touched");
  // Links with the names a staged file could take point at the victim, so a write through any one
  // of them would show in the victim's content.
  for (const char* planted : {"/f.qvpart~", "/f.qvpart~XXXXXX", "/f.qvftp-part"})
    fs::create_symlink(victim, Local(planted));
  tagAccountFLTrans account = AccountOf(QVFL_PATH);
  auto endpoint = QVFLCreateEndpoint(account, &worker_, &run_);
  tagNetConnInfo c{};
  qvm::SetField(c.localPath, remote);
  char error[kQVFLErrorSize] = {};
  ASSERT_TRUE(endpoint->Connect(&c, error)) << error;
  tagFLEntry e{};
  qvm::SetField(e.path, "/f");
  e.size = 15;
  e.writeTime = kTime;
  qvm::SetField(endpoint->m_localPath, Local("/f"));
  ASSERT_TRUE(endpoint->Download(&e));
  EXPECT_EQ(ReadAll(Local("/f")), "the new content");
  EXPECT_EQ(ReadAll(victim), "not to be touched");
  // The three planted links are still there beside f, so the copy staged under a name of its own
  // and left no part of it behind.
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"f", "f.qvftp-part", "f.qvpart~", "f.qvpart~XXXXXX"}));
  for (const char* planted : {"/f.qvpart~", "/f.qvpart~XXXXXX", "/f.qvftp-part"})
    EXPECT_TRUE(fs::is_symlink(Local(planted))) << planted;
}

}  // namespace
