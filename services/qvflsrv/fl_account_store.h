// CFLAccountStore: the file service's accounts, their daily statistics and the
// per-file download counts. One lock guards the list, the counters and the day
// records; the download-count trees lock themselves.
//
// Files (under the root folder):
//   config/flservice.ini          [system] idmax; [accounts] account<i>=name|id
//   config/flservice/<name>.ini   one account (see fl_account_file.h)
//   transinfo/flservice/<yyyymmdd>.log   download counts of a day
//
// An account's file is rewritten only when the account changed since it was
// last written. A renamed or deleted account's old file is removed only after
// the new state is on disk, so a crash in between never loses an account.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvflsrv/fl_records.h"
#include "qvplus/file_info.h"
#include "qvplus/trans_stats.h"

class IQVOnline;

struct FLAccountNode {
  tagAccountFLService account{};
  tagTransDayInfo days[QVP_TRANS_DAYS]{};
  bool dirty = true;  // the file does not hold the account yet
};

class CFLAccountStore {
 public:
  CFLAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online);
  CFLAccountStore(const CFLAccountStore&) = delete;
  CFLAccountStore& operator=(const CFLAccountStore&) = delete;

  void Load();
  // Writes the list, the changed accounts and today's download counts. 1 when
  // everything reached the disk.
  int Save();
  // Marks every account changed so that the next Save rewrites every file.
  void MarkAllChanged();
  void ReloadTrees();

  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count);
  uint32_t GetAccountInfo(uint32_t id, tagAccountFLService* out, uint32_t& version);
  uint32_t SetUserInfo(uint32_t id, tagAccountFLService* account);
  uint32_t DelAccount(uint32_t id);
  uint32_t SetPasswd(uint32_t id, const char* password);
  void GetTransInfo(uint32_t id, tagTransDayInfo days[QVP_TRANS_DAYS]);
  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows);
  // The logon decision; outputs are zero unless it succeeds.
  uint32_t CheckLogon(const tagReqSafeLogin& block, const uint8_t address[4], uint32_t& id, uint64_t& onlineId,
                      uint32_t& version, tagAccountFLService* copy);
  // The account's home mapping; false for an unknown id.
  bool HomeOf(uint32_t id, tagMapedPath* home);
  void ReportTransInfo(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  void UpdateInfo(uint32_t id, const char* path);

  QVPFileInfo& YearTree() { return year_; }
  uint32_t Version() const;
  uint32_t Count() const;
  const std::string& Root() const { return root_; }
  std::string AccountFile(const char* name) const;

 private:
  FLAccountNode* FindByName(const char* name);
  FLAccountNode* FindById(uint32_t id);
  void Changed();
  void LoadAccountFile(FLAccountNode* node);
  bool WriteAccountFile(const FLAccountNode& node);
  void Reindex();

  const std::string root_;
  const uint32_t maxAccounts_;
  IQVOnline* online_;
  mutable std::mutex lock_;
  uint32_t version_ = 1;
  uint32_t idmax_ = 1;
  std::list<FLAccountNode> accounts_;
  std::unordered_map<std::string, FLAccountNode*> byName_;  // upper-cased name
  std::vector<std::string> staleFiles_;  // old names whose files go after the next save
  std::atomic<uint32_t> treeDate_{0};  // the date of today's download counts
  QVPFileInfo today_;
  QVPFileInfo year_;
};

// The upper-cased form by which account names are compared (GBK-aware).
std::string FLNameKey(const char* name);
