// The FTP endpoint over the project's FTP client against pyftpdlib: entries
// with local times, downloads that take the listed time, uploads that keep
// theirs, and the server's own answers to mkdir and remove.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "endpoint_test_worker.h"
#include "platform/files.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

// pyftpdlib serving root to user "u", password "pw secret", on a port it
// binds itself (a port found free here could be taken before it binds).
struct PyFtpServer {
  // Passing port "0" lets the server bind a port itself; the port is read from the child once it
  // reports one.
  explicit PyFtpServer(const std::string& root)
      : server({"/usr/bin/python3", QVFL_PYFTP, root, "0"}), port(static_cast<uint16_t>(server.port)) {}
  Child server;
  uint16_t port;
};

class FtpEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zone away from UTC, so that a listing or upload time taken in the wrong zone would be
    // hours off and fail the exact time checks; tzset applies the change to this process.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    fs::create_directories(remote());
    fs::create_directories(local());
    server_ = std::make_unique<PyFtpServer>(remote());
    ASSERT_TRUE(server_->server.ready);
    endpoint_ = QVFLCreateEndpoint(AccountOf(QVFL_FTP), &worker_, &run_);
    ASSERT_TRUE(endpoint_);
  }
  std::string remote() const { return root_ / "remote"; }
  std::string local() const { return root_ / "local"; }
  // Returns 1 only when both steps succeed; && skips the logon when the connect fails, and error_
  // is cleared first so that an earlier text is never read as this one's.
  int LogOn(const char* password) {
    tagNetConnInfo c{};
    qvm::SetField(c.host, "127.0.0.1");
    c.port = server_->port;
    c.connectTimeout = c.sendTimeout = c.recvTimeout = 10;
    qvm::SetField(c.user, "u");
    qvm::SetField(c.password, password);
    error_[0] = '\0';
    return endpoint_->Connect(&c, error_) && endpoint_->Logon(error_, 0);
  }

  TempFolder root_;
  TestWorker worker_;
  std::atomic<int> run_{1};
  std::unique_ptr<PyFtpServer> server_;
  std::unique_ptr<CQVFLEndpoint> endpoint_;
  char error_[kQVFLErrorSize] = {};
};

TEST_F(FtpEndpoint, AWrongPasswordFailsWithTheServersTextAndNoPassword) {
  EXPECT_FALSE(LogOn("wrong secret"));
  EXPECT_NE(error_[0], '\0');
  EXPECT_EQ(std::string(error_).find("wrong secret"), std::string::npos) << error_;
}

TEST_F(FtpEndpoint, NoErrorLogOrOnlineTextHoldsThePassword) {
  Put(remote() + "/file", std::string(100000, 'f'));
  struct Case {
    const char* password;
    bool logsOn;
  } cases[] = {{"wrong secret", false}, {"pw secret", true}};
  for (const Case& c : cases) {
    // Cleared for each case, so that the texts of the wrong password's case are not checked again
    // with the right one's.
    worker_.errors.clear();
    worker_.shown.clear();
    ASSERT_EQ(LogOn(c.password) != 0, c.logsOn) << c.password << ": " << error_;
    std::vector<std::string> texts = {error_};
    if (c.logsOn) {
      // A transfer and a refused one put texts before the worker.
      for (const char* path : {"/file", "/missing"}) {
        tagFLEntry e{};
        qvm::SetField(e.path, path);
        qvm::SetField(endpoint_->m_localPath, local() + path);
        error_[0] = '\0';
        endpoint_->Download(&e);
        texts.push_back(error_);
      }
    }
    texts.insert(texts.end(), worker_.errors.begin(), worker_.errors.end());
    texts.insert(texts.end(), worker_.shown.begin(), worker_.shown.end());
    for (const std::string& text : texts) EXPECT_EQ(text.find("secret"), std::string::npos) << c.password << ": " << text;
    // Ends the connection, so that the next case's LogOn starts on a fresh one.
    endpoint_->Shutdown();
  }
}

