// The hidden state of CQVDBClient and the account files.
#pragma once
#include <string>

#include "qvdbclt/db_client.h"
#include "qvaccounts/transfer_accounts.h"

// Account files: config/dbtransfer/<name>.ini under MAIN_PATH.
std::string DBAccountFile(const char* name);
void LoadDBAccountFile(const char* name, tagAccountDBTrans* account, tagTransDayInfo* days);
bool SaveDBAccountFile(const tagAccountDBTrans& account, const tagTransDayInfo* days);
// Terminates every text field of a record that came from outside.
void TerminateDBAccount(tagAccountDBTrans* account);

using DBAccountNode = qvtrans::TransferAccountNode<tagAccountDBTrans, IDBTransferWorker>;

class CQVDBClientImpl
    : public qvtrans::TransferAccounts<CQVDBClientImpl, tagAccountDBTrans, IDBTransferWorker, DBWorkerContext> {
 public:
  static constexpr const char* kListName = "dbtransfer";

  CQVDBClientImpl(CQVDBClient* facade, QVFoundPeer foundPeer) : TransferAccounts(foundPeer), facade(facade) {}

  void Load();
  void SaveAllLocked();  // the changed account files, the list when it changed, the table statistics
  void ListExtras(IQVIniCtrl& ini);

  // What differs from the file client (see transfer_accounts.h).
  static const char* AccountName(const tagAccountDBTrans& a) { return a.srvconn.name; }
  static void Terminate(tagAccountDBTrans* a) { TerminateDBAccount(a); }
  static void LoadAccount(const char* name, tagAccountDBTrans* a, tagTransDayInfo* days) {
    LoadDBAccountFile(name, a, days);
  }
  static bool SaveAccount(const tagAccountDBTrans& a, const tagTransDayInfo* days) { return SaveDBAccountFile(a, days); }
  static uint32_t TotalKind(const tagAccountDBTrans& a) { return a.direction == 1 ? 2 : 1; }
  DBWorkerContext WorkerContext(DBAccountNode& node);
  IQVLogCtrl& Log() { return facade->m_log; }

  CQVDBClient* facade;
  IQVTableInfo tables;
  char maskOwner[64] = {};
  char maskColumn[64] = {};
};

