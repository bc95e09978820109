// The worker side of the endpoint tests: what an endpoint reports to its worker,
// kept for the test to read, and helpers over the listings an endpoint returns.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qvflclt/fl_endpoint.h"

class TestWorker : public IFLEndpointWorker {
 public:
  explicit TestWorker(std::string home = "") : home(std::move(home)) {}
  void CountBytes(uint64_t downloaded, uint64_t uploaded) override {
    down += downloaded;
    up += uploaded;
  }
  void ShowProgress(const char*, uint64_t, uint64_t, uint32_t) override { ++progressCalls; }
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
