// The path endpoint against real folders: what connect and list refuse, copies
// that replace their target only whole, and real results of mkdir and remove.
// The tests run as root too, so no case relies on permission bits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "endpoint_test_worker.h"
#include "platform/files.h"
#include "qvfile/file_find.h"
#include "qvfile/staged_names.h"
#include "qvflclt/fl_endpoint.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

// Names ending in the staging suffix anywhere below folder.
int StagedLeft(const std::string& folder) {
  int n = 0;
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().string().find(".qvpart~") != std::string::npos) ++n;
  return n;
}

class PathEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base());
    fs::create_directories(local());
    endpoint_ = QVFLCreateEndpoint(AccountOf(QVFL_PATH), &worker_, &run_);
    ASSERT_TRUE(endpoint_);
  }
  std::string base() const { return root_ / "base"; }
  std::string local() const { return root_ / "local"; }
  int Connect(const std::string& path, const char* user = "") {
    tagNetConnInfo c{};
    qvm::SetField(c.localPath, path);
    qvm::SetField(c.user, user);
    error_[0] = '\0';
    return endpoint_->Connect(&c, error_);
  }
  void Connected() { ASSERT_TRUE(Connect(base() + "/")) << error_; }
  tagFLEntry Entry(const char* path, uint32_t time = kTime, uint32_t attributes = 0) {
    tagFLEntry e{};
    qvm::SetField(e.path, path);
    e.writeTime = e.accessTime = time;
    e.attributes = attributes;
    return e;
  }

  TempFolder root_;
  TestWorker worker_;
  std::atomic<int> run_{1};
  std::unique_ptr<CQVFLEndpoint> endpoint_;
  char error_[kQVFLErrorSize] = {};
};

TEST_F(PathEndpoint, ConnectRefusesWhatIsNoUsableFolder) {
  Put(root_ / "file", "x");
  const std::string shm = "/dev/shm/qvflshare" + std::to_string(getpid());
  fs::create_directories(shm);
  const bool shmMounted = qvplat::IsOnOwnMount("/dev/shm");
  struct Case {
    std::string path;
    const char* user;
    bool connects;
  } cases[] = {
      {root_ / "missing", "", false},
      {root_ / "file", "", false},
      {"", "", false},
      {"relative/folder", "", false},
      // A folder on the file system of '/' is the empty mount point of a share.
      {base(), "someone", false},
      {base(), "", true},
      {base() + "//", "", true},
      {shm, "someone", shmMounted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Connect(c.path, c.user) != 0, c.connects) << c.path << " user " << c.user;
    if (!c.connects) {
      EXPECT_NE(error_[0], 0) << c.path;
    }
  }
  fs::remove_all(shm);
}

TEST_F(PathEndpoint, ListsEntriesBelowTheBaseAndFailsWhereNoFolderIs) {
  Connected();
  Put(base() + "/sub/a", "12345", kTime + 7);
  fs::create_directories(base() + "/sub/folder");
  Put(base() + "/sub/odd:name", "x");
  Put(base() + "/file", "x");
  // Users' files of the stages' names are files like any other; the file this
  // process is staging there is none of the folder's yet.
  Put(base() + "/sub/a.qvpart~Xy12Z9", "user's");
  Put(base() + "/sub/.qvup-0123456789abcdef", "user's");
  const std::string staging = base() + "/sub/a.qvpart~Ab12Cd";
  const int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const qvplat::FileIdentity staged = QVFStages().Add(fd, staging);
  ::close(fd);
  Listing l;
  ASSERT_TRUE(endpoint_->List(&l.folders, &l.files, "/sub/"));
  QVFStages().Remove(staged, staging);
  auto byPath = l.ByPath();
  ASSERT_EQ(l.Count(), 5);
  ASSERT_TRUE(byPath.count("/sub/a") && byPath.count("/sub/folder") && byPath.count("/sub/odd:name"));
  EXPECT_TRUE(byPath.count("/sub/a.qvpart~Xy12Z9") && byPath.count("/sub/.qvup-0123456789abcdef"));
  EXPECT_EQ(byPath["/sub/a"]->size, 5u);
  EXPECT_EQ(byPath["/sub/a"]->writeTime, kTime + 7);
  EXPECT_EQ(byPath["/sub/a"]->skipped, 0);
  EXPECT_EQ(l.folders->next, nullptr);
  EXPECT_STREQ(l.folders->path, "/sub/folder");
  // A name that may not become a path component is marked, not handed out.
  EXPECT_EQ(byPath["/sub/odd:name"]->skipped, 1);
  EXPECT_EQ(worker_.errors.size(), 1u);

  for (const char* path : {"/missing/", "/file/", "/sub/../../"}) {
    Listing none;
    EXPECT_FALSE(endpoint_->List(&none.folders, &none.files, path)) << path;
    EXPECT_EQ(none.Count(), 0) << path;
  }
  // The base itself gone, as when a share goes away under a running account.
  fs::remove_all(base());
  Listing gone;
  EXPECT_FALSE(endpoint_->List(&gone.folders, &gone.files, "/"));
}

