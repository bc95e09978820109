// MB/s of the path endpoint copying a whole tree, walked as a transfer worker
// walks it: List each folder, make the folders on the receiving side, and copy
// each file through Download or Upload.
//
// usage: path_copy_bench --op down|up --remote DIR --local DIR
//   down: the tree under --remote (the endpoint's base) goes to --local;
//   up:   the tree under --local goes to --remote.
// Prints "<MB/s> <seconds> <bytes> <files>" (10^6 bytes per second), or exits 1
// on the first failed step.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvflclt/fl_endpoint.h"
#include "qvmemory/fields.h"

namespace {

class BenchWorker : public IFLEndpointWorker {
 public:
  explicit BenchWorker(std::string home) : home_(std::move(home)) {}
  void CountBytes(uint64_t, uint64_t) override {}
  void ShowProgress(const char*, uint64_t, uint64_t, uint32_t) override {}
  const char* HomePath() override { return home_.c_str(); }
  void FoundPeer(int, unsigned long*, tagNetConnInfo*) override {}
  void LogError(const char* text) override { std::fprintf(stderr, "%s\n", text); }

 private:
  std::string home_;
};

struct Totals {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

// The local side of an upload, listed as the endpoint lists its own side.
bool ListLocal(const std::string& local, const char* path, tagFLEntry** folders, tagFLEntry** files) {
  QVFFileFind find;
  if (!find.FindFirst((local + path).c_str(), "*")) return false;
  do {
    if (QVFIsSelfDir(find.name)) continue;
    auto* e = new tagFLEntry;
    e->attributes = find.flags;
    e->size = find.size;
    e->writeTime = e->accessTime = find.lastWriteTime;
    qvm::SetField(e->path, std::string(path) + find.name);
    tagFLEntry** list = (find.flags & QVF_FOLDER) ? folders : files;
    e->next = *list;
    *list = e;
  } while (find.FindNext());
  return true;
}

bool Walk(CQVFLEndpoint& endpoint, bool down, const std::string& local, const char* path, Totals* totals) {
  tagFLEntry* folders = nullptr;
  tagFLEntry* files = nullptr;
  bool ok = down ? endpoint.List(&folders, &files, path) != 0 : ListLocal(local, path, &folders, &files);
  for (const tagFLEntry* e = files; ok && e; e = e->next) {
    qvm::SetField(endpoint.m_localPath, local + e->path);
    ok = (down ? endpoint.Download(e) : endpoint.Upload(e)) != 0;
    if (!ok) std::fprintf(stderr, "copy of %s failed\n", e->path);
    totals->bytes += e->size;
    ++totals->files;
  }
  for (const tagFLEntry* e = folders; ok && e; e = e->next) {
    const std::string sub = std::string(e->path) + "/";
    ok = down ? QVFCreateDirectory((local + sub).c_str()) != 0 : endpoint.MkDir(sub.c_str(), 0) != 0;
    if (!ok) std::fprintf(stderr, "folder %s failed\n", sub.c_str());
    ok = ok && Walk(endpoint, down, local, sub.c_str(), totals);
  }
  QVFLFreeEntries(folders);
  QVFLFreeEntries(files);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string op, remote, local;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--op") op = argv[i + 1];
    if (key == "--remote") remote = argv[i + 1];
    if (key == "--local") local = argv[i + 1];
  }
  if ((op != "down" && op != "up") || remote.empty() || local.empty()) {
    std::fprintf(stderr, "usage: path_copy_bench --op down|up --remote DIR --local DIR\n");
    return 2;
  }
  BenchWorker worker(local);
  tagAccountFLTrans account{};
  account.endpoint = QVFL_PATH;
  auto endpoint = QVFLCreateEndpoint(account, &worker, nullptr);
  tagNetConnInfo connection{};
  qvm::SetField(connection.localPath, remote);
  char error[kQVFLErrorSize] = {};
  const auto start = std::chrono::steady_clock::now();
  if (!endpoint || !endpoint->Connect(&connection, error)) {
    std::fprintf(stderr, "connect: %s\n", error);
    return 1;
  }
  Totals totals;
  if (!Walk(*endpoint, op == "down", local, "/", &totals)) return 1;
  endpoint->Shutdown();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f %.3f %llu %llu\n", totals.bytes / seconds / 1e6, seconds,
              static_cast<unsigned long long>(totals.bytes), static_cast<unsigned long long>(totals.files));
  return 0;
}
