// Command 1002: start, stop and restart the services, close their sessions,
// control the transfer clients and the daemon itself.
#include <cstring>

#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"

namespace {
// Start/stop of the file or database service with its running bit and its sessions.
template <class Service>
uint32_t ControlService(CSystemModule& m, Service* service, QVDSessionKind sessionKind, uint32_t bit, uint32_t action,
                        int64_t argument, const char* who) {
  // A missing service object answers QV_ERR_SRVNOTRUN before any action is read. Action 0 starts
  // the service, 1 stops it, 2 restarts it, 3 and 4 only mark the kind's sessions with the
  // argument, and any other action changes nothing yet still answers QV_SUCCESS.
  if (!service) return QV_ERR_SRVNOTRUN;
  switch (action) {
    case 0:
      service->Start(who);
      m.SetAccessBit(bit, true);
      break;
    case 1:
      // The kind's sessions are marked with 0 before the stop, and the running bit is cleared only
      // after Stop returns.
      CCmdSession::MarkSessions(sessionKind, 0);
      service->Stop(who);
      m.SetAccessBit(bit, false);
      break;
    case 2:
      CCmdSession::MarkSessions(sessionKind, 0);
      service->Stop(who);
      // A restart is a stop followed by a start, so the running bit ends set just as after action
      // 0.
      service->Start(who);
      m.SetAccessBit(bit, true);
      break;
    case 3:
    case 4:
      CCmdSession::MarkSessions(sessionKind, argument);
      break;
    default:
      break;
  }
  return QV_SUCCESS;
}
}  // namespace

bool CCmdSession::OnSrvControl(qvm::BodyReader& body) {
  // The record starts zeroed before the body is read into it.
  tagSrvControl request{};
  body.Read(&request);
  CSystemModule& m = System();
  uint32_t result = QV_SUCCESS;
  switch (request.kind) {
    case QVD_KIND_SYSTEM:
      if (request.action == 2) {
        // handOver is stored before runFlag is cleared, so the flag is already set by the time the
        // run flag drops.
        m.handOver.store(true);
        m.runFlag.store(false);
      } else if (request.action == 5) {
        m.RequestUpdateCheck("console");
      }
      break;
    case QVD_KIND_FTPUSER: {
      // The account lock is held for the whole case, covering both the domain lookup and every
      // OnSrvCtrl call.
      auto hold = m.LockAccounts();
      if (request.domainId != 0) {
        CQVFTPService* domain = m.FindDomainLocked(request.domainId);
        result = domain ? domain->OnSrvCtrl(userName_, request.action, request.argument)
                        : static_cast<uint32_t>(QV_ERR_ACCOUNTNOTEXIST);
      } else {
        // With domainId 0 every domain gets the action, but their answers are dropped and the
        // reply stays QV_SUCCESS.
        for (auto& domain : m.DomainsLocked()) domain->OnSrvCtrl(userName_, request.action, request.argument);
      }
      break;
    }
    case QVD_KIND_FLSERVICE:
      // The file and database services share ControlService and differ only in their session kind
      // and access bit.
      result = ControlService(m, m.FLService(), QVDSessionKind::FileClient, QVD_ACCESS_FLSERVICE, request.action, request.argument, userName_);
      break;
    case QVD_KIND_DBSERVICE:
      result = ControlService(m, m.DBService(), QVDSessionKind::DBClient, QVD_ACCESS_DBSERVICE, request.action, request.argument, userName_);
      break;
    case QVD_KIND_FLCLIENT:
      // The client kinds hand the action and argument to the client's own OnControl and reply with
      // its code.
      result = m.FLClient() ? static_cast<uint32_t>(m.FLClient()->OnControl(request.action, request.argument))
                            : static_cast<uint32_t>(QV_ERR_SRVNOTRUN);
      break;
    case QVD_KIND_DBCLIENT:
      result = m.DBClient() ? static_cast<uint32_t>(m.DBClient()->OnControl(request.action, request.argument))
                            : static_cast<uint32_t>(QV_ERR_SRVNOTRUN);
      break;
    default:
      result = QV_ERR_NOTSUPPORT;
      break;
  }
  // Each kind, known or not, ends in exactly one ReplyCode with the chosen result.
  return ReplyCode(result);
}
