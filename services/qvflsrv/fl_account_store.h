// CFLAccountStore: the file service's accounts, their daily statistics and the
// per-file download counts. One lock guards the list, the counters and the day
// records; the download-count trees lock themselves. The list and its files are
// kept as in the database service (qvaccounts/service_accounts.h).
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
#include <string>
#include <vector>

#include "qvaccounts/service_accounts.h"
#include "qvflsrv/fl_records.h"
#include "qvplus/file_info.h"
#include "qvplus/trans_stats.h"

using FLAccountNode = qvacc::AccountNode<tagAccountFLService>;

class CFLAccountStore : public qvacc::ServiceAccounts<CFLAccountStore, tagAccountFLService> {
 public:
  CFLAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online);

  // Returns the names of the accounts it disabled because their home reaches
  // the install folder (see HomeAllowed).
  std::vector<std::string> Load();
  // Writes the list, the changed accounts and today's download counts. 1 when
  // everything reached the disk.
  int Save();
  void ReloadTrees();

  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count);
  uint32_t GetAccountInfo(uint32_t id, tagAccountFLService* out, uint32_t& version);
  uint32_t SetUserInfo(uint32_t id, tagAccountFLService* account);
  // The logon decision; outputs are zero unless it succeeds.
  uint32_t CheckLogon(const tagReqSafeLogin& block, const uint8_t address[4], uint32_t& id, uint64_t& onlineId,
                      uint32_t& version, tagAccountFLService* copy);
  // The account's home mapping; false for an unknown id.
  bool HomeOf(uint32_t id, tagMapedPath* home);
  void ReportTransInfo(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  void UpdateInfo(uint32_t id, const char* path);

  QVPFileInfo& YearTree() { return year_; }

  // What differs from the database service (see service_accounts.h).
  static constexpr const char* kListFile = "config/flservice.ini";
  static constexpr const char* kAccountFolder = "config/flservice/";
  static constexpr const char* kLogTag = "qvflsrv";
  static bool NameAllowed(const tagAccountFLService& a);
  // The daemon serves the home as root, so a home that is, holds or lies in
  // the install folder would open the programs and the update key to clients.
  bool HomeAllowed(const tagAccountFLService& a) const;
  static uint32_t TotalKind(const tagAccountFLService&) { return 0; }
  void LoadAccountFile(FLAccountNode* node);
  bool WriteAccountFile(const FLAccountNode& node);

 private:
  std::vector<std::string> refusedHomes_;  // accounts disabled by the load under way
  std::atomic<uint32_t> treeDate_{0};  // the date of today's download counts
  QVPFileInfo today_;
  QVPFileInfo year_;
};
