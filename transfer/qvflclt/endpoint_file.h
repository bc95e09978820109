// CQVFLFileEndpoint: a local folder, or a mounted share, as the remote side.
// Copies land under a temporary name and replace their target only whole.
// Symbolic links in the tree are listed as entries not to transfer, and no
// operation goes through one: the tree is walked by descriptor from its base
// folder, so a link planted after a look cannot carry what follows out.
#pragma once
#include <string>
#include <vector>

#include "qvflclt/fl_endpoint.h"

class FLStagedFile;

class CQVFLFileEndpoint : public CQVFLEndpoint {
 public:
  CQVFLFileEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState);
  ~CQVFLFileEndpoint() override;

  int Connect(const tagNetConnInfo* connection, char* error) override;
  void Shutdown() override {}
  int Logon(char*, int) override { return 1; }
  void SetSpeed(unsigned long, unsigned long) override {}
  int List(tagFLEntry** folders, tagFLEntry** files, const char* path) override;
  int DirCheck(const char*) override { return 0; }
  int Download(const tagFLEntry* entry) override;
  int Upload(const tagFLEntry* entry) override;
  int MkDir(const char* path, uint32_t attributes) override;
  int Remove(const char* path, int isFolder) override;
  void Abort() override {}

 private:
  // The folder that holds path (relative, reached without a link below the
  // base), open; *name gets path's last name. -1 when it cannot be reached.
  int OpenParent(const char* path, std::string* name) const;
  // The open source copied to the target path, which is replaced only when
  // whole; the copy takes the entry's times. source is closed.
  bool Copy(int source, const std::string& to, const tagFLEntry* entry);
  // The bytes of an open source into the staged target, in the kernel where it can.
  bool CopyData(int source, FLStagedFile* target);

  std::string base_;  // no trailing '/'
  int baseFd_ = -1;   // the folder, opened as the operator named it, for the connection
  std::vector<char> block_;  // kept between files: a tree of small files would allocate per file
};
