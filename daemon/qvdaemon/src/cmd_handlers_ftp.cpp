// FTP domains: their settings, users and groups, the list a system user may
// see, and creating, changing and deleting domains. Every domain is reached
// under the account-list lock, held until the call into it has returned, so a
// domain is never deleted or rebuilt while another handler uses it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "handlers_common.h"
#include "platform/files.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"

namespace {

#pragma pack(push, 1)
struct tagFtpConfigReply {
  uint32_t result;
  tagFtpConfig config;
};
struct tagFtpConfigRequest {
  uint32_t domainId;
  tagFtpConfig config;
};
struct tagFtpUserRequest {
  uint32_t domainId;
  uint32_t userId;
  tagAccountFTPUser user;
};
struct tagFtpGroupRequest {
  uint32_t domainId;
  uint32_t groupId;
  tagAccountFTPGroup group;
};
struct tagFtpDomainListReply {
  uint32_t count;
  uint32_t access;
  tagFtpDomain domains[QVD_MAX_DOMAINS];
};
struct tagFtpDomainRequest {
  uint32_t unused;
  tagFtpDomain domain;
  tagFtpConfig config;
};
#pragma pack(pop)
static_assert(sizeof(tagFtpConfigReply) == 10700);
static_assert(sizeof(tagFtpUserRequest) == 52406);
static_assert(sizeof(tagFtpGroupRequest) == 50589);
static_assert(sizeof(tagFtpDomainListReply) == 6536);
static_assert(sizeof(tagFtpDomainRequest) == 10802);

void TerminateRules(tagIPAccess (&rules)[64]) {
  for (auto& r : rules)
    for (auto& part : r.high) qvm::TerminateField(part);
}

void TerminateConfig(tagFtpConfig& c) {
  for (auto& m : c.message) qvm::TerminateField(m);
  TerminateRules(c.ipaccess);
}

void TerminateMapping(tagMapedPath& m) {
  qvm::TerminateField(m.name);
  qvm::TerminateField(m.path);
  for (auto& mask : m.masks) qvm::TerminateField(mask.pattern);
}

void TerminateUser(tagAccountFTPUser& u) {
  qvm::TerminateField(u.name);
  qvm::TerminateField(u.username);
  qvm::TerminateField(u.password);
  qvm::TerminateField(u.memo);
  TerminateMapping(u.homepath);
  TerminateRules(u.ipaccess);
  for (auto& m : u.mapedpath) TerminateMapping(m);
  for (auto& g : u.ingroup) qvm::TerminateField(g);
}

void TerminateGroup(tagAccountFTPGroup& g) {
  qvm::TerminateField(g.name);
  qvm::TerminateField(g.groupname);
  qvm::TerminateField(g.memo);
  TerminateRules(g.ipaccess);
  for (auto& m : g.mapedpath) TerminateMapping(m);
}

// Moves a domain's folder to its new name; true when the new folder holds it.
bool RenameDomainFolder(const char* oldName, const char* newName) {
  const std::string from = CSystemModule::DomainFolder(oldName);
  const std::string to = CSystemModule::DomainFolder(newName);
  if (from.empty() || to.empty()) return false;
  if (!QVFIsExist(from.c_str(), 1)) return true;  // removed by hand: the new tree is created afresh
  std::string nativeFrom, nativeTo;
  if (!QVFNativePath(from.c_str(), &nativeFrom) || !QVFNativePath(to.c_str(), &nativeTo)) return false;
  return qvplat::RenamePath(nativeFrom.c_str(), nativeTo.c_str());
}

// A domain that moves to another name or address gets a new object over its
// (renamed) folder: the facade keeps its folder, port and address for its
// lifetime, and an old object would go on saving under the old name.
// The account-list lock is held.
uint32_t RebuildDomainLocked(CSystemModule& sys, const tagFtpDomain& old, const tagFtpDomain& record, const char* who) {
  if (std::strcmp(old.name, record.name) == 0) {
    // Same folder: the new object loads what the stopped one saved.
    CQVFTPService* current = sys.FindDomainLocked(old.id);
    if (current) current->Stop(who);
    std::unique_ptr<CQVFTPService> fresh = sys.MakeDomain(record);
    if (!fresh) return QV_ERR_MALLOC;
    sys.ReplaceDomainLocked(old.id, std::move(fresh));
    return QV_SUCCESS;
  }
  // The domains behind it, so that the rebuilt one takes its old place again.
  std::vector<uint32_t> behind;
  bool seen = false;
  for (const auto& d : sys.DomainsLocked()) {
    const uint32_t id = d->Domain().id;
    if (seen) behind.push_back(id);
    seen = seen || id == old.id;
  }
  // The old object writes its last counts and log lines on the way out, so
  // it must be gone before its folder moves.
  std::unique_ptr<CQVFTPService> current = sys.RemoveDomainLocked(old.id);
  if (!current) return QV_ERR_ACCOUNTNOTEXIST;
  current->Stop(who);
  current.reset();
  uint32_t result = QV_SUCCESS;
  tagFtpDomain rebuilt = record;
  if (!RenameDomainFolder(old.name, record.name)) {
    result = QV_ERR_FILEWRITE;
    rebuilt = old;  // the domain stays as it was
  }
  std::unique_ptr<CQVFTPService> fresh = sys.MakeDomain(rebuilt);
  if (!fresh) return QV_ERR_MALLOC;
  sys.AppendDomainLocked(std::move(fresh));
  for (uint32_t id : behind) sys.AppendDomainLocked(sys.RemoveDomainLocked(id));
  return result;
}

}  // namespace

