// Account lists and online sessions of every service kind.
#include "qvdaemon/cmd_session.h"
#include "qvplus/result_codes.h"

bool CCmdSession::OnUserList(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnUserListEx(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnOnlineList(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
