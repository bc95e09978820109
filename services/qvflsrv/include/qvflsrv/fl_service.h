// CQVFLService: the file service's side of the daemon. It has no listener of
// its own: the daemon's connection threads ask it to check file-client logons,
// keep the accounts and their daily statistics, and list an account's folders.
// Accounts live in config/flservice.ini (the list) and config/flservice/<name>.ini
// (one per account) under the install folder; changes are made in memory, step
// the configuration version and are written by the next OnMinute.
// Thread-safe: every method may be called from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "qvflsrv/fl_records.h"
#include "qvplus/trans_stats.h"

class IQVOnline;
class IQVLogCtrl;
class QVMData;
class CFLAccountStore;

class CQVFLService {
 public:
  // maxAccounts 0 = no limit. The install folder is MAIN_PATH unless root names
  // another (with a trailing '/').
  CQVFLService(uint32_t maxAccounts, uint32_t onlineArgument, const char* root = nullptr);
  ~CQVFLService();
  CQVFLService(const CQVFLService&) = delete;
  CQVFLService& operator=(const CQVFLService&) = delete;

  int Start(const char* who);
  void Stop(const char* who);
  bool IsRunning() const { return running_.load(); }

  // Writes the accounts and today's download counts; the daemon calls it once a
  // minute and at once after a raised configuration-changed flag.
  void OnMinute();
  void OnNewDay();

  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count);
  // Copies the record only when version differs from the store's (and then sets it).
  uint32_t GetAccountInfo(uint32_t id, tagAccountFLService* out, uint32_t& version);
  uint32_t SetUserInfo(uint32_t id, tagAccountFLService* account);
  uint32_t DelAccount(uint32_t id);
  uint32_t SetPasswd(uint32_t id, const char* password);
  void GetTransInfo(uint32_t id, tagTransDayInfo days[30]);
  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows);

  uint32_t OnLogon(tagReqSafeLogin* block, uint32_t& id, int64_t& onlineId, uint32_t& version,
                   tagAccountFLService* copy, const uint8_t address[4]);
  void OnLogout(uint32_t& id, int64_t& onlineId, const char* who);

  int32_t GetSubInfo(uint32_t id, uint32_t ignored, const char* path, QVMData* out);
  int32_t GetFileInfo(uint32_t id, const char* path, QVMData* out);
  void ReportTransInfo(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  void UpdateInfo(uint32_t id, const char* path);

  IQVOnline& Online() { return *online_; }
  IQVLogCtrl& Log() { return *log_; }
  CFLAccountStore& Store() { return *store_; }

 private:
  std::string root_;
  std::atomic<bool> running_{false};
  std::unique_ptr<IQVOnline> online_;
  std::unique_ptr<IQVLogCtrl> log_;
  std::unique_ptr<CFLAccountStore> store_;
};
