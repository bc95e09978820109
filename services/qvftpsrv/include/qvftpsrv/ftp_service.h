// CQVFTPService: one FTP domain as the daemon sees it. The daemon creates one
// per domain, starts and stops it, and calls its account operations from the
// FTP domain, list, statistics and password commands. The object owns the
// domain's store (settings, users, groups, statistics, download counts), its
// own log in <domain folder>/loginfo/ and its online registry; the listener
// that serves FTP clients is created by Start (ftp_listener.h).
// Thread-safe: methods run on the caller's thread; the store has its own lock.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "qvftpsrv/ftp_records.h"
#include "qvplus/trans_stats.h"

class IQVOnline;
class IQVLogCtrl;
class QVMData;
class CFtpDomainManager;
class IFtpListener;

class CQVFTPService {
 public:
  // Sets the caller's rights word to -1 and keeps a copy of the record. folder
  // is the domain folder (ftpdomains/<name> under the install folder); the
  // store is loaded from it. maxAccounts 0 = no limit.
  CQVFTPService(tagFtpDomain* domain, IQVLogCtrl* sharedLog, const char* folder, uint32_t maxAccounts,
                uint32_t onlineArgument);
  ~CQVFTPService();
  CQVFTPService(const CQVFTPService&) = delete;
  CQVFTPService& operator=(const CQVFTPService&) = delete;

  // Writes the line to the domain's own log and to the daemon's shared one.
  void Log(uint32_t level, uint32_t event, uint32_t value, const char* who, const char* text, int flag);

  int Start(const char* who);
  void Stop(const char* who);
  uint32_t OnSrvCtrl(const char* who, uint32_t action, int64_t argument);

  void GetConfig(tagFtpConfig* config);
  uint32_t SetConfig(tagFtpConfig* config, const char* who);
  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count, int users);
  void GetUserInfo(uint32_t id, tagAnsGetFtpUserInfo* out);
  uint32_t SetUserInfo(uint32_t id, tagAccountFTPUser* user, const char* who);
  void GetGroupInfo(uint32_t id, tagAnsGetFtpGroup* out);
  uint32_t SetGroupInfo(uint32_t id, tagAccountFTPGroup* group, const char* who);
  uint32_t DelAccount(uint32_t id, int group, const char* who);
  uint32_t SetPasswd(uint32_t id, const char* password);
  void GetTransInfo(uint32_t id, tagTransDayInfo days[30]);
  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows);
  int32_t GetFileInfo(uint32_t id, const char* path, QVMData* out);

  // The domain record with the store's counters.
  tagFtpDomain Domain();
  CFtpDomainManager& Store() { return *store_; }
  IQVOnline& Online() { return *online_; }
  IQVLogCtrl& OwnLog() { return *log_; }

 private:
  std::mutex domainLock_;  // the record's running field; the store writes the counters under its lock
  tagFtpDomain domain_{};
  IQVLogCtrl* sharedLog_;
  std::string folder_;
  std::unique_ptr<IQVLogCtrl> log_;
  std::unique_ptr<IQVOnline> online_;
  std::unique_ptr<CFtpDomainManager> store_;
  std::unique_ptr<IFtpListener> listener_;
};

// Slots 0 to 13 get the default reply texts (cut to 99 characters), hostip up
// to 32 local IPv4 addresses; a failed host name lookup leaves hostip alone.
void FTPGetDefaultInfo(tagAnsFtpDefault* out);
