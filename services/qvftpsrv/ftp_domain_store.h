// CFtpDomainManager: one FTP domain's settings, users and groups, their daily
// statistics and the per-file download counts, kept in the domain folder
// (ftpdomains/<name>/ under the install folder):
//   service.ini            [system] idmax, maxonline, active; "ipaccess" and
//                          "netspeed" rules; [message]; [groups] group<i> and
//                          [users] user<i> = name|id
//   groups/<name>.ini      one group
//   users/<name>.ini       one user with its day records
//   transinfo/<date>.log   download counts of a day
// Every change through the facade saves at once and steps the config version;
// sessions compare their copy's version before commands that touch the tree.
// The two account lists are kept by the account-list engine (account_list.h):
// a save rewrites the files of the accounts that changed since their last
// write, and the file of a deleted or renamed account goes once service.ini no
// longer names it. A group's members follow when it is renamed or deleted.
//
// Thread-safe: one lock guards lists, settings and the domain record's
// counters; the download-count trees lock themselves. Callers may hold the
// daemon's account-list lock, never the reverse.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvaccounts/account_list.h"
#include "qvftpsrv/ftp_records.h"
#include "qvmemory/data.h"
#include "qvplus/file_info.h"
#include "qvplus/trans_stats.h"

struct FtpUserNode {
  tagAccountFTPUser user{};
  tagTransDayInfo days[QVP_TRANS_DAYS]{};
  bool dirty = true;
};

struct FtpGroupNode {
  tagAccountFTPGroup group{};
  bool dirty = true;
  // Mappings (bit i: mapedpath[i]) found reaching the install folder when the
  // group was loaded: kept as stored, but never handed to a session.
  uint64_t refusedMappings = 0;
};

struct FtpUserKeys {
  static const char* Name(const FtpUserNode& n) { return n.user.name; }
  static uint32_t Id(const FtpUserNode& n) { return n.user.id; }
};

struct FtpGroupKeys {
  static const char* Name(const FtpGroupNode& n) { return n.group.name; }
  static uint32_t Id(const FtpGroupNode& n) { return n.group.id; }
};

class CFtpDomainManager {
 public:
  // folder ends in '/'; domain is the service's record whose counters the
  // store keeps (users, groups, online, last logon).
  CFtpDomainManager(std::string folder, uint32_t maxAccounts, tagFtpDomain* domain);
  CFtpDomainManager(const CFtpDomainManager&) = delete;
  CFtpDomainManager& operator=(const CFtpDomainManager&) = delete;

  // Returns a log text for each account it disabled and each group mapping it
  // left out because the folder reaches the install folder.
  std::vector<std::string> Load();
  // Writes service.ini and the changed accounts; a change also steps the
  // version. 1 when everything reached the disk.
  int Save(bool versionStep);
  // The periodic pass: saves when more than 60 ticks passed since the last save.
  void SaveIfDue();
  void MarkAllChanged();

  // Settings.
  void GetConfig(tagFtpConfig* config);
  // 1 when saved (see Save).
  int SetConfig(const tagFtpConfig* config);
  // The message text with CR LF appended ("" for a slot out of range).
  std::string Message(uint32_t number);

