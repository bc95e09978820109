/*
 * FTPInstallServer registers a factory through which a CQVFTPService gets its listener: a
 * CFtpListener bound to that same service.
 */
#include "qvftpd/ftp_server.h"

#include <memory>

#include "ftp_listener.h"
#include "qvftpsrv/ftp_service.h"

namespace {

std::unique_ptr<IFtpListener> MakeListener(CQVFTPService& service) { return std::make_unique<CFtpListener>(service); }

}  // namespace

void FTPInstallServer() { FTPSetListenerFactory(&MakeListener); }
