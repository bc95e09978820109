// FTP domains: their settings, users and groups, the list a system user may
// see, and creating, changing and deleting domains. Every domain is reached
// under the account-list lock, held until the call into it has returned, so a
// domain is never deleted or rebuilt while another handler uses it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ftp_domain_changes.h"
#include "handlers_common.h"
#include "platform/crash_point.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/command_records.h"
#include "qvdaemon/system_module.h"
#include "qvfile/paths.h"
#include "qvfile/safe_name.h"
#include "qvftpsrv/ftp_listener.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/gbk_text.h"
#include "qvplus/result_codes.h"
#include "qvrecords/terminate_rules.h"
#include "qvtimer/clock.h"
#include "storable_requests.h"

namespace {

// Texts that fill their field are cut between characters.
void TerminateConfig(tagFtpConfig& c) {
  for (auto& m : c.message) qvm::TerminateText(m);
  QVRTerminateRules(c.ipaccess);
}

void TerminateUser(tagAccountFTPUser& u) {
  qvm::TerminateText(u.name);
  qvm::TerminateText(u.username);
  qvm::TerminateField(u.password);
  qvm::TerminateText(u.memo);
  QVRTerminateMapping(u.homepath);
  QVRTerminateRules(u.ipaccess);
  for (auto& m : u.mapedpath) QVRTerminateMapping(m);
  for (auto& g : u.ingroup) qvm::TerminateText(g);
}

void TerminateGroup(tagAccountFTPGroup& g) {
  qvm::TerminateText(g.name);
  qvm::TerminateText(g.groupname);
  qvm::TerminateText(g.memo);
  QVRTerminateRules(g.ipaccess);
  for (auto& m : g.mapedpath) QVRTerminateMapping(m);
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
  QVDDomainChange change;
  change.kind = QVDDomainChange::Kind::kRename;
  change.id = old.id;
  change.from = old.name;
  change.to = record.name;
  // No move without the note: it is what lets the next start find the folder.
  bool moved = QVDNoteDomainChange(change);
  qvplat::CrashPoint("domain-rename-1");
  moved = moved && QVDMoveDomainFolder(old.name, record.name);
  qvplat::CrashPoint("domain-rename-2");
  if (!moved) {
    result = QV_ERR_FILEWRITE;
    rebuilt = old;  // the domain stays as it was
  }
  std::unique_ptr<CQVFTPService> fresh = sys.MakeDomain(rebuilt);
  if (!fresh) return QV_ERR_MALLOC;
  sys.AppendDomainLocked(std::move(fresh));
  for (uint32_t id : behind) sys.AppendDomainLocked(sys.RemoveDomainLocked(id));
  // The list names the folder where it now is before the note goes; a failed
  // write keeps the note, and the next start settles the rename from it.
  if (sys.SaveDomainListLocked()) {
    qvplat::CrashPoint("domain-rename-3");
    QVDDropDomainChangeNote();
  }
  return result;
}

}  // namespace

