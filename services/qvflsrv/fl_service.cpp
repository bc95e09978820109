/*
 * Carries the daemon's file-service calls to one account store and adds the service's own checks.
 * It logs the accounts the store disabled at load, turns the store's logon decision into a log
 * line and a session, and keeps folder listings inside an account's home. The store validates and
 * locks its own state, while the service holds the running flag, the session table and the log.
 */
#include "qvflsrv/fl_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fl_account_store.h"
#include "qvaccounts/service_logon.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/dir_listing.h"
#include "qvplus/install.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"

namespace {

// A path from a client may not climb out of the home folder.
bool PathStaysInside(const char* path) { return !QVFHasParentStep(path ? path : ""); }

// A refusal leaves the output one byte long and returns 1; a real listing returns more than 1,
// which is how the tests tell the two apart.
int32_t NoFolder(QVMData* out) {
  out->Clear();
  out->Append(nullptr, 1);
  return 1;
}

}  // namespace

// Fields are built in declaration order, so root_ is set before the log folder is formed from it,
// and online_ exists before the store takes its pointer.
CQVFLService::CQVFLService(uint32_t maxAccounts, uint32_t onlineArgument, const char* root)
    : root_(root ? root : MAIN_PATH),
      online_(std::make_unique<IQVOnline>(1, onlineArgument)),
      log_(std::make_unique<IQVLogCtrl>(1, "%sloginfo/flservice/", root_.c_str())),
      store_(std::make_unique<CFLAccountStore>(root_, maxAccounts, online_.get())) {
  for (const std::string& name : store_->Load())
    log_->Error(QV_LOG_SERVICE, QV_ERR_DENIED, name.c_str(),
                "account [%s] disabled: its home folder is, holds or lies in the install folder", name.c_str());
}

CQVFLService::~CQVFLService() { qvacc::CloseService(store_, log_, online_); }

int CQVFLService::Start(const char*) { return qvacc::StartService(running_, *online_); }

void CQVFLService::Stop(const char*) { qvacc::StopService(running_, *online_); }

void CQVFLService::OnMinute() { store_->Save(); }

void CQVFLService::OnNewDay() { store_->ReloadTrees(); }

uint32_t CQVFLService::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count) {
  return store_->GetUserList(rows, shortRows, count);
}

uint32_t CQVFLService::GetAccountInfo(uint32_t id, tagAccountFLService* out, uint32_t& version) {
  return store_->GetAccountInfo(id, out, version);
}

uint32_t CQVFLService::SetUserInfo(uint32_t id, tagAccountFLService* account) {
  return store_->SetUserInfo(id, account);
}

uint32_t CQVFLService::DelAccount(uint32_t id) { return store_->DelAccount(id); }

uint32_t CQVFLService::SetPasswd(uint32_t id, const char* password) { return store_->SetPasswd(id, password); }

void CQVFLService::GetTransInfo(uint32_t id, tagTransDayInfo days[30]) { store_->GetTransInfo(id, days); }

int32_t CQVFLService::GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows) {
  return store_->GetTotalInfo(id, from, to, count, rows);
}

uint32_t CQVFLService::OnLogon(tagReqSafeLogin* block, uint32_t& id, int64_t& onlineId, uint32_t& version,
                               tagAccountFLService* copy, const uint8_t address[4]) {
  // A refusal here, such as QV_ERR_SRVNOTRUN from a stopped service, returns before the store or
  // ReportLogon is reached.
  if (uint32_t refused = qvacc::OpenLogon(running_, block, id, onlineId)) return refused;
  uint64_t entry = 0;
  uint32_t result = store_->CheckLogon(*block, address, id, entry, version, copy);
  // Twenty bytes fit the longest dotted address, fifteen characters plus the terminator; the card
  // list text is appended to it to form the text passed to the log.
  char head[20];
  std::snprintf(head, sizeof head, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  return qvacc::ReportLogon(*log_, *online_, block->user, result, entry, head + qvacc::CardListText(block->mac), 2,
                            nullptr, onlineId);
}

void CQVFLService::OnLogout(uint32_t& id, int64_t& onlineId, const char* who) {
  qvacc::ReportLogout(*log_, *online_, id, onlineId, who, [](const tagOnlineInfo&, const char* files, const char* bytes) {
    char text[120];
    std::snprintf(text, sizeof text, "FILES[ %s ] BYTES[ %s ]", files, bytes);
    return std::string(text);
  });
}

int32_t CQVFLService::GetSubInfo(uint32_t id, uint32_t, const char* path, QVMData* out) {
  tagMapedPath home{};
  // An unknown id, an empty home or a path with a parent step all give the same refusal. Example:
  // home /srv/files/alice and path /sub join to /srv/files/alice//sub before QVFAlterPath.
  if (!store_->HomeOf(id, &home) || !home.path[0] || !PathStaysInside(path)) return NoFolder(out);
  std::string folder = QVFAlterPath(qvm::GetField(home.path) + "/" + (path ? path : ""), 1);
  out->Clear();
  return QVPGetSubDir(nullptr, 0, id, folder.c_str(), out, 1, nullptr, 1, 1, 1, 1);
}

int32_t CQVFLService::GetFileInfo(uint32_t id, const char* path, QVMData* out) {
  tagMapedPath home{};
  if (!store_->HomeOf(id, &home) || !home.path[0] || !PathStaysInside(path)) return NoFolder(out);
  // A null, empty or lone '/' path means the home itself; anything deeper is listed only when the
  // home's access has QV_MAP_SUBFOLDERS.
  const bool root = !path || !path[0] || std::strcmp(path, "/") == 0;
  if (!root && !(home.access & QV_MAP_SUBFOLDERS)) return NoFolder(out);
  std::string folder = QVFAlterPath(qvm::GetField(home.path) + "/" + (root ? "" : path), 1);
  const int folders = (home.access & QV_MAP_HIDDEN_FILES) ? 1 : 0;  // 0x04: hidden and system folders
  const int files = (home.access & QV_MAP_SYSTEM_FILES) ? 1 : 0;    // 0x02: hidden and system files
  out->Clear();
  // Unlike GetSubInfo, this passes the year tree, so listed files carry their download counts, and
  // the hidden and system flags follow the home's access bits.
  return QVPGetSubDir(nullptr, 0, id, folder.c_str(), out, 1, &store_->YearTree(), folders, folders, files, files);
}

void CQVFLService::ReportTransInfo(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  store_->ReportTransInfo(id, a, b, c, d);
}

void CQVFLService::UpdateInfo(uint32_t id, const char* path) { store_->UpdateInfo(id, path); }
