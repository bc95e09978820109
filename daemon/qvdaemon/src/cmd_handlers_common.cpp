#include "handlers_common.h"

#include <cstring>
#include <vector>

#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/online.h"

namespace qvd {

uint32_t ServiceRows(CSystemModule& sys, uint32_t kind, tagUserList* rows, tagUserListEx* shortRows, uint32_t max) {
  switch (kind) {
    case 3:
      return sys.FLService() ? sys.FLService()->GetUserList(rows, shortRows, max) : 0;
    case 4:
      return sys.FLClient() ? static_cast<uint32_t>(sys.FLClient()->GetUserList(rows, shortRows, max)) : 0;
    case 5:
      return sys.DBService() ? sys.DBService()->GetUserList(rows, shortRows, max) : 0;
    case 6:
      return sys.DBClient() ? static_cast<uint32_t>(sys.DBClient()->GetUserList(rows, shortRows, max)) : 0;
    default:
      return 0;
  }
}

IQVOnline* OnlineOf(CSystemModule& sys, uint32_t kind, CQVFTPService* domain, uint32_t* running) {
  *running = 0;
  switch (kind) {
    case 1:
    case 2:
      if (!domain) return nullptr;
      *running = domain->Domain().running ? 1 : 0;
      return &domain->Online();
    case 3:
      if (!sys.FLService()) return nullptr;
      *running = sys.FLService()->IsRunning() ? 1 : 0;
      return &sys.FLService()->Online();
    case 4:
      if (!sys.FLClient()) return nullptr;
      *running = 1;
      return &sys.FLClient()->m_online;
    case 5:
      if (!sys.DBService()) return nullptr;
      *running = sys.DBService()->IsRunning() ? 1 : 0;
      return &sys.DBService()->Online();
    case 6:
      if (!sys.DBClient()) return nullptr;
      *running = 1;
      return &sys.DBClient()->m_online;
    default:
      return nullptr;
  }
}

IQVLogCtrl* LogOf(CSystemModule& sys, uint32_t kind, uint32_t domainId, CQVFTPService* domain) {
  switch (kind) {
    case 0:
      return &sys.SystemLog();
    case 1:
      if (domainId == 0) return &sys.FtpLog();
      return domain ? &domain->OwnLog() : nullptr;
    case 3:
      return sys.FLService() ? &sys.FLService()->Log() : nullptr;
    case 4:
      return sys.FLClient() ? &sys.FLClient()->m_log : nullptr;
    case 5:
      return sys.DBService() ? &sys.DBService()->Log() : nullptr;
    case 6:
      return sys.DBClient() ? &sys.DBClient()->m_log : nullptr;
    default:
      return nullptr;
  }
}

uint32_t AccountCount(CSystemModule& sys, uint32_t kind, CQVFTPService* domain) {
  switch (kind) {
    case 0:
      return sys.AccountCount();
    case 1:
    case 2:
      if (!domain) return 0;
      return domain->GetUserList(nullptr, nullptr, kListLimit, 1) + domain->GetUserList(nullptr, nullptr, kListLimit, 0);
    default:
      return ServiceRows(sys, kind, nullptr, nullptr, kListLimit);
  }
}

void AccountName(CSystemModule& sys, uint32_t kind, CQVFTPService* domain, uint32_t id, char (&name)[64]) {
  std::memset(name, 0, sizeof name);
  const uint32_t n = AccountCount(sys, kind, domain);
  if (n == 0) return;
  std::vector<tagUserListEx> rows(n);
  uint32_t got = 0;
  switch (kind) {
    case 0:
      got = sys.GetAccountList(nullptr, rows.data(), n);
      break;
    case 1:
    case 2:
      got = domain->GetUserList(nullptr, rows.data(), n, kind == 1 ? 1 : 0);
      break;
    default:
      got = ServiceRows(sys, kind, nullptr, rows.data(), n);
      break;
  }
  if (got > n) got = n;
  for (uint32_t i = 0; i < got; ++i)
    if (rows[i].id == id) {
      qvm::SetField(name, qvm::GetField(rows[i].account));
      return;
    }
}

tagServiceSummary ServiceSummary(IQVOnline& online) {
  unsigned long sessions = 0, busy = 0, idle = 0, failed = 0;
  uint64_t logons = 0, failedMoves = 0, amount1 = 0, amount2 = 0, count1 = 0, count2 = 0;
  online.GetInfo(&sessions, &logons, &failedMoves, &busy, &idle, &failed, &amount1, &amount2, &count1, &count2);
  tagServiceSummary s{};
  s.sessions = static_cast<uint32_t>(sessions);
  s.logons = logons;
  s.count1 = count1;
  s.count2 = count2;
  s.amount1 = amount1;
  s.amount2 = amount2;
  return s;
}

tagClientSummary ClientSummary(IQVOnline& online) {
  unsigned long sessions = 0, busy = 0, idle = 0, failed = 0;
  uint64_t busyMoves = 0, failedMoves = 0, amount1 = 0, amount2 = 0, count1 = 0, count2 = 0;
  online.GetInfo(&sessions, &busyMoves, &failedMoves, &busy, &idle, &failed, &amount1, &amount2, &count1, &count2);
  tagClientSummary s{};
  s.busy = static_cast<uint32_t>(busy);
  s.idle = static_cast<uint32_t>(idle);
  s.failed = static_cast<uint32_t>(failed);
  s.busyMoves = busyMoves;
  s.failedMoves = failedMoves;
  s.count1 = count1;
  s.count2 = count2;
  s.amount1 = amount1;
  s.amount2 = amount2;
  return s;
}

}  // namespace qvd