TEST_F(PathEndpoint, CopiesTakeTheEntrysTimesAndAttributes) {
  Connected();
  Put(base() + "/down", std::string(300000, 'd'), kTime);
  tagFLEntry down = Entry("/down", kTime - 100, QVF_READONLY);
  qvm::SetField(endpoint_->m_localPath, local() + "/down");
  ASSERT_TRUE(endpoint_->Download(&down));
  EXPECT_EQ(ReadAll(local() + "/down"), std::string(300000, 'd'));
  EXPECT_EQ(TimeOf(local() + "/down"), kTime - 100);
  EXPECT_EQ(fs::status(local() + "/down").permissions() & fs::perms::owner_write, fs::perms::none);

  Put(local() + "/up", "uploaded");
  tagFLEntry up = Entry("/up", kTime + 100);
  qvm::SetField(endpoint_->m_localPath, local() + "/up");
  ASSERT_TRUE(endpoint_->Upload(&up));
  EXPECT_EQ(ReadAll(base() + "/up"), "uploaded");
  EXPECT_EQ(TimeOf(base() + "/up"), kTime + 100);
  // An entry without a time leaves the copy the time of its writing.
  tagFLEntry untimed = Entry("/untimed", 0);
  ASSERT_TRUE(endpoint_->Upload(&untimed));
  EXPECT_GT(TimeOf(base() + "/untimed"), kTime);
  // The path endpoint counts no bytes.
  EXPECT_EQ(worker_.down + worker_.up, 0u);
}

TEST_F(PathEndpoint, AFailedCopyKeepsTheOldTargetAndLeavesNoPartialFile) {
  Connected();
  Put(base() + "/big", std::string(2 << 20, 'n'));
  mkfifo((base() + "/fifo").c_str(), 0644);
  fs::create_directories(base() + "/folder");
  struct Case {
    const char* source;
    bool stopped;
  } cases[] = {
      {"/missing", false},  // cannot be opened
      {"/fifo", false},     // would block the worker
      {"/folder", false},
      {"/big", true},  // a stop ends the copy after its first block
  };
  for (const Case& c : cases) {
    Put(local() + "/target", "old content");
    run_ = c.stopped ? 0 : 1;
    tagFLEntry e = Entry(c.source);
    qvm::SetField(endpoint_->m_localPath, local() + "/target");
    EXPECT_FALSE(endpoint_->Download(&e)) << c.source;
    EXPECT_EQ(ReadAll(local() + "/target"), "old content") << c.source;
    EXPECT_EQ(StagedLeft(local()), 0) << c.source;
  }
  run_ = 1;
  // The same for uploads, towards the base.
  Put(base() + "/target", "old content");
  tagFLEntry e = Entry("/target");
  qvm::SetField(endpoint_->m_localPath, local() + "/missing");
  EXPECT_FALSE(endpoint_->Upload(&e));
  EXPECT_EQ(ReadAll(base() + "/target"), "old content");
  EXPECT_EQ(StagedLeft(base()), 0);
}

TEST_F(PathEndpoint, SpeedAndAbortFromAnotherThreadEndACopy) {
  Connected();
  // Sparse: reading it costs little, yet the copy runs long enough to be caught.
  for (const std::string& side : {base(), local()}) {
    std::ofstream(side + "/huge").close();
    fs::resize_file(side + "/huge", 1ull << 30);
  }
  struct Case {
    bool download;
    std::string entry, local, target;
  } cases[] = {{true, "/huge", local() + "/copy", local() + "/copy"},
               {false, "/copy", local() + "/huge", base() + "/copy"}};
  for (const Case& c : cases) {
    run_ = 1;
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
      // The staged file's name ends in random characters: any staged file in the target's folder.
      while (!finished && StagedLeft(fs::path(c.target).parent_path()) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int i = 0; i < 3; ++i) endpoint_->SetSpeed(100 + i, 100 + i);
      run_ = 0;
      endpoint_->Abort();
    });
    tagFLEntry e = Entry(c.entry.c_str());
    qvm::SetField(endpoint_->m_localPath, c.local);
    EXPECT_FALSE(c.download ? endpoint_->Download(&e) : endpoint_->Upload(&e)) << c.target;
    finished = true;
    stopper.join();
    EXPECT_FALSE(fs::exists(c.target)) << c.target;
    EXPECT_EQ(StagedLeft(local()) + StagedLeft(base()), 0) << c.target;
  }
}

TEST_F(PathEndpoint, MkDirAndRemoveReportWhatHappened) {
  Connected();
  Put(base() + "/file", "x");
  Put(base() + "/tree/a/b/c", "x");
  struct Case {
    const char* op;
    const char* path;
    bool ok;
    fs::file_type after;
  } cases[] = {
      {"mkdir", "/new/deeper/", true, fs::file_type::directory},
      {"mkdir", "/new/deeper/", true, fs::file_type::directory},  // made already
      {"mkdir", "/file/", false, fs::file_type::regular},        // a file stands there
      {"rmfile", "/tree/", false, fs::file_type::directory},     // a folder is no file
      {"rmdir", "/file", false, fs::file_type::regular},         // nor a file a folder
      {"rmdir", "/tree/", true, fs::file_type::not_found},       // with its content
      {"rmfile", "/file", true, fs::file_type::not_found},
      {"rmfile", "/file", true, fs::file_type::not_found},  // gone already
      {"mkdir", "/../escape/", false, fs::file_type::not_found},
  };
  for (const Case& c : cases) {
    const std::string op = c.op;
    const int got = op == "mkdir" ? endpoint_->MkDir(c.path, 0) : endpoint_->Remove(c.path, op == "rmdir");
    EXPECT_EQ(got != 0, c.ok) << c.op << " " << c.path;
    const std::string path = base() + c.path;
    EXPECT_EQ(fs::symlink_status(path.substr(0, path.find_last_not_of('/') + 1)).type(), c.after)
        << c.op << " " << c.path;
  }
  EXPECT_FALSE(fs::exists(root_ / "escape"));
}

}  // namespace
