/*
 * Gives the command handlers one view of the file and database services and clients, plus helpers
 * for account counts, account names and online summaries. KindService is a template over a service
 * class and the CSystemModule accessor that yields it. Each method fetches the object anew through
 * that accessor and answers with zero, null or QV_ERR_SRVNOTRUN when it is absent.
 * Requires-expressions pick a method or a member for the registry and the log, and skip password
 * or file calls that a class lacks. ServiceOf maps a kind to one of four constant instances; the
 * system and FTP kinds have none and are handled directly by AccountCount and AccountName.
 */
#include "handlers_common.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"

namespace qvd {
namespace {

// The one adapter over the four service objects; what differs between them
// (a registry or log reached by accessor or by member, files, passwords,
// whether a client "runs") is decided here.
template <class T, T* (CSystemModule::*Get)()>
class KindService final : public IKindService {
 public:
  // AccountCount calls this with no row buffers and kListLimit, and uses the result as the number
  // of accounts.
  uint32_t List(CSystemModule& sys, tagUserList* rows, tagUserListEx* shortRows, uint32_t max) const override {
    T* o = (sys.*Get)();
    return o ? static_cast<uint32_t>(o->GetUserList(rows, shortRows, max)) : 0;
  }
  IQVOnline* Online(CSystemModule& sys, uint32_t* running) const override {
    *running = 0;
    T* o = (sys.*Get)();
    if (!o) return nullptr;
    // A class with IsRunning reports that and is reached through Online(); any other class is read
    // through its m_online member.
    if constexpr (requires { o->IsRunning(); }) {
      *running = o->IsRunning() ? 1 : 0;
      return &o->Online();
    } else {
      *running = 1;  // a transfer client's registry always serves
      return &o->m_online;
    }
  }
  IQVLogCtrl* Log(CSystemModule& sys) const override {
    T* o = (sys.*Get)();
    if (!o) return nullptr;
    // Log() where the class has that accessor, otherwise its m_log member.
    if constexpr (requires { o->Log(); })
      return &o->Log();
    else
      return &o->m_log;
  }
  uint32_t Delete(CSystemModule& sys, uint32_t id) const override {
    T* o = (sys.*Get)();
    return o ? static_cast<uint32_t>(o->DelAccount(id)) : static_cast<uint32_t>(QV_ERR_SRVNOTRUN);
  }
  uint32_t SetPassword(CSystemModule& sys, uint32_t id, const char* password) const override {
    T* o = (sys.*Get)();
    // A class without SetPasswd answers success and stores nothing, even when its object is
    // absent.
    if constexpr (requires { o->SetPasswd(id, password); })
      return o ? o->SetPasswd(id, password) : static_cast<uint32_t>(QV_ERR_SRVNOTRUN);
    else
      return QV_SUCCESS;
  }
  void TransInfo(CSystemModule& sys, uint32_t id, QVPTransDays& days) const override {
    if (T* o = (sys.*Get)()) o->GetTransInfo(id, days);
  }
  long TotalInfo(CSystemModule& sys, uint32_t id, uint32_t first, uint32_t last, uint32_t limit,
                 tagTotalInfo* rows) const override {
    T* o = (sys.*Get)();
    return o ? static_cast<long>(o->GetTotalInfo(id, first, last, limit, rows)) : 0;
  }
  void FileInfo(CSystemModule& sys, uint32_t id, const char* path, QVMData* out) const override {
    T* o = (sys.*Get)();
    // Leaves out untouched when the class has no GetFileInfo or when the object is absent.
    if constexpr (requires { o->GetFileInfo(id, path, out); })
      if (o) o->GetFileInfo(id, path, out);
  }
};

const KindService<CQVFLService, &CSystemModule::FLService> kFileService;
const KindService<CQVFLClient, &CSystemModule::FLClient> kFileClient;
const KindService<CQVDBService, &CSystemModule::DBService> kDatabaseService;
const KindService<CQVDBClient, &CSystemModule::DBClient> kDatabaseClient;

// Kinds 0 to 6; the system and FTP kinds are served by the module and the domains.
const IKindService* const kServiceOfKind[] = {
    nullptr, nullptr, nullptr, &kFileService, &kFileClient, &kDatabaseService, &kDatabaseClient,
};
// One slot per kind up to QVD_KIND_LAST, so ServiceOf can index the table once its bound check
// passes.
static_assert(std::size(kServiceOfKind) == QVD_KIND_LAST + 1);

}  // namespace

// Null for kinds past QVD_KIND_LAST and for kinds 0 to 2.
const IKindService* ServiceOf(uint32_t kind) { return kind <= QVD_KIND_LAST ? kServiceOfKind[kind] : nullptr; }

uint32_t AccountCount(CSystemModule& sys, uint32_t kind, CQVFTPService* domain) {
  if (kind == QVD_KIND_SYSTEM) return sys.AccountCount();
  // A domain's count is the sum of its two lists, fetched with last argument 1 and 0; AccountName
  // picks between them by QVD_KIND_FTPUSER.
  if (QVDIsFtpKind(kind))
    return domain ? domain->GetUserList(nullptr, nullptr, kListLimit, 1) +
                        domain->GetUserList(nullptr, nullptr, kListLimit, 0)
                  : 0;
  const IKindService* service = ServiceOf(kind);
  return service ? service->List(sys, nullptr, nullptr, kListLimit) : 0;
}

// The name is zeroed first, so it stays empty when no account has the id. Rows are fetched only
// after the count says how many to allocate.
void AccountName(CSystemModule& sys, uint32_t kind, CQVFTPService* domain, uint32_t id, char (&name)[64]) {
  std::memset(name, 0, sizeof name);
  const uint32_t n = AccountCount(sys, kind, domain);
  if (n == 0) return;
  std::vector<tagUserListEx> rows(n);
  uint32_t got = 0;
  if (kind == QVD_KIND_SYSTEM)
    got = sys.GetAccountList(nullptr, rows.data(), n);
  else if (QVDIsFtpKind(kind))
    got = domain->GetUserList(nullptr, rows.data(), n, kind == QVD_KIND_FTPUSER ? 1 : 0);
  else
    got = ServiceOf(kind)->List(sys, nullptr, rows.data(), n);
  // Capped at n so that the scan never reads past the vector when the list grew between the count
  // and the fetch.
  if (got > n) got = n;
  for (uint32_t i = 0; i < got; ++i)
    if (rows[i].id == id) {
      qvm::SetField(name, qvm::GetField(rows[i].account));
      return;
    }
}

// Keeps sessions, logons and the four amounts and counts; busy, idle and failed are read but
// dropped.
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

// The same GetInfo call, with its second word taken as busy moves instead of logons; the session
// count is dropped.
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
