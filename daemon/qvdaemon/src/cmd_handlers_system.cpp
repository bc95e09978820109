// Daemon-wide commands: traffic, status, settings and system users.
#include "qvdaemon/cmd_session.h"
#include "qvplus/result_codes.h"

bool CCmdSession::OnTraffic(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnSysStatus(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnSettingsGet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnSettingsSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnAccountGet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnAccountSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnPasswordSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnAccountDel(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