  // Accounts.
  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count, bool users);
  void GetUserInfo(uint32_t id, tagAnsGetFtpUserInfo* out);
  uint32_t SetUserInfo(uint32_t id, tagAccountFTPUser* user);
  void GetGroupInfo(uint32_t id, tagAnsGetFtpGroup* out);
  uint32_t SetGroupInfo(uint32_t id, tagAccountFTPGroup* group);
  // The deleted account's name goes to name (empty when none).
  uint32_t DelAccount(uint32_t id, bool group, std::string* name);
  // old null: no check of the old password.
  uint32_t SetPasswd(uint32_t id, const char* password, const char* old);
  void GetTransInfo(uint32_t id, tagTransDayInfo days[QVP_TRANS_DAYS]);
  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows);
  int32_t GetFileInfo(uint32_t id, const char* path, QVMData* out);

  // What sessions use (the listener and sessions build on these).
  // The user's id for a logon name (case-insensitive); 0 when none.
  uint32_t FindUser(const char* name);
  // The names of the users that list the group.
  std::vector<std::string> GroupMembers(const char* group);
  // Copies the user's merged view when version differs from the store's and
  // sets version; 202 for an unknown id, else 0.
  uint32_t ReloadUser(uint32_t id, tagAccountFTPUser* copy, uint32_t& version);
  // Records a logon of the user (last logon, today's logon count) and the
  // domain's last logon.
  void CountLogon(uint32_t id);
  // The domain record's running flag, which SnapshotDomain reads under the same lock.
  void SetRunning(bool on);
  // The domain record's count of logged-on sessions: +1 at a logon, -1 at its end.
  void AdjustOnline(int delta);
  // Adds online time to the user's record of today (the listener's minute report).
  void ReportOnline(uint32_t id, uint32_t seconds);
  void ReportTransfer(uint32_t id, uint64_t downloadBytes, uint64_t uploadBytes, uint64_t downloadFiles,
                      uint64_t uploadFiles);
  void CountDownload(uint32_t id, const char* virtualPath);
  // At a change of date: today's counts are saved under their own date first.
  void OnDateChange();
  // Writes today's download counts (the listener does so every 61 seconds).
  void SaveTodayCounts();

  // A copy of the domain record, its counters read under the store lock.
  tagFtpDomain SnapshotDomain() const;

  uint32_t Version() const;
  uint32_t IdMax() const;
  const std::string& Folder() const { return folder_; }

 private:
  FtpUserNode* FindUserById(uint32_t id);
  FtpUserNode* FindUserByName(const char* name);
  FtpGroupNode* FindGroupById(uint32_t id);
  FtpGroupNode* FindGroupByName(const char* name);
  void ReloadTreesLocked();
  void LoadUserFile(FtpUserNode* node);
  void LoadGroupFile(FtpGroupNode* node);
  // Under Load: disables a user, or leaves out a group's mappings, whose
  // folders reach the install folder; refused gets a text for each.
  void RefuseUnsafeFolders(FtpUserNode* node, std::vector<std::string>* refused);
  void RefuseUnsafeFolders(FtpGroupNode* node, std::vector<std::string>* refused);
  bool WriteUserFile(const FtpUserNode& node);
  bool WriteGroupFile(const FtpGroupNode& node);
  int SaveLocked(bool versionStep);
  void MergeLocked(tagAccountFTPUser* user);
  void MembersDays(const char* group, tagTransDayInfo* days, uint32_t* lastLogon);
  // Members of the group old name list it as now (empty: not at all).
  void GroupRenamedLocked(const std::string& old, const char* now);

  const std::string folder_;
  const uint32_t maxAccounts_;
  tagFtpDomain* domain_;
  mutable std::mutex lock_;
  uint32_t version_ = 1;
  uint32_t idmax_ = 1;
  uint32_t maxonline_ = 0;
  uint32_t active_ = 15;
  char messages_[QVFTP_MESSAGES][100] = {};
  tagIPAccess ipaccess_[64] = {};
  tagNetSpeed netspeed_[64] = {};
  qvacc::AccountList<FtpUserNode, FtpUserKeys> users_;
  qvacc::AccountList<FtpGroupNode, FtpGroupKeys> groups_;
  bool listDirty_ = true;  // the settings in service.ini differ from memory
  uint32_t lastSave_ = 0;
  uint32_t treeDate_ = 0;  // the date of today's download counts
  QVPFileInfo today_;
  QVPFileInfo year_;
};

// The default reply texts of message slots 0 to 13.
extern const char* const kFtpDefaultMessages[QVFTP_USED_MESSAGES];
