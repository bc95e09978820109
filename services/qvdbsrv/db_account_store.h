// CDBAccountStore: the database service's accounts with their day records, the
// table statistics and the stamp mask pair. One lock guards the list, the
// counters and the day records; the table statistics lock themselves.
//
// Files (under the root folder):
//   config/dbservice.ini          [system] idmax, mask=owner|stamp; [accounts] account<i>=name|id
//   config/dbservice/<name>.ini   one account, written from empty
//   transinfo/dbservice/          the table statistics
//
// As in the file service, an account's file is written only when it changed,
// and a renamed or deleted account's old file goes only after the save.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvdbsrv/db_records.h"
#include "qvinfoctrl/table_info.h"
#include "qvplus/trans_stats.h"

class IQVOnline;

struct DBAccountNode {
  tagAccountDBService account{};
  tagTransDayInfo days[QVP_TRANS_DAYS]{};
  bool dirty = true;
};

class CDBAccountStore {
 public:
  CDBAccountStore(std::string root, uint32_t maxAccounts, IQVOnline* online);
  CDBAccountStore(const CDBAccountStore&) = delete;
  CDBAccountStore& operator=(const CDBAccountStore&) = delete;

  void Load();
  int Save();
  void MarkAllChanged();

  uint32_t GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count);
  uint32_t SetUserInfo(uint32_t id, const tagAccountDBService* account, uint32_t* newId = nullptr);
  uint32_t DelAccount(uint32_t id);
  uint32_t SetPasswd(uint32_t id, const char* password);
  void GetTransInfo(uint32_t id, tagTransDayInfo days[QVP_TRANS_DAYS]);
  int32_t GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows);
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
  uint32_t Version() const;
  uint32_t Count() const;
  std::string AccountFile(const char* name) const;

 private:
  DBAccountNode* FindByName(const char* name);
  DBAccountNode* FindById(uint32_t id);
  void Changed();
  void TakeMask(const tagAccountDBService& a);
  void LoadAccountFile(DBAccountNode* node);
  bool WriteAccountFile(const DBAccountNode& node);
  void Reindex();

  const std::string root_;
  const uint32_t maxAccounts_;
  IQVOnline* online_;
  mutable std::mutex lock_;
  uint32_t version_ = 1;
  uint32_t idmax_ = 1;
  std::list<std::unique_ptr<DBAccountNode>> accounts_;
  std::unordered_map<std::string, DBAccountNode*> byName_;
  std::vector<std::string> staleFiles_;
  char maskOwner_[64] = {};
  char maskStamp_[64] = {};
  IQVTableInfo tables_;
};

// Checks an incoming account: 0, or 209 when a name that goes into a file
// name, a section name or a '|'-separated value could not be stored as given.
uint32_t DBCheckAccount(const tagAccountDBService& a);
