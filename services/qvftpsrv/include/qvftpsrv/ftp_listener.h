// The seam between a domain's facade and the listener that serves its FTP
// clients. CQVFTPService::Start asks the installed factory for a listener and
// starts it; Stop deletes it, which must end every session.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CQVFTPService;

class IFtpListener {
 public:
  virtual ~IFtpListener() = default;
  // Starts accepting; on failure error holds the log text ("create socket
  // error:%d", "bind Error:%d" or "CreateThread Error").
  virtual bool Start(std::string* error) = 0;
  virtual void CloseAllSessions() = 0;
  virtual void CloseSession(uint32_t onlineId) = 0;
};

using FtpListenerFactory = std::unique_ptr<IFtpListener> (*)(CQVFTPService& service);

// Installs the factory that Start uses (the FTP server module installs its own).
void FTPSetListenerFactory(FtpListenerFactory factory);
// Whether this process has an FTP server to start domains with (a process
// without one, such as the command test host, keeps domains as records only).
bool FTPHasListenerFactory();
