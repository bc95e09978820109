// CQVFLFtpEndpoint: an FTP server through the FTP client library.
#pragma once
#include <memory>

#include "qvflclt/fl_endpoint.h"

class IQVFTPClient;

class CQVFLFtpEndpoint : public CQVFLEndpoint {
 public:
  CQVFLFtpEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState, uint8_t ftptype);
  // Declared here but defined out of line, since destroying client_ through std::unique_ptr needs
  // IQVFTPClient to be a complete type, and only its forward declaration is visible here.
  ~CQVFLFtpEndpoint() override;

  int Connect(const tagNetConnInfo* connection, char* error) override;
  void Shutdown() override;
  int Logon(char* error, int direction) override;
  void SetSpeed(unsigned long downLimit, unsigned long upLimit) override;
  int List(tagFLEntry** folders, tagFLEntry** files, const char* path) override;
  // Always 0 and makes no check: for the network endpoint, 0 means the folder must be listed.
  int DirCheck(const char*) override { return 0; }
  int Download(const tagFLEntry* entry) override;
  int Upload(const tagFLEntry* entry) override;
  int MkDir(const char* path, uint32_t attributes) override;
  int Remove(const char* path, int isFolder) override;
  void Abort() override;

 private:
  // Owned by the endpoint and destroyed with it.
  std::unique_ptr<IQVFTPClient> client_;
  tagNetConnInfo connection_{};
};
