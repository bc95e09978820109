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
#include "qvinfoctrl/storable.h"
#include "qvmemory/gbk_text.h"
#include "qvnetctrl/traffic.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "storable_requests.h"

namespace {

// The status reply keeps the summaries as raw bytes of their exact size.
template <size_t N, class T>
void PutSummary(uint8_t (&out)[N], const T& summary) {
  // A change in a summary's size breaks the build instead of copying a wrong number of bytes into
  // the reply.
  static_assert(sizeof(T) == N);
  std::memcpy(out, &summary, N);
}

// An FTP command naming an unknown domain reports QV_ERR_ACCOUNTNOTEXIST.
constexpr uint32_t kNoDomain = QV_ERR_ACCOUNTNOTEXIST;

}  // namespace

// Each direction is the FTP byte counter, read under FTPCounterLock, plus the network byte
// counter, read atomically on its own.
bool CCmdSession::OnTraffic(qvm::BodyReader&) {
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

bool CCmdSession::OnSysStatus(qvm::BodyReader&) {
  CSystemModule& sys = System();
  tagSysStatus st{};
  const tagSysSetting settings = sys.GetSettings();
  // Of the started listeners, only the TCP and pipe bits are kept; the file and database service
  // bits are added only while those services run.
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
    // All six FTP counters are read under one lock, so they belong together.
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
  // A service summary is filled only while its service exists and runs; a client summary is filled
  // whenever the client exists.
  service(st.flService, sys.FLService() && sys.FLService()->IsRunning() ? &sys.FLService()->Online() : nullptr);
  client(st.flClient, sys.FLClient() ? &sys.FLClient()->m_online : nullptr);
  service(st.dbService, sys.DBService() && sys.DBService()->IsRunning() ? &sys.DBService()->Online() : nullptr);
  client(st.dbClient, sys.DBClient() ? &sys.DBClient()->m_online : nullptr);
  return Reply(&st, sizeof st);
}

// The echo field of the request is returned unchanged beside the current settings.
bool CCmdSession::OnSettingsGet(qvm::BodyReader& in) {
  tagSettingsMessage reply{};
  in.Read(&reply.echo);
  reply.settings = System().GetSettings();
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnSettingsSet(qvm::BodyReader& in) {
  // The settings are replaced whole: a cut-short record would turn listeners off.
  if (!qvd::Arrived(BodyLength(), sizeof(tagSettingsMessage))) return ReplyCode(QV_ERR_NOTSUPPORT);
  tagSettingsMessage request{};
  if (!in.Read(&request)) return ReplyCode(QV_ERR_NOTSUPPORT);
  // Without either listener the daemon would restart out of every console's reach.
  if ((request.settings.access & (QVD_ACCESS_TCP | QVD_ACCESS_PIPE)) == 0) return ReplyCode(QV_ERR_DENIED);
  // The pipe name is terminated before it is stored, so a full field cannot run into following
  // bytes.
  qvm::TerminateField(request.settings.pipe);
  System().SetSettings(request.settings);
  LogAdmin(System().SystemLog(), 0, QV_LOG_ADMIN, "SYSTEM SETTING");
  return ReplyCode(QV_SUCCESS);
}

// An unknown id is answered with an all-zero account under the requested id.
bool CCmdSession::OnAccountGet(qvm::BodyReader& in) {
  tagAccountMessage reply{};
  in.Read(&reply.id);
  if (!System().GetAccount(reply.id, &reply.account)) reply.account = tagSysAccount{};
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnAccountSet(qvm::BodyReader& in) {
  tagAccountMessage request{};
  in.Read(&request);
  // The reply starts as a denial that carries the requested id.
  tagAccountSetReply reply{QV_ERR_DENIED, request.id};
  // The length is checked after Read, so a short body gets QV_ERR_NOTSUPPORT instead of storing a
  // partly zeroed account.
  if (!qvd::Arrived(BodyLength(), sizeof request)) {
    reply.result = QV_ERR_NOTSUPPORT;
    return Reply(&reply, sizeof reply);
  }
  tagSysAccount& a = request.account;
  // The text fields are terminated before CanStoreSysAccount checks them and before the name is
  // logged.
  qvm::TerminateText(a.name);
  qvm::TerminateField(a.password);
  qvm::TerminateText(a.user);
  qvm::TerminateText(a.memo);
  // An account that CanStoreSysAccount rejects never reaches SetAccount.
  reply.result =
      qvd::CanStoreSysAccount(a) ? System().SetAccount(request.id, a) : static_cast<uint32_t>(QV_ERR_DENIED);
  std::snprintf(TextBuffer(), kTextSize, "USER [ %s ] : %s", a.name, GetErrorMsg(static_cast<int>(reply.result)));
  // A nonzero result is logged at level 2, and success at 0.
  LogAdmin(System().SystemLog(), reply.result ? 2 : 0, QV_LOG_ADMIN, TextBuffer());
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::OnPasswordSet(qvm::BodyReader& in) {
  tagPasswordSetRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.password);
  // Every kind keeps its passwords in settings files, one to a line.
  if (!QVICanStorePassword(request.password)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  // System accounts need no account lock; FTP and service kinds take it.
  if (request.kind == QVD_KIND_SYSTEM) return ReplyCode(sys.SetAccountPassword(request.id, request.password));
  if (request.kind == QVD_KIND_FTPUSER) {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(request.domainId);
    return ReplyCode(domain ? domain->SetPasswd(request.id, request.password) : kNoDomain);
  }
  // Groups, unknown kinds and kinds without passwords change nothing.
  const qvd::IKindService* service = qvd::ServiceOf(request.kind);
  return ReplyCode(service ? service->SetPassword(sys, request.id, request.password) : QV_SUCCESS);
}

bool CCmdSession::OnAccountDel(qvm::BodyReader& in) {
  tagKindAccountRequest request{};
  in.Read(&request);
  const uint32_t kind = request.kind, id = request.id;
  // Kinds above QVD_KIND_LAST are rejected before any lookup.
  if (kind > QVD_KIND_LAST) return ReplyCode(QV_ERR_NOTSUPPORT);
  CSystemModule& sys = System();
  uint32_t result = QV_SUCCESS;
  // name starts zeroed, so the log shows an empty name when no account is found.
  char name[64] = {};
  if (kind == QVD_KIND_SYSTEM) {
    std::string deleted;
    result = sys.DeleteAccount(id, &deleted);
    qvm::SetField(name, deleted);
  } else {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = QVDIsFtpKind(kind) ? sys.FindDomainLocked(request.domainId) : nullptr;
    // The name is fetched before the delete, so the log can still name the account the delete
    // removes.
    qvd::AccountName(sys, kind, domain, id, name);
    if (QVDIsFtpKind(kind))
      result = domain ? domain->DelAccount(id, kind == QVD_KIND_FTPGROUP, UserName()) : kNoDomain;
    else
      result = qvd::ServiceOf(kind)->Delete(sys, id);
  }
  std::snprintf(TextBuffer(), kTextSize, "DELETE [ %s ] : %s", name, GetErrorMsg(static_cast<int>(result)));
  LogAdmin(sys.SystemLog(), result ? 2 : 0, QV_LOG_ADMIN, TextBuffer());
  return ReplyCode(result);
}
