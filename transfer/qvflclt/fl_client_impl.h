// The hidden state of CQVFLClient and the account files.
#pragma once
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "qvflclt/fl_client.h"
#include "qvplus/file_info.h"

struct FLAccountNode {
  tagAccountFLTrans account;
  tagTransDayInfo days[QVP_TRANS_DAYS];
  std::unique_ptr<IFLTransferWorker> worker;
  uint32_t id;
};

class CQVFLClientImpl {
 public:
  CQVFLClientImpl(CQVFLClient* facade, int first, int second, QVFoundPeer foundPeer)
      : facade(facade), first(first), second(second), foundPeer(foundPeer) {}

  void Load();
  bool SaveListLocked();
  void StartWorkerLocked(FLAccountNode& node);
  void StopWorkerLocked(FLAccountNode& node);
  void RebuildTreesLocked();
  FLAccountNode* FindId(unsigned long id);
  FLAccountNode* FindName(const char* name);
  FLAccountNode* FindOnline(int64_t onlineId);

  CQVFLClient* facade;
  int first, second;  // given by the daemon, kept for the workers to come
  QVFoundPeer foundPeer;
  FLWorkerFactory factory;
  std::mutex lock;
  uint32_t idmax = 1;
  std::list<std::unique_ptr<FLAccountNode>> accounts;
  QVPFileInfo today;  // tree T
  QVPFileInfo year;   // tree Y
};

std::string FLAccountFile(const char* name);
void LoadFLAccountFile(const char* name, tagAccountFLTrans* account, tagTransDayInfo* days);
bool SaveFLAccountFile(const tagAccountFLTrans& account, const tagTransDayInfo* days);
void TerminateFLAccount(tagAccountFLTrans* account);
// homepath: '/' separators, no trailing '/' (a lone "/" stays); startpath: '/'
// separators and a trailing '/'.
void NormaliseFLPaths(tagAccountFLTrans* account);
