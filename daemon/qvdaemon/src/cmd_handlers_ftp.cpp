// FTP domains: settings, users, groups, the domain list and the domains themselves.
#include "qvdaemon/cmd_session.h"
#include "qvplus/result_codes.h"

bool CCmdSession::OnFtpConfigGet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpConfigSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpUserGet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpUserSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpGroupGet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpGroupSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpDomainList(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpDomainSet(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpDomainDel(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
bool CCmdSession::OnFtpDefault(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }
