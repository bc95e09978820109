/*
 * Puts the database service's public calls in front of three owned parts: an online-session table,
 * a log controller writing under loginfo/dbservice/ in the install root, and an account store that
 * receives the root and a pointer to the online table. Most calls pass straight to the store.
 * GetUserInfo and GetTableList fill fixed-length replies in the caller's QVMData, and GetTableInfo
 * builds a count-prefixed reply of variable length. Logons and logouts go through the shared qvacc
 * helpers. The atomic running_ flag, set by Start and Stop, is handed to those helpers to decide
 * whether a logon may proceed. OnMinute is what writes in-memory changes to disk.
 */
#include "qvdbsrv/db_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "db_account_store.h"
#include "qvaccounts/service_logon.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"
#include "qvtimer/clock.h"

// Members are initialised in their declared order (root_, running_, online_, log_, store_), and
// these initialisers depend on it. log_ and store_ read root_, and store_ takes online_.get(), so
// reordering the members would hand them an empty string or a null pointer.
CQVDBService::CQVDBService(uint32_t maxAccounts, uint32_t onlineArgument, const char* root)
    : root_(root ? root : MAIN_PATH),
      online_(std::make_unique<IQVOnline>(1, onlineArgument)),
      log_(std::make_unique<IQVLogCtrl>(1, "%sloginfo/dbservice/", root_.c_str())),
      store_(std::make_unique<CDBAccountStore>(root_, maxAccounts, online_.get())) {
  // The store is filled at construction, so list and info calls work before Start. The tests call
  // GetTableList and GetUserInfo on a service that was never started.
  store_->Load();
}

CQVDBService::~CQVDBService() { qvacc::CloseService(store_, log_, online_); }

int CQVDBService::Start(const char*) { return qvacc::StartService(running_, *online_); }

void CQVDBService::Stop(const char*) { qvacc::StopService(running_, *online_); }

void CQVDBService::OnMinute() { store_->Save(); }

uint32_t CQVDBService::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count) {
  return store_->GetUserList(rows, shortRows, count);
}

uint32_t CQVDBService::SetUserInfo(uint32_t id, tagAccountDBService* account) {
  uint32_t newId = 0;
  uint32_t result = store_->SetUserInfo(id, account, &newId);
  // The store reports the assigned id through newId. It is copied into the caller's record only on
  // success, so a new account (id 0) learns its id, and a refused call leaves the caller's id as
  // it was.
  if (result == QV_SUCCESS) account->id = newId;
  return result;
}

uint32_t CQVDBService::DelAccount(uint32_t id) { return store_->DelAccount(id); }

uint32_t CQVDBService::SetPasswd(uint32_t id, const char* password) { return store_->SetPasswd(id, password); }

void CQVDBService::GetTransInfo(uint32_t id, tagTransDayInfo days[30]) { store_->GetTransInfo(id, days); }

int32_t CQVDBService::GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows) {
  return store_->GetTotalInfo(id, from, to, count, rows);
}

void CQVDBService::GetMaskInfo(char owner[64], char stampColumn[64]) { store_->GetMaskInfo(owner, stampColumn); }

uint32_t CQVDBService::GetUserInfo(uint32_t id, QVMData* out) {
  // Returns 0 with nothing written when no reply buffer can be had. Callers tell that apart from
  // the fixed reply length.
  char* buffer = out->GetBuf(QVDB_USERINFO_REPLY);
  if (!buffer) return 0;
  uint32_t status = QV_SUCCESS;
  // The record is written straight into the buffer after the 4-byte status. The reply length stays
  // 767131 even when the id is unknown, and only the status (QV_ERR_ACCOUNTNOTEXIST) tells the
  // caller that the record area is not an account.
  if (!store_->Get(id, reinterpret_cast<tagAccountDBService*>(buffer + 4))) status = QV_ERR_ACCOUNTNOTEXIST;
  std::memcpy(buffer, &status, 4);
  return QVDB_USERINFO_REPLY;
}

