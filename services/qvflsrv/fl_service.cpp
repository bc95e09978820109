#include "qvflsrv/fl_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fl_account_store.h"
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

// "a.b.c.d" and, when the client sent card addresses, "[AABBCCDDEEFF,...]".
std::string LogonText(const uint8_t address[4], const uint8_t (&mac)[8][6]) {
  char text[160];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  std::string out = text;
  std::string cards;
  for (const auto& card : mac) {
    if (!(card[0] | card[1] | card[2] | card[3] | card[4] | card[5])) break;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", card[0], card[1], card[2], card[3], card[4],
                  card[5]);
    if (!cards.empty()) cards += ',';
    cards += text;
  }
  if (!cards.empty()) out += "[" + cards + "]";
  return out;
}

// A path from a client may not climb out of the home folder.
bool PathStaysInside(const char* path) {
  std::string p = path ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

int32_t NoFolder(QVMData* out) {
  out->Clear();
  out->Append(nullptr, 1);
  return 1;
}

}  // namespace

CQVFLService::CQVFLService(uint32_t maxAccounts, uint32_t onlineArgument, const char* root)
    : root_(root ? root : MAIN_PATH),
      online_(std::make_unique<IQVOnline>(1, onlineArgument)),
      log_(std::make_unique<IQVLogCtrl>(1, "%sloginfo/flservice/", root_.c_str())),
      store_(std::make_unique<CFLAccountStore>(root_, maxAccounts, online_.get())) {
  store_->Load();
}

CQVFLService::~CQVFLService() {
  // Statistics and logons of the last minute are not to be lost at shut-down.
  store_->Save();
  store_.reset();
  log_->Flush();
  log_.reset();
  online_.reset();
}

int CQVFLService::Start(const char*) {
  if (!running_.exchange(true)) online_->Release();
  return 1;
}

void CQVFLService::Stop(const char*) {
  if (running_.exchange(false)) online_->Release();
}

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
  id = 0;
  onlineId = 0;
  if (!running_.load()) return QV_ERR_SRVNOTRUN;
  qvm::TerminateField(block->user);
  qvm::TerminateField(block->password);
  uint64_t entry = 0;
  uint32_t result = store_->CheckLogon(*block, address, id, entry, version, copy);
  const std::string text = LogonText(address, block->mac);
  if (result == QV_SUCCESS && entry != 0) {
    onlineId = static_cast<int64_t>(entry);
    log_->Write(0, QV_LOG_LOGON, static_cast<uint32_t>(entry), block->user, text.c_str(), 1);
    online_->SetStatus(entry, 2, nullptr);
    return QV_SUCCESS;
  }
  log_->Error(QV_LOG_SERVICE, 0, block->user, "%s:%s", text.c_str(), GetErrorMsg(static_cast<int>(result)));
  return result;
}

void CQVFLService::OnLogout(uint32_t& id, int64_t& onlineId, const char* who) {
  if (onlineId == 0) return;
  uint64_t entry = static_cast<uint64_t>(onlineId);
  tagOnlineInfo info{};
  online_->Logout(entry, &info);
  char files[40], bytes[40], text[120];
  QVPFormatLargeData(files, sizeof files, info.count1 + info.count2);
  QVPFormatSizeInfo(bytes, sizeof bytes, info.amount1 + info.amount2);
  std::snprintf(text, sizeof text, "FILES[ %s ] BYTES[ %s ]", files, bytes);
  log_->Write(0, QV_LOG_LOGOUT, static_cast<uint32_t>(onlineId), who, text, 1);
  id = 0;
  onlineId = 0;
}

int32_t CQVFLService::GetSubInfo(uint32_t id, uint32_t, const char* path, QVMData* out) {
  tagMapedPath home{};
  if (!store_->HomeOf(id, &home) || !home.path[0] || !PathStaysInside(path)) return NoFolder(out);
  std::string folder = QVFAlterPath(qvm::GetField(home.path) + "/" + (path ? path : ""), 1);
  out->Clear();
  return QVPGetSubDir(nullptr, 0, id, folder.c_str(), out, 1, nullptr, 1, 1, 1, 1);
}

int32_t CQVFLService::GetFileInfo(uint32_t id, const char* path, QVMData* out) {
  tagMapedPath home{};
  if (!store_->HomeOf(id, &home) || !home.path[0] || !PathStaysInside(path)) return NoFolder(out);
  const bool root = !path || !path[0] || std::strcmp(path, "/") == 0;
  if (!root && !(home.access & QV_MAP_SUBFOLDERS)) return NoFolder(out);
  std::string folder = QVFAlterPath(qvm::GetField(home.path) + "/" + (root ? "" : path), 1);
  const int folders = (home.access & QV_MAP_HIDDEN_FILES) ? 1 : 0;  // 0x04: hidden and system folders
  const int files = (home.access & QV_MAP_SYSTEM_FILES) ? 1 : 0;    // 0x02: hidden and system files
  out->Clear();
  return QVPGetSubDir(nullptr, 0, id, folder.c_str(), out, 1, &store_->YearTree(), folders, folders, files, files);
}

void CQVFLService::ReportTransInfo(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  store_->ReportTransInfo(id, a, b, c, d);
}

void CQVFLService::UpdateInfo(uint32_t id, const char* path) { store_->UpdateInfo(id, path); }
