// CQVDBService: the accounts of the database service. Peers' database transfer
// clients log on through the daemon and then read and write the tables their
// account allows; this library checks those logons, keeps the accounts with
// their connection, table list, per-table rules and text replacements, counts
// statistics per account and per table, and saves everything to ini files
// (config/dbservice.ini and config/dbservice/<name>.ini under the install
// folder). Changes are made in memory, step the configuration version and are
// written by the next OnMinute. Thread-safe.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "qvdbsrv/db_records.h"
#include "qvplus/trans_stats.h"

class IQVOnline;
class IQVLogCtrl;
class QVMData;
class CDBAccountStore;
struct tagReqTableInfo;

class CQVDBService {
 public:
  // maxAccounts 0 = no limit. The install folder is MAIN_PATH unless root names
  // another (with a trailing '/').
  CQVDBService(uint32_t maxAccounts, uint32_t onlineArgument, const char* root = nullptr);
  ~CQVDBService();
  CQVDBService(const CQVDBService&) = delete;
  CQVDBService& operator=(const CQVDBService&) = delete;

  int Start(const char* who);
  void Stop(const char* who);
  bool IsRunning() const { return running_.load(); }
  void OnMinute();
  void OnNewDay() {}

  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count);
  uint32_t SetUserInfo(uint32_t id, tagAccountDBService* account);
  uint32_t DelAccount(uint32_t id);
  uint32_t SetPasswd(uint32_t id, const char* password);
  void GetTransInfo(uint32_t id, tagTransDayInfo days[30]);
  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows);
  void GetMaskInfo(char owner[64], char stampColumn[64]);
  // out: u32 status (0 or 202) and the record; returns the fixed length 767131.
  uint32_t GetUserInfo(uint32_t id, QVMData* out);
  // Version-gated copies: nothing is copied while version equals the store's.
  uint32_t UpdateInfo(uint32_t id, tagAccountDBService* out, uint32_t& version);
  uint32_t GetDBInfo(uint32_t id, tagDBConnInfo* out, uint32_t& version);
  // 1 + 2048 x 64 bytes: the table-list flag and the names, aliases shown.
  uint32_t GetTableList(uint32_t id, const char* user, QVMData* out);
  void GetTableInfo(const tagReqTableInfo* query, QVMData* out);
  uint32_t GetLastAccess(uint32_t id, const char* table);
  void ReportTransfer(int64_t onlineId, uint32_t accountId, const char* table, uint32_t a, uint32_t b, uint32_t c,
                      uint32_t d, uint32_t e, uint32_t f);

  uint32_t OnLogon(tagReqDBSLogon* block, uint32_t& id, int64_t& onlineId, const uint8_t address[4],
                   const char* addressText, tagAccountDBService* copy);
  void OnLogout(uint32_t& id, int64_t& onlineId, const char* who);

  IQVOnline& Online() { return *online_; }
  IQVLogCtrl& Log() { return *log_; }
  CDBAccountStore& Store() { return *store_; }

 private:
  std::string root_;
  std::atomic<bool> running_{false};
  std::unique_ptr<IQVOnline> online_;
  std::unique_ptr<IQVLogCtrl> log_;
  std::unique_ptr<CDBAccountStore> store_;
};