uint32_t CQVDBService::UpdateInfo(uint32_t id, tagAccountDBService* out, uint32_t& version) {
  return store_->UpdateInfo(id, out, version);
}

uint32_t CQVDBService::GetDBInfo(uint32_t id, tagDBConnInfo* out, uint32_t& version) {
  return store_->GetDBInfo(id, out, version);
}

uint32_t CQVDBService::GetTableList(uint32_t id, const char* user, QVMData* out) {
  char* buffer = out->GetBuf(QVDB_TABLELIST_REPLY);
  if (!buffer) return 0;
  // The store fills the flag byte and the 2048 name slots. For an unknown id the tests see a zero
  // flag and an empty first name, still at the full 131073-byte length.
  store_->GetTableList(id, user, buffer);
  return QVDB_TABLELIST_REPLY;
}

void CQVDBService::GetTableInfo(const tagReqTableInfo* query, QVMData* out) {
  tagTBRPTInfo* rows = nullptr;
  // GetInfo allocates rows and returns their count. The reply is a u32 count followed by that many
  // rows, so one row gives 4 + sizeof(tagTBRPTInfo) bytes. Clear drops any earlier reply held in
  // out. ReleaseInfo must come after Append, because Append reads from rows.
  uint32_t n = static_cast<uint32_t>(store_->Tables().GetInfo(query->id, query->firstDate, query->lastDate, &rows));
  out->Clear();
  out->Append(&n, 4);
  if (n) out->Append(rows, n * sizeof(tagTBRPTInfo));
  IQVTableInfo::ReleaseInfo(&rows);
}

uint32_t CQVDBService::GetLastAccess(uint32_t id, const char* table) {
  return static_cast<uint32_t>(store_->Tables().GetLastAccess(id, table));
}

void CQVDBService::ReportTransfer(int64_t onlineId, uint32_t accountId, const char* table, uint32_t a, uint32_t b,
                                  uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  // The online entry's url is set on every report. Per-table statistics are skipped for a null
  // table or any name containing ':', such as "db:ignored", while ReportDay still counts those
  // transfers toward the account's day.
  online_->SetSrvurl(static_cast<uint64_t>(onlineId), table);
  if (table && !std::strchr(table, ':'))
    store_->Tables().ReportInfo(table, accountId, d, a, TMTick.load(), c, b, e, f);
  store_->ReportDay(accountId, a, b, c, e, f);
}

uint32_t CQVDBService::OnLogon(tagReqDBSLogon* block, uint32_t& id, int64_t& onlineId, const uint8_t address[4],
                               const char* addressText, tagAccountDBService* copy) {
  // A nonzero code from OpenLogon (for example QV_ERR_SRVNOTRUN on a stopped service) returns
  // before the store is consulted, so no account lookup or log line happens.
  if (uint32_t refused = qvacc::OpenLogon(running_, block, id, onlineId)) return refused;
  uint64_t entry = 0;
  std::string script;
  uint32_t result = store_->CheckLogon(*block, address, id, entry, copy, &script);
  char head[120];
  std::snprintf(head, sizeof head, "%s[%d]", addressText ? addressText : "", static_cast<int>(block->buildDate));
  return qvacc::ReportLogon(*log_, *online_, block->user, result, entry, head + qvacc::CardListText(block->mac),
                            block->type == 1 ? 4 : 3, script.c_str(), onlineId);
}

void CQVDBService::OnLogout(uint32_t& id, int64_t& onlineId, const char* who) {
  qvacc::ReportLogout(*log_, *online_, id, onlineId, who, [](const tagOnlineInfo& info, const char* files, const char* bytes) {
    char text[160];
    std::snprintf(text, sizeof text, "[%d.%d.%d.%d]:[%s],[%s]", info.address[0], info.address[1], info.address[2],
                  info.address[3], files, bytes);
    return std::string(text);
  });
}
