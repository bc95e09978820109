// Logs, daily statistics and folder listings.
#include "qvdaemon/cmd_session.h"
#include "qvplus/result_codes.h"

bool CCmdSession::OnLogRead(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnLogClean(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnTransInfo(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnTotalInfo(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnSubDirs(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFileInfo(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
