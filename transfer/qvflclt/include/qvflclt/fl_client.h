// CQVFLClient: the file transfer accounts of a daemon, their files
// (config/fltransfer.ini and one config/fltransfer/<name>.ini per account),
// their day statistics, the two access-count trees (today's, saved every
// minute to transinfo/fltransfer/<yyyymmdd>.log, and the last year's, rebuilt
// each new day, which listings show) and one worker per running account.
// Thread-safe: one list lock guards the accounts and idmax.
#pragma once
#include <cstdint>

#include "qvflclt/fl_account.h"
#include "qvflclt/fl_worker.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/online.h"
#include "qvplus/trans_stats.h"

class CQVFLClientImpl;
class QVMData;

class CQVFLClient {
 public:
  // The two integers are kept and not used. Loads the configuration under MAIN_PATH.
  CQVFLClient(int first, int second, QVFoundPeer foundPeer);
  ~CQVFLClient();
  CQVFLClient(const CQVFLClient&) = delete;
  CQVFLClient& operator=(const CQVFLClient&) = delete;

  // How workers are made; without a factory accounts are kept but never run.
  void SetWorkerFactory(FLWorkerFactory factory);

  int Start();
  void Stop();
  void OnMinute();  // speed limits to the workers, then the configuration and today's tree saved
  void OnNewDay();  // rebuilds both trees from the day files

  unsigned long GetUserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max);
  unsigned long GetUserInfo(unsigned long id, tagAccountFLTrans* out);  // 0 or 202
  // 0; 101 no memory; 201 the name belongs to another account; 202 no account
  // has the id; 209 the name cannot be a file name.
  unsigned long SetUserInfo(unsigned long id, tagAccountFLTrans* record);
  unsigned long DelAccount(unsigned long id);
  void GetTransInfo(unsigned long id, tagTransDayInfo* const days);
  long GetTotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max, tagTotalInfo* rows);
  // The listing of homepath + path ("/" the home folder itself). An unknown
  // account, or a path with a ".." part, gives one zero byte and 1.
  long GetFileInfo(unsigned long id, const char* path, QVMData* out);
  unsigned long OnControl(unsigned long action, int64_t onlineId);

 private:
  CQVFLClientImpl* impl_;

 public:
  IQVLogCtrl m_log;    // "loginfo/fltransfer/"
  IQVOnline m_online;  // one entry per running account
};
