// CDBAccountStore: the database service's accounts with their day records, the
// table statistics and the stamp mask pair. One lock guards the list, the
// counters, the day records and the mask pair; the table statistics lock
// themselves. The list and its files are kept as in the file service
// (qvaccounts/service_accounts.h).
//
// Files (under the root folder):
//   config/dbservice.ini          [system] idmax, mask=owner|stamp; [accounts] account<i>=name|id
//   config/dbservice/<name>.ini   one account, written from empty
//   transinfo/dbservice/          the table statistics
#pragma once
#include <cstdint>
#include <string>

#include "qvaccounts/service_accounts.h"
#include "qvdbsrv/db_records.h"
#include "qvinfoctrl/table_info.h"
#include "qvplus/trans_stats.h"

using DBAccountNode = qvacc::AccountNode<tagAccountDBService>;

class CDBAccountStore : public qvacc::ServiceAccounts<CDBAccountStore, tagAccountDBService> {
 public:
  CDBAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online);

  void Load();
  int Save();

  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count);
  uint32_t SetUserInfo(uint32_t id, const tagAccountDBService* account, uint32_t* newId = nullptr);
  void GetMaskInfo(char owner[64], char stampColumn[64]);
  // Copies the record (ungated); false for an unknown id.
  bool Get(uint32_t id, tagAccountDBService* out);
  uint32_t UpdateInfo(uint32_t id, tagAccountDBService* out, uint32_t& version);
  uint32_t GetDBInfo(uint32_t id, tagDBConnInfo* out, uint32_t& version);
  bool GetTableList(uint32_t id, const char* user, char* out);
  uint32_t CheckLogon(const tagReqDBSLogon& block, const uint8_t address[4], uint32_t& id, uint64_t& onlineId,
                      tagAccountDBService* copy, std::string* script);
  void ReportDay(uint32_t accountId, uint32_t a, uint32_t b, uint32_t c, uint32_t e, uint32_t f);

  IQVTableInfo& Tables() { return tables_; }

  // What differs from the file service (see service_accounts.h).
  static constexpr const char* kListFile = "config/dbservice.ini";
  static constexpr const char* kAccountFolder = "config/dbservice/";
  static constexpr const char* kLogTag = "qvdbsrv";
  static bool NameAllowed(const tagAccountDBService& a);
  static uint32_t TotalKind(const tagAccountDBService& a) { return a.type == 1 ? 2 : 1; }
  void LoadAccountFile(DBAccountNode* node);
  bool WriteAccountFile(const DBAccountNode& node);

 private:
  void TakeMask(const tagAccountDBService& a);

  char maskOwner_[64] = {};
  char maskStamp_[64] = {};
  IQVTableInfo tables_;
};

// Checks an incoming account: 0, or 209 when a name that goes into a file
// name, a section name or a '|'-separated value could not be stored as given.
uint32_t DBCheckAccount(const tagAccountDBService& a);
