/*
 * The FTP service for one domain owns its own log under the domain folder, an online tracker, the
 * domain store and, while running, a listener built by a process-wide factory. The constructor
 * loads the store and logs whatever the store refused. Start and Stop create and destroy the
 * listener under domainLock_, and Stop and the destructor both write today's counts and the
 * settings to disk. Admin calls pass through to the store, and the setters log each outcome with
 * the account's name.
 */
#include "qvftpsrv/ftp_service.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ftp_domain_store.h"
#include "platform/host_addresses.h"
#include "qvftpsrv/ftp_listener.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"

namespace {

// Atomic, so a factory set at any time is seen by Start without a lock; while it is null, Start
// fails with "ftp listener not available".
std::atomic<FtpListenerFactory> g_listenerFactory{nullptr};

// At most 32 entries are written. If the lookup fails, the array is left as it was, and slots past
// the returned count are never cleared.
void FillHostAddresses(uint32_t (&hostip)[32]) {
  std::vector<uint32_t> addresses;
  if (!qvplat::HostNameAddresses(&addresses, 32)) return;
  for (size_t i = 0; i < addresses.size() && i < 32; ++i) hostip[i] = addresses[i];
}

}  // namespace

void FTPSetListenerFactory(FtpListenerFactory factory) { g_listenerFactory.store(factory); }

bool FTPHasListenerFactory() { return g_listenerFactory.load() != nullptr; }

void FTPGetDefaultInfo(tagAnsFtpDefault* out) {
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i) qvm::SetField(out->message[i], kFtpDefaultMessages[i]);
  FillHostAddresses(out->hostip);
}

CQVFTPService::CQVFTPService(tagFtpDomain* domain, IQVLogCtrl* sharedLog, const char* folder, uint32_t maxAccounts,
                             uint32_t onlineArgument)
    : sharedLog_(sharedLog), folder_(folder ? folder : "") {
  // The caller's record gets every rights bit set before it is copied, so both the caller's record
  // and domain_ carry 0xFFFFFFFF.
  domain->rights = 0xFFFFFFFFu;
  domain_ = *domain;
  qvm::TerminateField(domain_.name);
  // The store expects a trailing '/', and the log path joins onto it directly: "/srv/ftp" becomes
  // "/srv/ftp/", and the log goes to "/srv/ftp/loginfo/".
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  log_ = std::make_unique<IQVLogCtrl>(1, "%sloginfo/", folder_.c_str());
  online_ = std::make_unique<IQVOnline>(1, onlineArgument);
  // The store is handed this object's copy of the record, so the counters it keeps live in domain_
  // and not in the caller's record.
  store_ = std::make_unique<CFtpDomainManager>(folder_, maxAccounts, &domain_);
  // Each refused account or mapping is written to both logs at level 2.
  for (const std::string& text : store_->Load()) Log(2, QV_LOG_SERVICE, 0, "system", text.c_str(), 1);
}

CQVFTPService::~CQVFTPService() {
  // The listener goes first, so no session is still counting while the final writes run.
  listener_.reset();
  // Day records and download counts of the last minute are not to be lost.
  store_->SaveTodayCounts();
  store_->Save(false);
  store_.reset();
  online_.reset();
  log_->Flush();
  log_.reset();
}

void CQVFTPService::Log(uint32_t level, uint32_t event, uint32_t value, const char* who, const char* text, int flag) {
  log_->Write(level, event, value, who, text, flag);
  if (sharedLog_) sharedLog_->Write(level, event, value, who, text, flag);
}

int CQVFTPService::Start(const char* who) {
  std::lock_guard<std::mutex> hold(domainLock_);
  // A service that is already running counts as a successful start.
  if (listener_) return 1;
  FtpListenerFactory factory = g_listenerFactory.load();
  std::unique_ptr<IFtpListener> listener = factory ? factory(*this) : nullptr;
  online_->Release();
  // This default text is what gets logged when there is no factory, or when the listener's Start
  // fails without setting its own error.
  std::string error = "ftp listener not available";
  if (!listener || !listener->Start(&error)) {
    Log(2, QV_LOG_SERVICE, 0, who, error.c_str(), 1);
    return 0;
  }
  listener_ = std::move(listener);
  char text[128];
  std::snprintf(text, sizeof text, "[%s] ftp service created", domain_.name);
  Log(0, QV_LOG_SERVICE, 0, who, text, 1);
  store_->SetRunning(true);
  return 1;
}

