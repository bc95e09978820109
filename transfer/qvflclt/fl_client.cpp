/*
 * Implements the CQVFLClient facade by forwarding to CQVFLClientImpl, and holds the impl's loading
 * and day-tree code. Impl's lock guards the accounts and both trees: methods ending in Locked
 * expect the caller to hold it, and OnMinute and OnNewDay take it themselves. Construction loads
 * the configuration and disables any account whose local folders touch the install folder. Start
 * and Stop start or stop every worker, and the destructor stops all workers before freeing the
 * impl.
 */
#include <cstring>

#include "fl_client_impl.h"
#include "platform/files.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/day_trees.h"
#include "qvplus/dir_listing.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"

namespace {

std::string TreeFolder() { return std::string(MAIN_PATH) + "transinfo/fltransfer/"; }

}  // namespace

// ---- implementation ----

FLWorkerContext CQVFLClientImpl::WorkerContext(FLAccountNode& node) {
  // Each worker gets pointers to the shared trees and to the same lock, not copies.
  return FLWorkerContext{&node.account, node.days, &facade->m_log, &facade->m_online, &today, &year, foundPeer, &lock};
}

void CQVFLClientImpl::Load() {
  std::lock_guard<std::mutex> hold(lock);
  IQVIniCtrl ini("%sconfig/fltransfer.ini", MAIN_PATH);
  // Called once for each account as the list is loaded.
  LoadList(ini, [this](FLAccountNode& node) {
    if (FLLocalFoldersAllowed(node.account)) return;
    // Left listed for the operator to mend, but never run.
    node.account.disabled = 1;
    facade->m_log.Error(QV_LOG_SERVICE, QV_ERR_DENIED, node.account.connection.name,
                        "account [%s] disabled: its local folder is, holds or lies in the install folder",
                        node.account.connection.name);
  });
  // The trees are built while the lock from the top of Load is still held.
  RebuildTreesLocked();
}

void CQVFLClientImpl::SaveTodayTreeLocked() {
  // A treeDate of 0 means no tree was ever built, so there is nothing to save.
  if (treeDate == 0) return;
  qvplat::MakeFolder((std::string(MAIN_PATH) + "transinfo").c_str(), 0755);
  qvplat::MakeFolder(TreeFolder().c_str(), 0755);
  // The file is named by the day tree T counts (yyyymmdd.log), not by the current clock.
  today.Save("%s%d.log", TreeFolder().c_str(), static_cast<int>(treeDate));
}

void CQVFLClientImpl::RebuildTreesLocked() {
  treeDate = static_cast<unsigned long>(YYYYMMDD.load());
  QVPLoadDayTrees(TreeFolder(), treeDate, &today, &year, QVPDayFileEntries::kFilesOnlyDropEmpty);
}

// ---- facade ----

CQVFLClient::CQVFLClient(int first, int second, QVFoundPeer foundPeer)
    : impl_(new CQVFLClientImpl(this, first, second, foundPeer)),
      m_log(1, "%sloginfo/fltransfer/", MAIN_PATH),
      m_online(0, 0) {
  // Called in the body rather than from the impl's constructor: impl_ is built before m_log, and
  // Load can log through the facade.
  impl_->Load();
}

CQVFLClient::~CQVFLClient() {
  // Workers are stopped before the impl they point into is freed.
  impl_->StopAll();
  delete impl_;
}

void CQVFLClient::SetWorkerFactory(FLWorkerFactory factory) { impl_->SetFactory(std::move(factory)); }

int CQVFLClient::Start() {
  m_online.Release();
  impl_->StartAll();
  return 1;
}

void CQVFLClient::Stop() {
  impl_->StopAll();
  m_online.Release();
}

void CQVFLClient::OnMinute() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  for (auto& node : impl_->accounts.All()) {
    if (!node->worker) continue;
    unsigned long down = 0, up = 0;
    QVICHKSpeed(node->account.netspeed, QVFL_SPEEDS, &down, &up);
    node->worker->SetSpeed(down, up);
  }
  impl_->SaveLocked(false);
  impl_->SaveTodayTreeLocked();
}

void CQVFLClient::OnNewDay() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  // The ending day's tree is saved under the old treeDate before the rebuild replaces it.
  impl_->SaveTodayTreeLocked();
  impl_->RebuildTreesLocked();
}

unsigned long CQVFLClient::GetUserList(tagUserList* rows, tagUserListEx* shortRows, unsigned long max) {
  return impl_->UserList(rows, shortRows, max, [](tagUserList& r, const FLAccountNode& node) {
    const tagAccountFLTrans& a = node.account;
    qvm::SetField(r.kindText, a.connection.user);
    char text[320];
    qvm::SetField(r.user, INETClient::GetSrvString(&a.connection, text, 9981));
    qvm::SetField(r.memo, a.homepath);
    // mode fills the high 16 bits and endpoint the low ones: mode 2 with endpoint 1 gives 131073.
    r.type = static_cast<uint32_t>(a.mode) * 65536 + a.endpoint;
  });
}

unsigned long CQVFLClient::GetUserInfo(unsigned long id, tagAccountFLTrans* out) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  FLAccountNode* node = impl_->FindId(id);
  if (!node) return qvtrans::kNoAccount;
  *out = node->account;
  return 0;
}

unsigned long CQVFLClient::SetUserInfo(unsigned long id, tagAccountFLTrans* record) {
  // A refused record is never passed on, so nothing is stored.
  if (!FLLocalFoldersAllowed(*record)) return QV_ERR_DENIED;
  return impl_->StoreAccount(id, record, [](const tagAccountFLTrans&) {});
}

unsigned long CQVFLClient::DelAccount(unsigned long id) { return impl_->DeleteAccount(id); }

void CQVFLClient::GetTransInfo(unsigned long id, tagTransDayInfo* const days) { impl_->CopyDays(id, days); }

long CQVFLClient::GetTotalInfo(unsigned long id, unsigned long from, unsigned long to, unsigned long max,
                               tagTotalInfo* rows) {
  return impl_->TotalInfo(id, from, to, max, rows);
}

long CQVFLClient::GetFileInfo(unsigned long id, const char* path, QVMData* out) {
  out->Clear();
  tagFileMask masks[QVFL_MASKS];
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    FLAccountNode* node = impl_->FindId(id);
    // A console's path must stay below the account's home folder.
    if (!node || !path || QVFHasParentStep(path)) {
      out->Copy("", 1);
      return 1;
    }
    // The masks and the folder are copied under the lock, so the listing below runs without
    // holding it.
    std::memcpy(masks, node->account.filemask, sizeof masks);
    folder = node->account.homepath;
    // For example, home "/data" and path "/a/b" give "/data/a/b", while "/" lists the home folder
    // itself.
    if (std::strcmp(path, "/") != 0) folder += path;
  }
  return QVPGetSubDir(masks, QVFL_MASKS, id, folder.c_str(), out, 1, &impl_->year, 1, 1, 1, 1);
}

unsigned long CQVFLClient::OnControl(unsigned long action, int64_t onlineId) {
  return impl_->Control(action, onlineId);
}
