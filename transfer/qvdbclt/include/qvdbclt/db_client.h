// CQVDBClient: the database transfer accounts of a daemon, their files
// (config/dbtransfer.ini and one config/dbtransfer/<name>.ini per account),
// their day statistics and table statistics, and one worker per running
// account. The daemon makes one at start, calls Start, OnMinute every minute
// and OnNewDay at a change of date, and serves the consoles' commands with the
// rest. Thread-safe: one list lock guards the accounts, idmax and the mask pair.
#pragma once
#include <cstdint>

#include "qvdbclt/db_account.h"
#include "qvdbclt/db_worker.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/table_info.h"
#include "qvplus/online.h"
#include "qvplus/trans_stats.h"

class CQVDBClientImpl;
class QVMData;

class CQVDBClient {
 public:
  // Loads the configuration under MAIN_PATH; keeps the callback for the workers.
  explicit CQVDBClient(QVFoundPeer foundPeer);
  ~CQVDBClient();
  CQVDBClient(const CQVDBClient&) = delete;
  CQVDBClient& operator=(const CQVDBClient&) = delete;

  // How workers are made; without a factory accounts are kept but never run.
  // Set it before Start.
  void SetWorkerFactory(DBWorkerFactory factory);

  int Start();  // a worker for every account that is not disabled; 1
  void Stop();
  void OnMinute();  // speed limits of the workers, then the whole configuration saved
  void OnNewDay();

  void GetMaskInfo(char* owner, char* column);  // 64 bytes each
  unsigned long GetUserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max);
  // out = {u32 result, tagAccountDBTrans}: result 0, or 202 and a zeroed record.
  unsigned long GetUserInfo(unsigned long id, QVMData* out);
  // 0; 101 no memory; 201 the name belongs to another account; 202 no account
  // has the id; 209 the name cannot be a file name.
  unsigned long SetUserInfo(unsigned long id, tagAccountDBTrans* record);
  unsigned long DelAccount(unsigned long id);  // 0 or 202
  void GetTransInfo(unsigned long id, tagTransDayInfo* const days);
  // id 0xFFFFFFFF (or all bits set): every account.
  long GetTotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max, tagTotalInfo* rows);
  // A running account's tables: u32 n, tagTableInfo[n], then the texts of its
  // failed tables (u32 count, tagTableFailure[count]).
  unsigned long GetTableList(int64_t onlineId, QVMData* out);
  unsigned long OnControl(unsigned long action, int64_t onlineId);
  unsigned long OnTableControl(unsigned long action, int64_t onlineId, unsigned long tableIndex);
  void GetTableInfo(tagReqTableInfo* query, QVMData* out);
  unsigned long GetLastAccess(unsigned long id, const char* table);

 private:
  CQVDBClientImpl* impl_;

 public:
  IQVLogCtrl m_log;        // "loginfo/dbtransfer/"
  IQVOnline m_online;      // one entry per running account
};
