// CQVFLNetEndpoint: a peer daemon's file service over the frame protocol. Every
// command goes through one channel that re-establishes a lost connection while
// the run lasts.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvflclt/fl_endpoint.h"
#include "qvmemory/data.h"

class INETClient;

class CQVFLNetEndpoint : public CQVFLEndpoint {
 public:
  CQVFLNetEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState);
  ~CQVFLNetEndpoint() override;

  int Connect(const tagNetConnInfo* connection, char* error) override;
  void Shutdown() override;
  int Logon(char* error, int direction) override;
  void SetSpeed(unsigned long downLimit, unsigned long upLimit) override;
  int List(tagFLEntry** folders, tagFLEntry** files, const char* path) override;
  int DirCheck(const char* path) override;
  int Download(const tagFLEntry* entry) override;
  int Upload(const tagFLEntry* entry) override;
  int MkDir(const char* path, uint32_t attributes) override;
  int Remove(const char* path, int isFolder) override;
  void Abort() override;

 private:
  // One command with the re-connect attempts; the reply length, or 0.
  unsigned long Channel(unsigned long command, const void* data, unsigned long length, unsigned long minRecv,
                        bool raw = false);
  // A command whose reply is a result word; true when it came and is 0. The
  // word, or 102 when none came, stays in m_lastResult.
  bool ResultCommand(unsigned long command, const char* path, uint32_t word);

  std::unique_ptr<INETClient> client_;
  std::vector<char> work_;  // the local fingerprint's buffer
  int direction_ = 0;       // of the last logon
  tagNetConnInfo connection_{};
};
