// Every logon of a command session passes the guard against password guessing
// (qvplus/logon_guard.h); a lockout goes to the system log, where the logons are.
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/result_codes.h"

uint32_t CCmdSession::GuardedLogonCheck(const char* store, const char* user, const std::function<uint32_t()>& check) {
  const uint32_t result = logonTurns_.Begin(store, user) ? check() : static_cast<uint32_t>(QV_ERR_PASSWORD);
  // The delay of a failure is slept here, on this connection's thread, before its reply.
  // Address and card rules are judged before the password, so their codes
  // tell nothing of it; they answer after the same delay as a wrong one.
  // Only a logon that got in makes its address familiar to the account: a
  // refusal after the check, as a full service, need not have passed it.
  const CQVLogonTurns::Outcome out = logonTurns_.End(QVPLogonFailureOf(result), result == QV_SUCCESS);
  if (!out.lockout.empty()) System().SystemLog().Write(QV_LOG_ERROR, QV_LOG_LOGON, 0, user, out.lockout.c_str(), 1);
  return result;
}