bool CCmdSession::OnFtpConfigGet(qvm::BodyReader& in) {
  tagWordRequest request{};
  in.Read(&request);
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagFtpConfigReply>();
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(request.value);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    domain->GetConfig(&reply->config);
  }
  reply->result = QV_SUCCESS;
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpConfigSet(qvm::BodyReader& in) {
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpConfigRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpConfigRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  TerminateConfig(request->config);
  if (!qvd::CanStoreFtpConfig(request->config)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = sys.FindDomainLocked(request->domainId);
  if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
  return ReplyCode(domain->SetConfig(&request->config, UserName()));
}

bool CCmdSession::OnFtpUserGet(qvm::BodyReader& in) {
  tagDomainItemRequest request{};
  in.Read(&request);
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagAnsGetFtpUserInfo>();
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(request.domainId);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    domain->GetUserInfo(request.id, reply.get());
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpUserSet(qvm::BodyReader& in) {
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpUserRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpUserRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  TerminateUser(request->user);
  if (!qvd::CanStoreFtpUser(request->user)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = sys.FindDomainLocked(request->domainId);
  if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
  return ReplyCode(domain->SetUserInfo(request->userId, &request->user, UserName()));
}

bool CCmdSession::OnFtpGroupGet(qvm::BodyReader& in) {
  tagDomainItemRequest request{};
  in.Read(&request);
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagAnsGetFtpGroup>();
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(request.domainId);
    if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    domain->GetGroupInfo(request.id, reply.get());
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpGroupSet(qvm::BodyReader& in) {
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpGroupRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpGroupRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  TerminateGroup(request->group);
  if (!qvd::CanStoreFtpGroup(request->group)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = sys.FindDomainLocked(request->domainId);
  if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
  return ReplyCode(domain->SetGroupInfo(request->groupId, &request->group, UserName()));
}

bool CCmdSession::OnFtpDomainList(qvm::BodyReader& in) {
  tagWordRequest request{};
  in.Read(&request);
  const uint32_t accountId = request.value;
  CSystemModule& sys = System();
  auto reply = std::make_unique<tagFtpDomainListReply>();
  tagSysAccount account{};
  const bool known = accountId != 0 && sys.GetAccount(accountId, &account);
  reply->head.access = sys.GetSettings().access;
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
    reply->head.count = n;
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFtpDomainSet(qvm::BodyReader& in) {
  if (!qvd::Arrived(BodyLength(), sizeof(tagFtpDomainRequest))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<tagFtpDomainRequest>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  tagFtpDomain& record = request->domain;
  qvm::TerminateText(record.name);
  TerminateConfig(request->config);
  const bool adding = record.id == 0;
  // The name becomes the domain's folder under ftpdomains/.
  if (!QVFIsSafeName(record.name, sizeof record.name)) return ReplyCode(QV_ERR_DENIED);
  if (!qvd::CanStoreFtpDomainName(record) || !qvd::CanStoreFtpConfig(request->config))
    return ReplyCode(QV_ERR_DENIED);
  record.modified = TMTick.load();
  record.running = record.users = record.groups = record.online = record.lastLogon = 0;

  CSystemModule& sys = System();
  uint32_t result = QV_SUCCESS;
  CQVFTPService* started = nullptr;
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
      result = domain->SetConfig(&request->config, UserName());
      started = domain.get();
      sys.AppendDomainLocked(std::move(domain));
    } else {
      CQVFTPService* domain = sys.FindDomainLocked(record.id);
      if (!domain) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
      if (record.port == 0) record.port = 21;
      const tagFtpDomain old = domain->Domain();
      const bool renamed = std::strcmp(old.name, record.name) != 0;
      const bool rebound = old.port != record.port || old.bindAddress != record.bindAddress;
      if (renamed || rebound) {
        result = RebuildDomainLocked(sys, old, record, UserName());
        domain = sys.FindDomainLocked(record.id);
      }
      if (domain && result == QV_SUCCESS) result = domain->SetConfig(&request->config, UserName());
      started = domain;
    }
    // The domain stays as saved even when it cannot serve (its port taken):
    // the console is told, and the operator can start it once the port is free.
    if (started && !started->Start(UserName()) && FTPHasListenerFactory() && result == QV_SUCCESS) {
      result = QV_ERR_SRVNOTRUN;
      std::snprintf(TextBuffer(), kTextSize, "START FTP DOMAIN [ %s ] : %s", record.name,
                    GetErrorMsg(static_cast<int>(result)));
      LogAdmin(sys.SystemLog(), 2, QV_LOG_ADMIN, TextBuffer());
    }
    // The domain list is on disk before the reply: a crash must not lose a
    // domain whose users are already in its folder.
    if (started) sys.SaveDomainListLocked();
  }
  // A change that was made is written by the next minute work, started or not
  // (or its settings not yet on disk).
  if (result == QV_SUCCESS || result == QV_ERR_SRVNOTRUN || result == QV_ERR_FILEWRITE) QVISetUpdate(1);
  return ReplyCode(result);
}

bool CCmdSession::OnFtpDomainDel(qvm::BodyReader& in) {
  tagDomainItemRequest request{};
  in.Read(&request);
  const uint32_t domainId = request.domainId;
  CSystemModule& sys = System();
  std::string folder;
  char name[64] = {};
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* listed = sys.FindDomainLocked(domainId);
    if (!listed) return ReplyCode(QV_ERR_ACCOUNTNOTEXIST);
    qvm::SetField(name, qvm::GetField(listed->Domain().name));
    QVDDomainChange change;
    change.kind = QVDDomainChange::Kind::kDelete;
    change.id = domainId;
    change.from = name;
    // Noted before anything changes, so that a crash leaves the domain whole
    // or removes it whole at the next start.
    if (!QVDNoteDomainChange(change)) return ReplyCode(QV_ERR_FILEWRITE);
    qvplat::CrashPoint("domain-delete-1");
    std::unique_ptr<CQVFTPService> domain = sys.RemoveDomainLocked(domainId);
    domain->Stop(UserName());
    // The object writes its last counts and log lines on the way out, so it
    // goes before its folder does.
    domain.reset();
    // The list stops naming the domain before its folder goes. When the list
    // cannot be written the folder stays, and the note decides at the next
    // start by what the list then holds.
    if (sys.SaveDomainListLocked()) {
      qvplat::CrashPoint("domain-delete-2");
      // Only ever the domain's own folder: DomainFolder refuses a name that
      // could point anywhere else, and links are removed as links.
      folder = CSystemModule::DomainFolder(name);
      if (!folder.empty()) QVFRemoveDirectory(folder.c_str());
      QVDDropDomainChangeNote();
    }
  }
  QVISetUpdate(1);
  std::snprintf(TextBuffer(), kTextSize, "DELETE FTP DOMAIN [ %s ] : %s", name, GetErrorMsg(QV_SUCCESS));
  LogAdmin(sys.SystemLog(), 0, QV_LOG_ADMIN, TextBuffer());
  return ReplyCode(QV_SUCCESS);
}

bool CCmdSession::OnFtpDefault(qvm::BodyReader&) {
  auto reply = std::make_unique<tagAnsFtpDefault>();
  FTPGetDefaultInfo(reply.get());
  return Reply(reply.get(), sizeof *reply);
}
