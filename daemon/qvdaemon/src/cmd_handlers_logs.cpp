// Logs, daily statistics and folder listings of every service kind.
#include <algorithm>
#include <cstring>

#include "handlers_common.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/data.h"
#include "qvplus/dir_listing.h"
#include "qvplus/result_codes.h"
#include "qvplus/trans_stats.h"

namespace {

// Entries one log read hands out at most.
constexpr uint32_t kLogReadMax = 500;
// The log a kind names, as 2011 and 2012 choose it: the system log, the shared
// FTP log (domain id 0) or a domain's own, or the service's; null otherwise.
// The account-list lock is held.
IQVLogCtrl* LogOf(CSystemModule& sys, uint32_t kind, uint32_t domainId) {
  if (kind == QVD_KIND_SYSTEM) return &sys.SystemLog();
  if (kind == QVD_KIND_FTPUSER) {
    // Domain id 0 names the shared FTP log and needs no domain lookup.
    if (domainId == 0) return &sys.FtpLog();
    CQVFTPService* domain = sys.FindDomainLocked(domainId);
    // An unknown domain gives null, so a read returns no entries and a clean does nothing.
    return domain ? &domain->OwnLog() : nullptr;
  }
  const qvd::IKindService* service = qvd::ServiceOf(kind);
  return service ? service->Log(sys) : nullptr;
}

}  // namespace

// The reply is a u32 count followed by up to maximum log entries, with the buffer sized for
// maximum up front.
bool CCmdSession::OnLogRead(qvm::BodyReader& in) {
  tagLogReadRequest request{};
  in.Read(&request);
  // A request of 0 reads 1 entry; a request of 900 reads kLogReadMax, that is 500.
  const uint32_t maximum = std::clamp<uint32_t>(request.maximum, 1, kLogReadMax);
  QVMData out;
  char* buf = out.GetBuf(sizeof(uint32_t) + maximum * sizeof(tagQvpLogInfo));
  // An allocation failure ends the command without a reply.
  if (!buf) return false;
  uint32_t n = 0;
  {
    CSystemModule& sys = System();
    // LogOf needs the account lock, and it is held through Read so the log it found is read under
    // that same lock.
    auto lock = sys.LockAccounts();
    // The count is clamped to maximum in case Read reports more; when no log matches, n stays 0.
    if (IQVLogCtrl* log = LogOf(sys, request.kind, request.domainId))
      n = static_cast<uint32_t>(std::min<unsigned long>(
          log->Read(request.firstDate, request.lastDate, request.sequence, maximum,
                    reinterpret_cast<tagQvpLogInfo*>(buf + sizeof n)),
          maximum));
  }
  std::memcpy(buf, &n, sizeof n);
  // The buffer is cut to the entries really read.
  out.Truncate(static_cast<unsigned long>(sizeof n + n * sizeof(tagQvpLogInfo)));
  return Reply(out.Buffer(), out.Length());
}

// Replies success whether or not a log was found to clean.
bool CCmdSession::OnLogClean(qvm::BodyReader& in) {
  tagKindRequest request{};
  in.Read(&request);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  if (IQVLogCtrl* log = LogOf(sys, request.kind, request.domainId)) log->Clean();
  return ReplyCode(QV_SUCCESS);
}

// days starts zeroed, so an unknown kind or domain replies with a record of zeros.
bool CCmdSession::OnTransInfo(qvm::BodyReader& in) {
  tagKindAccountRequest request{};
  in.Read(&request);
  QVPTransDays days{};
  CSystemModule& sys = System();
  {
    auto lock = sys.LockAccounts();
    // Only the FTP user kind is looked up by domain here; every other kind goes through ServiceOf.
    if (request.kind == QVD_KIND_FTPUSER) {
      if (CQVFTPService* domain = sys.FindDomainLocked(request.domainId)) domain->GetTransInfo(request.id, days);
    } else if (const qvd::IKindService* service = qvd::ServiceOf(request.kind)) {
      service->TransInfo(sys, request.id, days);
    }
  }
  return Reply(days, sizeof days);
}

bool CCmdSession::OnTotalInfo(qvm::BodyReader& in) {
  tagTotalInfoRequest request{};
  in.Read(&request);
  const uint32_t kind = request.kind;
  CSystemModule& sys = System();
  QVMData out;
  uint32_t n = 0;
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = kind == QVD_KIND_FTPUSER ? sys.FindDomainLocked(request.domainId) : nullptr;
    const qvd::IKindService* service = qvd::ServiceOf(kind);
    // Thirty days of every account; an FTP domain answers for its groups as
    // well as its users, so both are counted.
    const bool known = domain || service;
    // An unknown kind or domain counts 0 accounts, which makes limit 0 and the reply a bare zero
    // count.
    const uint32_t accounts = known ? qvd::AccountCount(sys, kind, domain) : 0;
    // Each account may yield QVP_TRANS_DAYS rows; 4 accounts give 4 times that many rows of room.
    const uint32_t limit = accounts * QVP_TRANS_DAYS;
    char* buf = out.GetBuf(sizeof n + static_cast<unsigned long>(limit) * sizeof(tagTotalInfo));
    if (!buf) return false;
    auto* rows = reinterpret_cast<tagTotalInfo*>(buf + sizeof n);
    long got = 0;
    // When limit is nonzero, known holds, so service is non-null in the else branch whenever
    // domain is null.
    if (limit && domain)
      got = domain->GetTotalInfo(request.id, request.firstDate, request.lastDate, limit, rows);
    else if (limit)
      got = service->TotalInfo(sys, request.id, request.firstDate, request.lastDate, limit, rows);
    // A negative or zero result counts as 0 rows, and a larger one is clamped to limit.
    n = got > 0 ? static_cast<uint32_t>(std::min<long>(got, limit)) : 0;
  }
  // out.Buffer() is non-null here, because the allocation was checked while the lock was held.
  std::memcpy(out.Buffer(), &n, sizeof n);
  out.Truncate(static_cast<unsigned long>(sizeof n + n * sizeof(tagTotalInfo)));
  return Reply(out.Buffer(), out.Length());
}

// When listFiles is nonzero, files are listed too.
bool CCmdSession::OnSubDirs(qvm::BodyReader& in) {
  tagSubDirsRequest request{};
  in.Read(&request);
  // Paths are cut at their 259th character.
  qvm::TerminateField(request.path);
  QVMData out;
  QVPGetSubDir(nullptr, 0, 0, request.path, &out, request.listFiles != 0, nullptr, 1, 1, 1, 1);
  // An empty listing is answered with a single zero byte, the terminator of the empty string
  // literal.
  if (out.Length() == 0) return Reply("", 1);
  return Reply(out.Buffer(), out.Length());
}

// The answer's contents come wholly from the domain or service; an unknown kind or domain gets the
// single zero byte.
bool CCmdSession::OnFileInfo(qvm::BodyReader& in) {
  tagFileInfoRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.path);
  CSystemModule& sys = System();
  QVMData out;
  {
    auto lock = sys.LockAccounts();
    if (request.kind == QVD_KIND_FTPUSER) {
      if (CQVFTPService* domain = sys.FindDomainLocked(request.domainId))
        domain->GetFileInfo(request.id, request.path, &out);
    } else if (const qvd::IKindService* service = qvd::ServiceOf(request.kind)) {
      service->FileInfo(sys, request.id, request.path, &out);
    }
  }
  if (out.Length() == 0) return Reply("", 1);
  return Reply(out.Buffer(), out.Length());
}