bool CCmdSession::OnFtpConfigGet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t domainId = 0;
  in.Read(&domainId);
  if (!HasRight(QVD_RIGHTS_FTP, QVD_FTP_DOMAINS | QVD_FTP_MODIFY)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagFtpConfigReply>();
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(domainId);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    if (!DomainRightsLocked(domainId)) return ReplyCode(QV_ERR_DENIED);
    domain->GetConfig(&reply->config);
  }
  reply->result = QV_SUCCESS;
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpConfigSet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  if (!HasRight(QVD_RIGHTS_FTP, QVD_FTP_MODIFY)) return ReplyCode(QV_ERR_DENIED);
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpConfigRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpConfigRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  TerminateConfig(request->config);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = sys.FindDomainLocked(request->domainId);
  if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
  if (!DomainRightsLocked(request->domainId)) return ReplyCode(QV_ERR_DENIED);
  return ReplyCode(domain->SetConfig(&request->config, UserName()));
}

bool CCmdSession::OnFtpUserGet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t domainId = 0, userId = 0;
  in.Read(&domainId);
  in.Read(&userId);
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagAnsGetFtpUserInfo>();
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(domainId);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    if (!(DomainRightsLocked(domainId) & QVD_DOMAIN_USERS)) return ReplyCode(QV_ERR_DENIED);
    domain->GetUserInfo(userId, reply.get());
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpUserSet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpUserRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpUserRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  TerminateUser(request->user);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = sys.FindDomainLocked(request->domainId);
  if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
  if (!(DomainRightsLocked(request->domainId) & QVD_DOMAIN_USERS)) return ReplyCode(QV_ERR_DENIED);
  return ReplyCode(domain->SetUserInfo(request->userId, &request->user, UserName()));
}

bool CCmdSession::OnFtpGroupGet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t domainId = 0, groupId = 0;
  in.Read(&domainId);
  in.Read(&groupId);
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagAnsGetFtpGroup>();
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(domainId);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    if (!(DomainRightsLocked(domainId) & QVD_DOMAIN_GROUPS)) return ReplyCode(QV_ERR_DENIED);
    domain->GetGroupInfo(groupId, reply.get());
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpGroupSet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpGroupRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpGroupRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  TerminateGroup(request->group);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = sys.FindDomainLocked(request->domainId);
  if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
  if (!(DomainRightsLocked(request->domainId) & QVD_DOMAIN_GROUPS)) return ReplyCode(QV_ERR_DENIED);
  return ReplyCode(domain->SetGroupInfo(request->groupId, &request->group, UserName()));
}

