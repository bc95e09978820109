// Daemon-wide commands: traffic, status, settings, system users, and the
// password and delete commands that every service kind shares.
#include <cstdio>
#include <cstring>
#include <string>

#include "handlers_common.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvnetctrl/traffic.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"

namespace {

#pragma pack(push, 1)
struct tagTrafficReply {
  uint64_t up;
  uint64_t down;
};
struct tagSettingsReply {
  uint32_t echo;
  tagSysSetting settings;
};
struct tagAccountReply {
  uint32_t echo;
  tagSysAccount account;
};
struct tagAccountSetReply {
  uint32_t result;
  uint32_t id;
};
#pragma pack(pop)

// The status reply keeps the summaries as raw bytes of their exact size.
template <size_t N, class T>
void PutSummary(uint8_t (&out)[N], const T& summary) {
  static_assert(sizeof(T) == N);
  std::memcpy(out, &summary, N);
}
static_assert(sizeof(tagTrafficReply) == 16);

constexpr uint32_t kNoDomain = QV_ERR_ACCOUNTNOTEXIST;
constexpr uint32_t kNotRunning = QV_ERR_SRVNOTRUN;
static_assert(sizeof(tagSettingsReply) == 157);
static_assert(sizeof(tagAccountReply) == 1879);

}  // namespace

bool CCmdSession::OnTraffic(char*) {
  tagTrafficReply reply{};
  {
    std::lock_guard<std::mutex> hold(FTPCounterLock());
    reply.up = static_cast<uint64_t>(ftp_up_bytes);
    reply.down = static_cast<uint64_t>(ftp_dn_bytes);
  }
  reply.up += static_cast<uint64_t>(net_up_bytes.load());
  reply.down += static_cast<uint64_t>(net_dn_bytes.load());
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnSysStatus(char*) {
  if (!HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS)) return false;
  CSystemModule& sys = System();
  tagSysStatus st{};
  const tagSysSetting settings = sys.GetSettings();
  st.running = sys.ListenersStarted() & (QVD_ACCESS_TCP | QVD_ACCESS_PIPE);
  if (sys.FLService() && sys.FLService()->IsRunning()) st.running |= QVD_ACCESS_FLSERVICE;
  if (sys.DBService() && sys.DBService()->IsRunning()) st.running |= QVD_ACCESS_DBSERVICE;
  st.startTick = sys.StartTick();
  st.consoles = sys.liveConsoles.load();
  st.consoleLogons = sys.consoleLogons.load();
  st.port = settings.port;
  qvm::SetField(st.pipe, qvm::GetField(settings.pipe));
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 6; ++j) st.cards[i][j] = sys.Cards()[i][j];
  st.ftpDomains = sys.FtpDomainsStarted();
  {
    std::lock_guard<std::mutex> hold(FTPCounterLock());
    st.ftpOnlines = static_cast<uint64_t>(ftp_onlines);
    st.ftpCount = static_cast<uint64_t>(ftp_count);
    st.ftpUpFiles = static_cast<uint64_t>(ftp_up_files);
    st.ftpDownFiles = static_cast<uint64_t>(ftp_dn_files);
    st.ftpUpBytes = static_cast<uint64_t>(ftp_up_bytes);
    st.ftpDownBytes = static_cast<uint64_t>(ftp_dn_bytes);
  }
  // A summary stays zero while its registry does not run.
  auto service = [](uint8_t(&out)[44], IQVOnline* online) {
    if (online) PutSummary(out, qvd::ServiceSummary(*online));
  };
  auto client = [](uint8_t(&out)[60], IQVOnline* online) {
    if (online) PutSummary(out, qvd::ClientSummary(*online));
  };
  service(st.flService, sys.FLService() && sys.FLService()->IsRunning() ? &sys.FLService()->Online() : nullptr);
  client(st.flClient, sys.FLClient() ? &sys.FLClient()->m_online : nullptr);
  service(st.dbService, sys.DBService() && sys.DBService()->IsRunning() ? &sys.DBService()->Online() : nullptr);
  client(st.dbClient, sys.DBClient() ? &sys.DBClient()->m_online : nullptr);
  return Reply(&st, sizeof st);
}