void CQVFTPService::Stop(const char* who) {
  // The listener is moved out under the lock and destroyed after the lock is released, so
  // domainLock_ is not held while it shuts down.
  std::unique_ptr<IFtpListener> listener;
  {
    std::lock_guard<std::mutex> hold(domainLock_);
    if (!listener_) return;
    store_->SetRunning(false);
    online_->Release();
    listener = std::move(listener_);
  }
  listener.reset();
  // What the sessions counted reaches the disk now, not a minute later.
  store_->SaveTodayCounts();
  store_->Save(false);
  char text[128];
  std::snprintf(text, sizeof text, "[%s] ftp service closed", domain_.name);
  Log(0, QV_LOG_SERVICE, 0, who, text, 1);
}

// The action is 0 start, 1 stop, 2 restart, 3 close all sessions, or 4 close the session named by
// argument. The result is always 0, whatever Start did.
uint32_t CQVFTPService::OnSrvCtrl(const char* who, uint32_t action, int64_t argument) {
  switch (action) {
    case 0:
      Start(who);
      break;
    case 1:
      Stop(who);
      break;
    case 2:
      // On a stopped service, Stop returns at once, so a restart acts as a plain start.
      Stop(who);
      Start(who);
      break;
    case 3:
    case 4: {
      std::lock_guard<std::mutex> hold(domainLock_);
      if (!listener_) break;
      if (action == 3)
        listener_->CloseAllSessions();
      else
        listener_->CloseSession(static_cast<uint32_t>(argument));
      break;
    }
    default:
      break;
  }
  return 0;
}

void CQVFTPService::GetConfig(tagFtpConfig* config) {
  store_->GetConfig(config);
  // The store's hostip is overwritten with the host's current addresses.
  FillHostAddresses(config->hostip);
}

uint32_t CQVFTPService::SetConfig(tagFtpConfig* config, const char* who) {
  Log(0, QV_LOG_ADMIN, 0, who, "system setting", 1);
  return store_->SetConfig(config) ? QV_SUCCESS : QV_ERR_FILEWRITE;
}

uint32_t CQVFTPService::GetUserList(tagUserList* rows, tagUserListEx* shortRows, uint32_t count, int users) {
  return store_->GetUserList(rows, shortRows, count, users != 0);
}

void CQVFTPService::GetUserInfo(uint32_t id, tagAnsGetFtpUserInfo* out) { store_->GetUserInfo(id, out); }

uint32_t CQVFTPService::SetUserInfo(uint32_t id, tagAccountFTPUser* user, const char* who) {
  uint32_t result = store_->SetUserInfo(id, user);
  char text[200];
  std::snprintf(text, sizeof text, "USER [ %s ] : %s", qvm::GetField(user->name).c_str(),
                GetErrorMsg(static_cast<int>(result)));
  // A result of 0 is logged at level 0, and any error at level 2.
  Log(result ? 2 : 0, QV_LOG_ADMIN, 0, who, text, 1);
  return result;
}

void CQVFTPService::GetGroupInfo(uint32_t id, tagAnsGetFtpGroup* out) { store_->GetGroupInfo(id, out); }

uint32_t CQVFTPService::SetGroupInfo(uint32_t id, tagAccountFTPGroup* group, const char* who) {
  uint32_t result = store_->SetGroupInfo(id, group);
  char text[200];
  std::snprintf(text, sizeof text, "GROUP [ %s ] : %s", qvm::GetField(group->name).c_str(),
                GetErrorMsg(static_cast<int>(result)));
  Log(result ? 2 : 0, QV_LOG_ADMIN, 0, who, text, 1);
  return result;
}

uint32_t CQVFTPService::DelAccount(uint32_t id, int group, const char* who) {
  std::string name;
  uint32_t result = store_->DelAccount(id, group != 0, &name);
  char text[200];
  // When nothing was deleted, name stays empty and the text reads "DELETE [  ]".
  std::snprintf(text, sizeof text, "DELETE [ %s ] : %s", name.c_str(), GetErrorMsg(static_cast<int>(result)));
  Log(result ? 2 : 0, QV_LOG_ADMIN, 0, who, text, 1);
  return result;
}

uint32_t CQVFTPService::SetPasswd(uint32_t id, const char* password) {
  // Passing a null old password skips the check of the old password.
  return store_->SetPasswd(id, password, nullptr);
}

void CQVFTPService::GetTransInfo(uint32_t id, tagTransDayInfo days[30]) { store_->GetTransInfo(id, days); }

int32_t CQVFTPService::GetTotalInfo(uint32_t id, uint32_t from, uint32_t to, uint32_t count, tagTotalInfo* rows) {
  return store_->GetTotalInfo(id, from, to, count, rows);
}

int32_t CQVFTPService::GetFileInfo(uint32_t id, const char* path, QVMData* out) {
  return store_->GetFileInfo(id, path, out);
}

// domainLock_ keeps the snapshot from being taken midway through a Start or Stop.
tagFtpDomain CQVFTPService::Domain() {
  std::lock_guard<std::mutex> hold(domainLock_);
  return store_->SnapshotDomain();
}
