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
// Paths of requests are cut to this many characters.
constexpr size_t kPathChars = 259;

}  // namespace

bool CCmdSession::OnLogRead(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0, sequence = 0, maximum = 0, firstDate = 0, lastDate = 0;
  in.Read(&kind);
  in.Read(&domainId);
  in.Read(&sequence);
  in.Read(&maximum);
  in.Read(&firstDate);
  in.Read(&lastDate);
  if (kind <= 6 && !MayUseKind(kind, domainId, QVDPage::Log)) return false;
  maximum = std::clamp<uint32_t>(maximum, 1, kLogReadMax);
  QVMData out;
  char* buf = out.GetBuf(sizeof(uint32_t) + maximum * sizeof(tagQvpLogInfo));
  if (!buf) return false;
  uint32_t n = 0;
  {
    CSystemModule& sys = System();
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = kind == 1 && domainId ? sys.FindDomainLocked(domainId) : nullptr;
    IQVLogCtrl* log = qvd::LogOf(sys, kind, domainId, domain);
    if (log)
      n = static_cast<uint32_t>(std::min<unsigned long>(
          log->Read(firstDate, lastDate, sequence, maximum, reinterpret_cast<tagQvpLogInfo*>(buf + sizeof n)), maximum));
  }
  std::memcpy(buf, &n, sizeof n);
  out.Truncate(static_cast<unsigned long>(sizeof n + n * sizeof(tagQvpLogInfo)));
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnLogClean(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0;
  in.Read(&kind);
  in.Read(&domainId);
  if (kind <= 6 && !MayUseKind(kind, domainId, QVDPage::Log)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& sys = System();
  auto lock = sys.LockAccounts();
  CQVFTPService* domain = kind == 1 && domainId ? sys.FindDomainLocked(domainId) : nullptr;
  if (IQVLogCtrl* log = qvd::LogOf(sys, kind, domainId, domain)) log->Clean();
  return ReplyCode(QV_SUCCESS);
}

bool CCmdSession::OnTransInfo(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0, id = 0;
  in.Read(&kind);
  in.Read(&domainId);
  in.Read(&id);
  if (kind <= 6 && !MayUseKind(kind, domainId, QVDPage::Totals)) return false;
  QVPTransDays days{};
  CSystemModule& sys = System();
  {
    auto lock = sys.LockAccounts();
    switch (kind) {
      case 1:
        if (CQVFTPService* domain = sys.FindDomainLocked(domainId)) domain->GetTransInfo(id, days);
        break;
      case 3:
        if (sys.FLService()) sys.FLService()->GetTransInfo(id, days);
        break;
      case 4:
        if (sys.FLClient()) sys.FLClient()->GetTransInfo(id, days);
        break;
      case 5:
        if (sys.DBService()) sys.DBService()->GetTransInfo(id, days);
        break;
      case 6:
        if (sys.DBClient()) sys.DBClient()->GetTransInfo(id, days);
        break;
      default:
        break;
    }
  }
  return Reply(days, sizeof days);
}

bool CCmdSession::OnTotalInfo(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0, id = 0, firstDate = 0, lastDate = 0;
  in.Read(&kind);
  in.Read(&domainId);
  in.Read(&id);
  in.Read(&firstDate);
  in.Read(&lastDate);
  if (kind <= 6 && !MayUseKind(kind, domainId, QVDPage::Totals)) return false;
  CSystemModule& sys = System();
  QVMData out;
  uint32_t n = 0;
  {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = kind == 1 ? sys.FindDomainLocked(domainId) : nullptr;
    // Thirty days of every account; an FTP domain answers for its groups as
    // well as its users, so both are counted.
    const bool known = kind == 1 ? domain != nullptr : (kind >= 3 && kind <= 6);
    const uint32_t accounts = known ? qvd::AccountCount(sys, kind, domain) : 0;
    const uint32_t limit = accounts * QVP_TRANS_DAYS;
    char* buf = out.GetBuf(sizeof n + static_cast<unsigned long>(limit) * sizeof(tagTotalInfo));
    if (!buf) return false;
    auto* rows = reinterpret_cast<tagTotalInfo*>(buf + sizeof n);
    long got = 0;
    if (limit) {
      switch (kind) {
        case 1:
          got = domain->GetTotalInfo(id, firstDate, lastDate, limit, rows);
          break;
        case 3:
          got = sys.FLService()->GetTotalInfo(id, firstDate, lastDate, limit, rows);
          break;
        case 4:
          got = sys.FLClient()->GetTotalInfo(id, firstDate, lastDate, limit, rows);
          break;
        case 5:
          got = sys.DBService()->GetTotalInfo(id, firstDate, lastDate, limit, rows);
          break;
        case 6:
          got = sys.DBClient()->GetTotalInfo(id, firstDate, lastDate, limit, rows);
          break;
      }
    }
    n = got > 0 ? static_cast<uint32_t>(std::min<long>(got, limit)) : 0;
  }
  std::memcpy(out.Buffer(), &n, sizeof n);
  out.Truncate(static_cast<unsigned long>(sizeof n + n * sizeof(tagTotalInfo)));
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnSubDirs(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  char path[kPathChars + 1] = {};
  uint32_t listFiles = 0;
  in.ReadBytes(path, sizeof path);
  in.Read(&listFiles);
  qvm::TerminateField(path);
  QVMData out;
  QVPGetSubDir(nullptr, 0, 0, path, &out, listFiles != 0, nullptr, 1, 1, 1, 1);
  if (out.Length() == 0) return Reply("", 1);
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnFileInfo(char* body) {
  qvm::BodyReader in = qvd::RequestBody(body, CurrentCommand(), BodyLength());
  uint32_t kind = 0, domainId = 0, id = 0;
  char path[kPathChars + 1] = {};
  in.Read(&kind);
  in.Read(&domainId);
  in.Read(&id);
  in.ReadBytes(path, sizeof path);
  qvm::TerminateField(path);
  if (kind <= 6 && !MayUseKind(kind, domainId, QVDPage::Files)) return false;
  CSystemModule& sys = System();
  QVMData out;
  {
    auto lock = sys.LockAccounts();
    switch (kind) {
      case 1:
        if (CQVFTPService* domain = sys.FindDomainLocked(domainId)) domain->GetFileInfo(id, path, &out);
        break;
      case 3:
        if (sys.FLService()) sys.FLService()->GetFileInfo(id, path, &out);
        break;
      case 4:
        if (sys.FLClient()) sys.FLClient()->GetFileInfo(id, path, &out);
        break;
      default:
        break;
    }
  }
  if (out.Length() == 0) return Reply("", 1);
  return Reply(out.Buffer(), out.Length());
}
