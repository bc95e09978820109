// The FTP server of the FTP domains. The daemon calls FTPInstallServer() once
// at start-up, before it starts any domain: from then on
// CQVFTPService::Start creates this library's listener (accepting control
// connections on the domain's address and port, one thread per session).
// Thread-safe.
#pragma once

void FTPInstallServer();