bool CCmdSession::OnSettingsGet(char* body) {
  if (!HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS)) return false;
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  tagSettingsReply reply{};
  in.Read(&reply.echo);
  reply.settings = System().GetSettings();
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnSettingsSet(char* body) {
  if (!HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS)) return ReplyCode(QV_ERR_DENIED);
  // The settings are replaced whole: a cut-short record would turn listeners off.
  if (!qvd::Arrived(BodyLength(), sizeof(tagSettingsReply))) return ReplyCode(QV_ERR_NOTSUPPORT);
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  tagSettingsReply request{};
  if (!in.Read(&request)) return ReplyCode(QV_ERR_NOTSUPPORT);
  qvm::TerminateField(request.settings.pipe);
  System().SetSettings(request.settings);
  LogAdmin(System().SystemLog(), 0, QV_LOG_ADMIN, "SYSTEM SETTING");
  return ReplyCode(QV_SUCCESS);
}

bool CCmdSession::OnAccountGet(char* body) {
  if (!HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS)) return false;
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  tagAccountReply reply{};
  in.Read(&reply.echo);
  if (!System().GetAccount(reply.echo, &reply.account)) reply.account = tagSysAccount{};
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnAccountSet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  tagAccountReply request{};
  in.Read(&request);
  tagAccountSetReply reply{QV_ERR_DENIED, request.echo};
  if (!HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS)) return Reply(&reply, sizeof reply);
  if (!qvd::Arrived(BodyLength(), sizeof request)) {
    reply.result = QV_ERR_NOTSUPPORT;
    return Reply(&reply, sizeof reply);
  }
  tagSysAccount& a = request.account;
  qvm::TerminateField(a.name);
  qvm::TerminateField(a.password);
  qvm::TerminateField(a.user);
  qvm::TerminateField(a.memo);
  reply.result = System().SetAccount(request.echo, a);
  std::snprintf(TextBuffer(), kTextSize, "USER [ %s ] : %s", a.name, GetErrorMsg(static_cast<int>(reply.result)));
  LogAdmin(System().SystemLog(), reply.result ? 2 : 0, QV_LOG_ADMIN, TextBuffer());
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnPasswordSet(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0, id = 0;
  char password[64] = {};
  in.Read(&kind);
  in.Read(&domainId);
  in.Read(&id);
  in.ReadBytes(password, sizeof password);
  qvm::TerminateField(password);
  if (kind > 6) return ReplyCode(QV_SUCCESS);  // other kinds have no passwords to set
  if (!MayUseKind(kind, domainId, QVDPage::Accounts)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  uint32_t result = QV_SUCCESS;
  switch (kind) {
    case 0:
      result = sys.SetAccountPassword(id, password);
      break;
    case 1: {
      auto lock = sys.LockAccounts();
      CQVFTPService* domain = sys.FindDomainLocked(domainId);
      result = domain ? domain->SetPasswd(id, password) : kNoDomain;
      break;
    }
    case 3:
      result = sys.FLService() ? sys.FLService()->SetPasswd(id, password) : kNotRunning;
      break;
    case 5:
      result = sys.DBService() ? sys.DBService()->SetPasswd(id, password) : kNotRunning;
      break;
    default:
      break;
  }
  return ReplyCode(result);
}

bool CCmdSession::OnAccountDel(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0, id = 0;
  in.Read(&kind);
  in.Read(&domainId);
  in.Read(&id);
  if (kind > 6) return ReplyCode(QV_ERR_NOTSUPPORT);
  if (!MayUseKind(kind, domainId, QVDPage::Accounts)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  uint32_t result = QV_SUCCESS;
  char name[64] = {};
  if (kind == 0) {
    std::string deleted;
    result = sys.DeleteAccount(id, &deleted);
    qvm::SetField(name, deleted);
  } else {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = qvd::IsFtpKind(kind) ? sys.FindDomainLocked(domainId) : nullptr;
    qvd::AccountName(sys, kind, domain, id, name);
    switch (kind) {
      case 1:
      case 2:
        result = domain ? domain->DelAccount(id, kind == 2, UserName()) : kNoDomain;
        break;
      case 3:
        result = sys.FLService() ? sys.FLService()->DelAccount(id) : kNotRunning;
        break;
      case 4:
        result = sys.FLClient() ? static_cast<uint32_t>(sys.FLClient()->DelAccount(id)) : kNotRunning;
        break;
      case 5:
        result = sys.DBService() ? sys.DBService()->DelAccount(id) : kNotRunning;
        break;
      case 6:
        result = sys.DBClient() ? static_cast<uint32_t>(sys.DBClient()->DelAccount(id)) : kNotRunning;
        break;
    }
  }
  std::snprintf(TextBuffer(), kTextSize, "DELETE [ %s ] : %s", name, GetErrorMsg(static_cast<int>(result)));
  LogAdmin(sys.SystemLog(), result ? 2 : 0, QV_LOG_ADMIN, TextBuffer());
  return ReplyCode(result);
}
