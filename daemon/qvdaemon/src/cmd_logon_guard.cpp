// Every logon of a command session passes the guard against password guessing
// (qvplus/logon_guard.h); a lockout goes to the system log, where the logons are.
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/result_codes.h"

uint32_t CCmdSession::GuardedLogonCheck(const char* user, const std::function<uint32_t()>& check, uint32_t* reason) {
  const uint32_t result = logonTurns_.Begin(user) ? check() : static_cast<uint32_t>(QV_ERR_PASSWORD);
  if (reason) *reason = result;
  // The delay of a failure is slept here, on this connection's thread, before its reply.
  const CQVLogonTurns::Outcome out = logonTurns_.End(QVPLogonFailureOf(result));
  if (!out.lockout.empty()) System().SystemLog().Write(QV_LOG_ERROR, QV_LOG_LOGON, 0, user, out.lockout.c_str(), 1);
  // Address and card rules are judged after the password: their refusal reads
  // as a wrong password, or it would tell that the password was right.
  if (result == QV_ERR_IPADDRESS || result == QV_ERR_NETWORKCARD) return QV_ERR_PASSWORD;
  return result;
}
