// CSystemModule: the daemon's root object. It owns the settings
// (config/system.ini), the system accounts with which consoles log on (one
// config/system/<name>.ini each), the FTP domains (one CQVFTPService each), the
// file service, file client, database service and database client, the
// command pool, and the system and FTP logs. It sets up the folder tree,
// starts and stops everything in order and carries the minute and day work
// that the main loop calls. One object per process, reachable through
// Instance() while it lives. Everything works under MAIN_PATH.
//
// Threads: Start, Stop, OnMinute and OnNewDay run on the owner's (main)
// thread; the account, settings and domain operations on connection threads.
// The account-list lock guards the accounts, idmax, the settings and the FTP
// domain list; methods ending in Locked expect the caller to hold it
// (LockAccounts), every other method takes it itself, so never call one of
// those while holding the lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvaccounts/account_list.h"
#include "qvrecords/daemon_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvplus/trans_stats.h"

class CQVFTPService;
class CQVFLService;
class CQVFLClient;
class CQVDBService;
class CQVDBClient;
class IQVLogCtrl;
class CCmdPool;
class CPeerUpdater;
class CUpdateCheck;
class CTableWorker;

// The built-in value of the setting [system] admin_password: the password of
// the default account created when no system account exists.
inline constexpr const char* kQVDDefaultAdminPassword = "417263";

class CSystemModule {
 public:
  struct StartOptions {
    // -1: the port of the settings; 0: any free port (tests); else this port.
    int tcpPort = -1;
  };

  CSystemModule();
  ~CSystemModule();  // stops first when started
  CSystemModule(const CSystemModule&) = delete;
  CSystemModule& operator=(const CSystemModule&) = delete;

  // The live module, or null.
  static CSystemModule* Instance();

  // Loads the configuration, creates the services and the command pool, starts
  // the listeners and the services. False with the reason in error (also
  // written to the system log); the object is then only to be destroyed.
  bool Start(std::string* error);
  bool Start(const StartOptions& options, std::string* error);
  // Closes every connection and stops everything, in order. Idempotent.
  void Stop();

  // Loads config/system.ini, the accounts and the domains (part of Start; tests
  // call it alone). Creates the folder tree first.
  void LoadConfig();
  // Writes config/system.ini and the per-account files that changed; 1 when
  // everything is on disk.
  int SaveConfig();
  // Minute work: logs flushed, configuration saved, session sweep, the four
  // services' minute work, the update check's schedule.
  void OnMinute();
  // Day work of the four services.
  void OnNewDay();

  // ---- settings
  tagSysSetting GetSettings();
  // Command 3003: replaces the settings; a moved port, pipe or access word asks
  // the main loop for a restart through the updater.
  void SetSettings(const tagSysSetting& settings);
  // Sets or clears a service's running bit (QVD_ACCESS_FLSERVICE or
  // QVD_ACCESS_DBSERVICE) without a restart; the next minute work saves it.
  void SetAccessBit(uint32_t bit, bool on);

  // ---- system accounts
  // Console logon check: 0, 202, 205, 206, 204 or 203 (the card rules are
  // judged before the password, so that their refusal tells nothing of it);
  // on 0 the account's id and rights block, and its last-logon tick is now.
  // fromAfar (neither the local socket nor a loopback address): an account
  // that still has the initial administrator password is refused with 209,
  // since that password is known to everyone who read the manual. A logon
  // with the built-in password is warned of once an hour per address (0: the
  // local socket).
  uint32_t CheckLogon(const char* name, const char* password, const uint8_t cards[8][6], uint32_t* id,
                      uint8_t rights[64], bool fromAfar = false, uint32_t address = 0);
  // A copy of the account; false when no account has the id.
  bool GetAccount(uint32_t id, tagSysAccount* out);
  // Add (id 0) or modify/rename. 0, 201 duplicate name, 202 unknown id, 209 a
  // name that cannot be a file name, 101 no memory.
  uint32_t SetAccount(uint32_t id, const tagSysAccount& record);
  // 0 or 202; name gets the deleted account's name (empty when unknown).
  uint32_t DeleteAccount(uint32_t id, std::string* name);
  // 0 or 202; MD5 upper-case hex in password mode 1.
  uint32_t SetAccountPassword(uint32_t id, const char* password);
  // Rows of the accounts (either array may be null); returns how many there
  // are (at most max are written).
  uint32_t GetAccountList(tagUserList* rows, tagUserListEx* shortRows, uint32_t max);
  uint32_t AccountCount();

