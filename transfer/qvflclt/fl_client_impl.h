// The hidden state of CQVFLClient and the account files.
#pragma once
#include <string>

#include "qvaccounts/transfer_accounts.h"
#include "qvflclt/fl_client.h"
#include "qvplus/file_info.h"

std::string FLAccountFile(const char* name);
void LoadFLAccountFile(const char* name, tagAccountFLTrans* account, tagTransDayInfo* days);
bool SaveFLAccountFile(const tagAccountFLTrans& account, const tagTransDayInfo* days);
void TerminateFLAccount(tagAccountFLTrans* account);
// homepath: '/' separators, no trailing '/' (a lone "/" stays); startpath: '/'
// separators and a trailing '/'.
void NormaliseFLPaths(tagAccountFLTrans* account);
// Whether the folders on this machine that the account's runs write to and
// delete in (its home, and the base of a path endpoint) keep clear of the
// install folder: runs work there as root.
bool FLLocalFoldersAllowed(const tagAccountFLTrans& account);

using FLAccountNode = qvtrans::TransferAccountNode<tagAccountFLTrans, IFLTransferWorker>;

class CQVFLClientImpl
    : public qvtrans::TransferAccounts<CQVFLClientImpl, tagAccountFLTrans, IFLTransferWorker, FLWorkerContext> {
 public:
  static constexpr const char* kListName = "fltransfer";

  CQVFLClientImpl(CQVFLClient* facade, int first, int second, QVFoundPeer foundPeer)
      : TransferAccounts(foundPeer), facade(facade), first(first), second(second) {}

  void Load();
  void ListExtras(IQVIniCtrl&) {}
  // Tree T is saved under the date it was built for, and the ending day's last
  // minute is saved before the trees are rebuilt for today.
  void SaveTodayTreeLocked();
  void RebuildTreesLocked();

  // What differs from the database client (see transfer_accounts.h).
  static const char* AccountName(const tagAccountFLTrans& a) { return a.connection.name; }
  static void Terminate(tagAccountFLTrans* a) { TerminateFLAccount(a); }
  static void LoadAccount(const char* name, tagAccountFLTrans* a, tagTransDayInfo* days) {
    LoadFLAccountFile(name, a, days);
  }
  static bool SaveAccount(const tagAccountFLTrans& a, const tagTransDayInfo* days) { return SaveFLAccountFile(a, days); }
  static uint32_t TotalKind(const tagAccountFLTrans& a) { return a.mode >= 2 ? 2 : 1; }
  FLWorkerContext WorkerContext(FLAccountNode& node);
  IQVLogCtrl& Log() { return facade->m_log; }

  CQVFLClient* facade;
  int first, second;  // given by the daemon, kept for the workers to come
  QVPFileInfo today;  // tree T
  QVPFileInfo year;   // tree Y
  unsigned long treeDate = 0;  // the day tree T counts
};
