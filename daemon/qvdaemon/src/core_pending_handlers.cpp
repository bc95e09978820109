// Weak fallbacks for the administration and FTP-domain handlers, so that the
// command table links before those handlers are in the tree; each real
// definition replaces its fallback at link time. A fallback answers 103.
#include "qvdaemon/cmd_session.h"
#include "qvplus/result_codes.h"

#define QVD_PENDING(name) \
  __attribute__((weak)) bool CCmdSession::name(char*) { return ReplyCode(QV_ERR_NOTSUPPORT); }

QVD_PENDING(OnTraffic)
QVD_PENDING(OnSysStatus)
QVD_PENDING(OnSettingsGet)
QVD_PENDING(OnSettingsSet)
QVD_PENDING(OnAccountGet)
QVD_PENDING(OnAccountSet)
QVD_PENDING(OnPasswordSet)
QVD_PENDING(OnAccountDel)
QVD_PENDING(OnUserList)
QVD_PENDING(OnUserListEx)
QVD_PENDING(OnOnlineList)
QVD_PENDING(OnLogRead)
QVD_PENDING(OnLogClean)
QVD_PENDING(OnTransInfo)
QVD_PENDING(OnTotalInfo)
QVD_PENDING(OnSubDirs)
QVD_PENDING(OnFileInfo)
QVD_PENDING(OnFtpConfigGet)
QVD_PENDING(OnFtpConfigSet)
QVD_PENDING(OnFtpUserGet)
QVD_PENDING(OnFtpUserSet)
QVD_PENDING(OnFtpGroupGet)
QVD_PENDING(OnFtpGroupSet)
QVD_PENDING(OnFtpDomainList)
QVD_PENDING(OnFtpDomainSet)
QVD_PENDING(OnFtpDomainDel)
QVD_PENDING(OnFtpDefault)