bool CCmdSession::OnFtpDomainList(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t accountId = 0;
  in.Read(&accountId);
  // A console reads its own list; another user's only with the right to manage users.
  if (accountId != 0 && accountId != AccountId() && !HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS)) return false;
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagFtpDomainListReply>();
  tagSysAccount account{};
  const bool known = accountId != 0 && sys.GetAccount(accountId, &account);
  reply->access = sys.GetSettings().access;
  if (known) {
    auto lock = sys.LockAccounts();
    const bool everyDomain = (QVDRights(account.rights, QVD_RIGHTS_FTP) & QVD_FTP_ALL_DOMAINS) != 0;
    uint32_t n = 0;
    if (everyDomain) {
      for (const auto& d : sys.DomainsLocked()) {
        if (n >= QVD_MAX_DOMAINS) break;
        reply->domains[n++] = d->Domain();
      }
    } else {
      for (int i = 0; i < QVD_MAX_DOMAINS && account.domains[i].domainId != 0; ++i) {
        CQVFTPService* d = sys.FindDomainLocked(account.domains[i].domainId);
        if (!d) continue;
        reply->domains[n] = d->Domain();
        reply->domains[n].rights = account.domains[i].rights;
        ++n;
      }
    }
    reply->count = n;
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpDomainSet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpDomainRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpDomainRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  tagFtpDomain& record = request->domain;
  qvm::TerminateField(record.name);
  TerminateConfig(request->config);
  const bool adding = record.id == 0;
  if (!HasRight(QVD_RIGHTS_FTP, adding ? QVD_FTP_NEW : QVD_FTP_MODIFY)) return ReplyCode(QV_ERR_DENIED);
  // The name becomes the domain's folder under ftpdomains/.
  if (!QVFIsSafeName(record.name, sizeof record.name)) return ReplyCode(QV_ERR_DENIED);
  record.modified = TMTick.load();
  record.running = record.users = record.groups = record.online = record.lastLogon = 0;

  CSystemModule& sys = System();
  uint32_t result = QV_SUCCESS;
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* same = sys.FindDomainByNameLocked(record.name);
    if (same && (adding || same->Domain().id != record.id)) return ReplyCode(QV_ERR_ACCOUNTEXIST);
    if (adding) {
      if (sys.DomainsLocked().size() >= QVD_MAX_DOMAINS) return ReplyCode(QV_ERR_OVERMAX);
      record.id = sys.NextIdLocked();
      if (record.port == 0) record.port = 21;
      std::unique_ptr<CQVFTPService> domain = sys.MakeDomain(record);
      if (!domain) return ReplyCode(QV_ERR_MALLOC);
      domain->SetConfig(&request->config, UserName());
      CQVFTPService* started = domain.get();
      sys.AppendDomainLocked(std::move(domain));
      started->Start(UserName());
    } else {
      CQVFTPService* domain = sys.FindDomainLocked(record.id);
      if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
      if (!DomainRightsLocked(record.id)) return ReplyCode(QV_ERR_DENIED);
      if (record.port == 0) record.port = 21;
      const tagFtpDomain old = domain->Domain();
      const bool renamed = std::strcmp(old.name, record.name) != 0;
      const bool rebound = old.port != record.port || old.bindAddress != record.bindAddress;
      if (renamed || rebound) {
        result = RebuildDomainLocked(sys, old, record, UserName());
        domain = sys.FindDomainLocked(record.id);
      }
      if (domain) {
        if (result == QV_SUCCESS) domain->SetConfig(&request->config, UserName());
        domain->Start(UserName());
      }
    }
  }
  if (result == QV_SUCCESS) QVISetUpdate(1);
  std::snprintf(TextBuffer(), kTextSize, "FTP DOMAIN [ %s ] : %s", record.name, GetErrorMsg(static_cast<int>(result)));
  LogAdmin(sys.SystemLog(), result ? 2 : 0, QV_LOG_ADMIN, TextBuffer());
  return ReplyCode(result);
}

bool CCmdSession::OnFtpDomainDel(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t domainId = 0;
  in.Read(&domainId);
  if (!HasRight(QVD_RIGHTS_FTP, QVD_FTP_DELETE)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  std::string folder;
  char name[64] = {};
  {
    auto lock = sys.LockAccounts();
    if (!sys.FindDomainLocked(domainId)) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    if (!DomainRightsLocked(domainId)) return ReplyCode(QV_ERR_DENIED);
    std::unique_ptr<CQVFTPService> domain = sys.RemoveDomainLocked(domainId);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    domain->Stop(UserName());
    qvm::SetField(name, qvm::GetField(domain->Domain().name));
    // The object writes its last counts and log lines on the way out, so it
    // goes before its folder does.
    domain.reset();
    // Only ever the domain's own folder: DomainFolder refuses a name that
    // could point anywhere else, and links are removed as links.
    folder = CSystemModule::DomainFolder(name);
    if (!folder.empty()) QVFRemoveDirectory(folder.c_str());
  }
  QVISetUpdate(1);
  std::snprintf(TextBuffer(), kTextSize, "DELETE FTP DOMAIN [ %s ] : %s", name, GetErrorMsg(QV_SUCCESS));
  LogAdmin(sys.SystemLog(), 0, QV_LOG_ADMIN, TextBuffer());
  return ReplyCode(QV_SUCCESS);
}

bool CCmdSession::OnFtpDefault(char*) {
  if (!HasRight(QVD_RIGHTS_FTP, QVD_FTP_DOMAINS | QVD_FTP_NEW | QVD_FTP_MODIFY)) return false;
  auto reply = std::make_unique<tagAnsFtpDefault>();
  FTPGetDefaultInfo(reply.get());
  return Reply(reply.get(), sizeof *reply);
}
