// The worker side of the endpoint tests: what an endpoint reports to its worker,
// kept for the test to read, helpers over the listings an endpoint returns and
// the files on both sides, and the peer programs the tests start.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "qvfile/paths.h"
#include "qvflclt/fl_endpoint.h"

inline constexpr uint32_t kTime = 1797206400;  // 2026-12-14 00:00:00 UTC

// The file-system form of a GBK test path.
inline std::string Native(const std::string& gbk) {
  std::string native;
  return QVFNativePath(gbk.c_str(), &native) ? native : std::string();
}

// Writes a file with its folders and gives it a modification time.
inline void Put(const std::string& path, const std::string& content, uint32_t time = kTime) {
  std::filesystem::create_directories(std::filesystem::path(Native(path)).parent_path());
  std::ofstream(Native(path), std::ios::binary) << content;
  qvplat::SetFileTime(Native(path).c_str(), time);
}

inline int64_t TimeOf(const std::string& path) {
  qvplat::PathInfo info;
  return qvplat::StatPath(Native(path).c_str(), true, &info) ? info.modified : -1;
}

// A program whose first line starts with "ready" (and may name its port);
// killed at the end, and with the test when that crashes.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    char line[512] = {};
    ready = out_ && fgets(line, sizeof line, out_) && std::string(line).rfind("ready", 0) == 0;
    if (ready) std::sscanf(line, "ready %u", &port);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (out_) fclose(out_);
    out_ = nullptr;
  }
  bool ready = false;
  unsigned port = 0;

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

class TestWorker : public IFLEndpointWorker {
 public:
  explicit TestWorker(std::string home = "") : home(std::move(home)) {}
  void CountBytes(uint64_t downloaded, uint64_t uploaded) override {
    down += downloaded;
    up += uploaded;
  }
  void ShowProgress(const char* path, uint64_t, uint64_t, uint32_t) override {
    ++progressCalls;
    shown.push_back(path);
  }
  const char* HomePath() override { return home.c_str(); }
  void FoundPeer(int direction, unsigned long* versions, tagNetConnInfo*) override {
    foundDirection = direction;
    found.assign(versions, versions + 4);
  }
  void LogError(const char* text) override { errors.push_back(text); }

  std::string home;
  uint64_t down = 0, up = 0;
  int progressCalls = 0;
  int foundDirection = -1;
  std::vector<unsigned long> found;
  std::vector<std::string> errors;
  std::vector<std::string> shown;  // the online texts
};

// A listing as path -> entry, both lists together; freed on destruction.
struct Listing {
  ~Listing() {
    QVFLFreeEntries(folders);
    QVFLFreeEntries(files);
  }
  std::map<std::string, const tagFLEntry*> ByPath() const {
    std::map<std::string, const tagFLEntry*> out;
    for (const tagFLEntry* list : {folders, files})
      for (const tagFLEntry* e = list; e; e = e->next) out[e->path] = e;
    return out;
  }
  int Count() const {
    int n = 0;
    for (const tagFLEntry* list : {folders, files})
      for (const tagFLEntry* e = list; e; e = e->next) ++n;
    return n;
  }
  tagFLEntry* folders = nullptr;
  tagFLEntry* files = nullptr;
};

// The account record of an endpoint kind, with its connection.
inline tagAccountFLTrans AccountOf(uint8_t kind) {
  tagAccountFLTrans account{};
  account.endpoint = kind;
  return account;
}
