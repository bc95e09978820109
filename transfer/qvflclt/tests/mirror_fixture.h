// A file transfer client with the real worker in a temporary install folder,
// two folders to mirror between, and the rsync oracle that compares them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/install_path.h"
#include "platform/wall_clock.h"
#include "qvflclt/fl_client.h"
#include "qvflclt/trans_worker.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

// Writes a file (and its folders) with content and a write time in seconds since 1970.
inline void PutFile(const std::string& path, const std::string& content, int64_t writeTime) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  const auto since = std::chrono::seconds(writeTime) - std::chrono::duration_cast<std::chrono::seconds>(
                                                           std::chrono::system_clock::now().time_since_epoch());
  fs::last_write_time(path, fs::file_time_type::clock::now() + since);
}

// What rsync would change to make dst equal to src, one line per item; empty
// when the trees agree.
inline std::string RsyncChanges(const std::string& src, const std::string& dst, const std::string& options) {
  const std::string command = "rsync -rnic --omit-dir-times " + options + " '" + src + "/' '" + dst + "/' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    ::pclose(p);
  }
  return out;
}

class MirrorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QORSYS_HOME", (tmp_ / "install/").c_str(), 1);
    fs::create_directories(tmp_ / "install");
    qvplat::ResetInstallFolder();
    QVPlusInitialize();
    now_ = qvplat::WallClockSeconds();
    Tick();
    remote_ = tmp_ / "remote";
    local_ = tmp_ / "local";
    fs::create_directories(remote_);
    fs::create_directories(local_);
    client_ = std::make_unique<CQVFLClient>(0, 0, nullptr);
    client_->SetWorkerFactory(QVFLTransWorkerFactory());
    client_->Start();
  }
  void TearDown() override {
    client_.reset();
    QVTSetClock(0);
    ::unsetenv("QORSYS_HOME");
    qvplat::ResetInstallFolder();
  }

  // The clock of the daemon's main loop moves on a minute, so that every run
  // ends with a lastaccess of its own.
  void Tick() {
    now_ += 61;
    QVTSetClock(now_);
    QVTKeepwatch();
    QVIIsUpdate(static_cast<unsigned long>(WEEK.load()), static_cast<unsigned long>(YYYYMMDD.load()),
                static_cast<unsigned long>(HHMMSS.load()));
  }

  // A path account between local_ (home) and remote_.
  static tagAccountFLTrans PathAccount(uint8_t mode, const std::string& home, const std::string& remote) {
    tagAccountFLTrans a{};
    qvm::SetField(a.connection.name, "mirror");
    qvm::SetField(a.connection.localPath, remote);
    qvm::SetField(a.homepath, home);
    qvm::SetField(a.startpath, "/");
    a.endpoint = QVFL_PATH;
    a.mode = mode;
    a.tolerance = 2;
    a.timerule = 1;
    return a;
  }

  unsigned long Store(tagAccountFLTrans a) {
    EXPECT_EQ(client_->SetUserInfo(0, &a), 0u);
    tagUserListEx rows[8];
    const unsigned long n = client_->GetUserList(nullptr, rows, 8);
    for (unsigned long i = 0; i < n; ++i)
      if (qvm::GetField(rows[i].account) == qvm::GetField(a.connection.name)) return rows[i].id;
    return 0;
  }

  // Starts a run of every account and waits until account id has finished one.
  bool Run(unsigned long id, int timeoutMs = 30000) {
    Tick();
    client_->OnControl(2, 0);
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      tagAccountFLTrans a{};
      if (client_->GetUserInfo(id, &a) == 0 && a.lastaccess == TMTick.load()) return true;
      qvplat::SleepMs(20);
    }
    tagOnlineInfo online[8];
    const unsigned long n = client_->m_online.GetList(online, 8);
    for (unsigned long i = 0; i < n; ++i)
      ADD_FAILURE() << "no run ended; " << online[i].user << " status " << online[i].status << ": "
                    << online[i].remark;
    return false;
  }

  std::vector<tagQvpLogInfo> LogLines() {
    std::vector<tagQvpLogInfo> lines(4096);
    lines.resize(client_->m_log.Read(0, 99999999, 0, lines.size(), lines.data()));
    return lines;
  }
  size_t Events(unsigned event) {
    size_t n = 0;
    for (const tagQvpLogInfo& l : LogLines()) n += l.event == event;
    return n;
  }

  TempFolder tmp_;
  int64_t now_ = 0;
  std::string remote_, local_;
  std::unique_ptr<CQVFLClient> client_;
};