  // ---- FTP domains (under the account-list lock)
  std::unique_lock<std::mutex> LockAccounts() { return std::unique_lock<std::mutex>(accountLock_); }
  // The domain list in load and creation order.
  const std::vector<std::unique_ptr<CQVFTPService>>& DomainsLocked() const { return domains_; }
  CQVFTPService* FindDomainLocked(uint32_t id);
  // Case-insensitive; null when none.
  CQVFTPService* FindDomainByNameLocked(const char* name);
  // The account's rights in the domain as command 3111 gives them: all bits
  // when the account sees every domain (for any id, so that an unknown domain
  // answers 202), its listed word otherwise; 0 when the domain is not listed,
  // does not exist or the account is unknown.
  uint32_t DomainRightsLocked(uint32_t accountId, uint32_t domainId);
  // The next id of the counter shared by accounts and domains.
  uint32_t NextIdLocked() { return idmax_++; }
  // "<MAIN_PATH>ftpdomains/<name>" (no trailing '/'); empty for a name that
  // cannot be a folder name.
  static std::string DomainFolder(const char* name);
  // Creates the domain folder and its sub-folders; false for an unsafe name.
  static bool CreateDomainFolders(const char* name);
  // Makes a domain object over its folder (port 0 becomes 21); null for an
  // unsafe name.
  std::unique_ptr<CQVFTPService> MakeDomain(tagFtpDomain record);
  void AppendDomainLocked(std::unique_ptr<CQVFTPService> domain);
  // Replaces the object of the domain with that id (rename, rebind); returns the old one.
  std::unique_ptr<CQVFTPService> ReplaceDomainLocked(uint32_t id, std::unique_ptr<CQVFTPService> domain);
  // Unlinks the domain; null when none has the id.
  std::unique_ptr<CQVFTPService> RemoveDomainLocked(uint32_t id);
  // Writes the domain list (and idmax) to config/system.ini at once, for the
  // changes that must not wait for the minute work; 1 when it is on disk.
  int SaveDomainListLocked();

  // ---- the parts it owns (null before Start / after Stop)
  CQVFLService* FLService() { return flService_.get(); }
  CQVFLClient* FLClient() { return flClient_.get(); }
  CQVDBService* DBService() { return dbService_.get(); }
  CQVDBClient* DBClient() { return dbClient_.get(); }
  CCmdPool* Pool() { return pool_.get(); }
  CPeerUpdater* PeerUpdater() { return peerUpdater_.get(); }
  // The database service's background table jobs (null before Start / after Stop).
  CTableWorker* TableWorker() { return tableWorker_.get(); }
  IQVLogCtrl& SystemLog() { return *systemLog_; }
  IQVLogCtrl& FtpLog() { return *ftpLog_; }

  // ---- status (command 3020)
  uint32_t StartTick() const { return startTick_; }
  uint32_t ListenersStarted() const { return listenersStarted_; }
  uint32_t FtpDomainsStarted() const { return ftpDomainsStarted_; }
  const uint8_t (&Cards() const)[8][6] { return cards_; }
  uint16_t TcpPort() const;         // the port listened on, 0 without TCP
  std::string PipeSocketPath() const;  // the pipe's socket file, empty without pipe
  std::atomic<uint32_t> liveConsoles{0};
  std::atomic<uint32_t> consoleLogons{0};

  // ---- requests to the main loop (read by it at its next pass)
  std::atomic<bool> runFlag{true};
  std::atomic<bool> handOver{false};
  std::atomic<bool> restartMark{false};
  // Update checks asked for (command 1002 action 5, a newer database client,
  // the schedule); each starts the check against the update server anew.
  std::atomic<uint32_t> updateCheckRequests{0};
  void RequestUpdateCheck(const char* why);
  // Queries the update check has sent (tests).
  uint32_t UpdateQueries();

  // Saves done by the minute work that wrote something (tests).
  uint32_t SavesWritten() const { return savesWritten_.load(); }

 private:
  // One system account in memory.
  struct Account {
    tagSysAccount rec{};
    std::string fileName;  // the name its file was last written under; empty: none yet
    bool dirty = false;    // the file lags behind the record
  };
  struct AccountKeys {
    static const char* Name(const Account& a);
    static uint32_t Id(const Account& a);
  };
  Account* FindAccountLocked(uint32_t id);
  Account* FindAccountByNameLocked(const char* name);
  void LoadAccountFileLocked(Account& a);
  int SaveAccountFileLocked(Account& a);
  void CreateDefaultAccountLocked();
  // Whether a logon from the address with the built-in password is to be warned of (once an hour).
  bool BuiltInWarningDueLocked(uint32_t address);
  void LoadDomainsLocked(class IQVIniCtrl& ini);
  void CreateFolders();
  bool StartListening(const StartOptions& options, std::string* error);
  void Fail(std::string* error, const char* text);

  std::mutex accountLock_;
  std::unique_ptr<IQVLogCtrl> systemLog_;
  std::unique_ptr<IQVLogCtrl> ftpLog_;
  uint8_t cards_[8][6] = {};
  tagSysSetting settings_{};
  uint32_t lastUpdateCheck_ = 0;  // YYYYMMDD of the last scheduled update check
  qvacc::AccountList<Account, AccountKeys> accounts_{"", "accounts", "account"};  // folder set at load
  std::unordered_map<uint32_t, uint32_t> builtInWarned_;  // address -> TIME_TICK of its last warning
  uint32_t idmax_ = 1;
  bool defaultPasswordInUse_ = false;
  std::vector<std::unique_ptr<CQVFTPService>> domains_;

  std::unique_ptr<CQVFLService> flService_;
  std::unique_ptr<CQVFLClient> flClient_;
  std::unique_ptr<CQVDBService> dbService_;
  std::unique_ptr<CQVDBClient> dbClient_;
  std::unique_ptr<CCmdPool> pool_;
  std::unique_ptr<CPeerUpdater> peerUpdater_;
  std::mutex updateCheckLock_;  // starts come from connection threads and the minute work
  std::unique_ptr<CUpdateCheck> updateCheck_;
  std::unique_ptr<CTableWorker> tableWorker_;

  uint32_t startTick_ = 0;
  uint32_t listenersStarted_ = 0;
  uint32_t ftpDomainsStarted_ = 0;
  bool started_ = false;
  std::atomic<uint32_t> savesWritten_{0};
};
