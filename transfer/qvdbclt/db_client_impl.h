// The hidden state of CQVDBClient and the account files.
#pragma once
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "qvdbclt/db_client.h"

struct DBAccountNode {
  tagAccountDBTrans account;
  tagTransDayInfo days[QVP_TRANS_DAYS];
  std::unique_ptr<IDBTransferWorker> worker;
  uint32_t id;
};

class CQVDBClientImpl {
 public:
  explicit CQVDBClientImpl(CQVDBClient* facade, QVFoundPeer foundPeer) : facade(facade), foundPeer(foundPeer) {}

  void Load();
  void SaveLocked();  // the main file, every account file, the table statistics
  bool SaveListLocked();
  bool SaveAccountLocked(DBAccountNode& node);
  void StartWorkerLocked(DBAccountNode& node);
  void StopWorkerLocked(DBAccountNode& node);
  DBAccountNode* FindId(unsigned long id);
  DBAccountNode* FindName(const char* name);
  DBAccountNode* FindOnline(int64_t onlineId);

  CQVDBClient* facade;
  QVFoundPeer foundPeer;
  DBWorkerFactory factory;
  std::mutex lock;
  uint32_t idmax = 1;
  std::list<std::unique_ptr<DBAccountNode>> accounts;
  IQVTableInfo tables;
  char maskOwner[64] = {};
  char maskColumn[64] = {};
};

// Account files: config/dbtransfer/<name>.ini under MAIN_PATH.
std::string DBAccountFile(const char* name);
void LoadDBAccountFile(const char* name, tagAccountDBTrans* account, tagTransDayInfo* days);
bool SaveDBAccountFile(const tagAccountDBTrans& account, const tagTransDayInfo* days);
// Terminates every text field of a record that came from outside.
void TerminateDBAccount(tagAccountDBTrans* account);