TEST_F(FtpEndpoint, ListsTransfersAndChangesFoldersThroughTheServer) {
  ASSERT_TRUE(LogOn("pw secret")) << error_;
  // After logon the endpoint has marked the server as able to take a file's time, which the upload
  // below relies on to keep its time.
  EXPECT_EQ(endpoint_->m_timeFlag, 1);
  Put(remote() + "/d/a", "remote content", kTime + 60);
  fs::create_directories(remote() + "/d/sub");

  Listing l;
  ASSERT_TRUE(endpoint_->List(&l.folders, &l.files, "/d/"));
  auto byPath = l.ByPath();
  ASSERT_EQ(l.Count(), 2);
  ASSERT_TRUE(byPath.count("/d/a") && byPath.count("/d/sub"));
  EXPECT_EQ(byPath["/d/a"]->size, 14u);
  // The write time comes back to the exact second, though the server lists in the local zone set
  // in SetUp.
  EXPECT_EQ(byPath["/d/a"]->writeTime, kTime + 60);
  EXPECT_EQ(byPath["/d/a"]->attributes, 0u);
  EXPECT_EQ(byPath["/d/sub"]->attributes, 1u);
  Listing none;
  EXPECT_FALSE(endpoint_->List(&none.folders, &none.files, "/missing/"));

  qvm::SetField(endpoint_->m_localPath, local() + "/a");
  ASSERT_TRUE(endpoint_->Download(byPath["/d/a"]));
  EXPECT_EQ(ReadAll(local() + "/a"), "remote content");
  EXPECT_EQ(TimeOf(local() + "/a"), kTime + 60);
  EXPECT_EQ(worker_.down, 14u);
  // As a run names its files: through the held folder's descriptor.
  const int held = ::open(local().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  qvm::SetField(endpoint_->m_localPath, "/proc/self/fd/" + std::to_string(held) + "/held");
  ASSERT_TRUE(endpoint_->Download(byPath["/d/a"]));
  ::close(held);
  EXPECT_EQ(ReadAll(local() + "/held"), "remote content");
  EXPECT_EQ(TimeOf(local() + "/held"), kTime + 60);

  Put(local() + "/up", "local content", kTime + 120);
  tagFLEntry up{};
  qvm::SetField(up.path, "/d/up");
  up.size = 13;
  up.writeTime = up.accessTime = kTime + 120;
  qvm::SetField(endpoint_->m_localPath, local() + "/up");
  ASSERT_TRUE(endpoint_->Upload(&up));
  EXPECT_EQ(ReadAll(remote() + "/d/up"), "local content");
  EXPECT_EQ(TimeOf(remote() + "/d/up"), kTime + 120);
  EXPECT_EQ(worker_.up, 13u);

  // The cases run in order and build on each other: the second mkdir finds the folder made, and
  // the second rmfile fails because the server answers that the file is already gone.
  struct Case {
    const char* op;
    const char* path;
    bool ok;
    bool exists;
  } cases[] = {
      {"mkdir", "/d/new/", true, true},
      {"mkdir", "/d/new/", true, true},  // made already
      {"rmdir", "/d/sub/", true, false},
      {"rmfile", "/d/a", true, false},
      {"rmfile", "/d/a", false, false},  // the server answers that it is gone
  };
  for (const Case& c : cases) {
    const std::string op = c.op;
    // The second argument of Remove is true only for rmdir.
    const int got = op == "mkdir" ? endpoint_->MkDir(c.path, 0) : endpoint_->Remove(c.path, op == "rmdir");
    EXPECT_EQ(got != 0, c.ok) << c.op << " " << c.path;
    EXPECT_EQ(fs::exists(remote() + c.path), c.exists) << c.op << " " << c.path;
  }
}

// A FIFO, a folder and a missing path are each refused before anything reaches the server, so no
// remote file appears and no byte is counted.
TEST_F(FtpEndpoint, OnlyARegularFileIsUploaded) {
  ASSERT_TRUE(LogOn("pw secret")) << error_;
  mkfifo((local() + "/fifo").c_str(), 0644);  // would block the worker
  fs::create_directories(local() + "/folder");
  for (const char* source : {"/fifo", "/folder", "/missing"}) {
    tagFLEntry e{};
    qvm::SetField(e.path, source);
    qvm::SetField(endpoint_->m_localPath, local() + source);
    EXPECT_FALSE(endpoint_->Upload(&e)) << source;
    EXPECT_FALSE(fs::exists(remote() + source)) << source;
  }
  EXPECT_EQ(worker_.up, 0u);
}

TEST_F(FtpEndpoint, SpeedAndAbortFromAnotherThreadEndATransfer) {
  ASSERT_TRUE(LogOn("pw secret")) << error_;
  Put(local() + "/slow", std::string(4 << 20, 's'));
  endpoint_->SetSpeed(200, 200);  // K/s: the file would take 20 s
  // Changes the limits five times at 50 ms apart while the upload runs, then clears run_ before
  // calling Abort, so that the transfer stops whether it checks the flag or is woken by the abort.
  std::thread stopper([&] {
    for (int i = 0; i < 5; ++i) {
      endpoint_->SetSpeed(100 + i, 100 + i);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run_ = 0;
    endpoint_->Abort();
  });
  tagFLEntry e{};
  qvm::SetField(e.path, "/slow");
  // 4 << 20 is 4194304 bytes, which at the first limit of 200 K/s would take about 20 s.
  e.size = 4 << 20;
  qvm::SetField(endpoint_->m_localPath, local() + "/slow");
  EXPECT_FALSE(endpoint_->Upload(&e));
  stopper.join();
  // The aborted upload adds nothing to the worker's uploaded byte count.
  EXPECT_EQ(worker_.up, 0u);
}

}  // namespace
