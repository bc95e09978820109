#include "endpoint_ftp.h"

#include "qvftpclt/ftp_client.h"

CQVFLFtpEndpoint::CQVFLFtpEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState, uint8_t ftptype)
    : CQVFLEndpoint(worker, runState), client_(QVFTPCreateClient()) {
  if (client_) client_->ftptype = ftptype;
}
CQVFLFtpEndpoint::~CQVFLFtpEndpoint() = default;
int CQVFLFtpEndpoint::Connect(const tagNetConnInfo*, char*) { return 0; }
void CQVFLFtpEndpoint::Shutdown() {}
int CQVFLFtpEndpoint::Logon(char*, int) { return 0; }
void CQVFLFtpEndpoint::SetSpeed(unsigned long, unsigned long) {}
int CQVFLFtpEndpoint::List(tagFLEntry**, tagFLEntry**, const char*) { return 0; }
int CQVFLFtpEndpoint::Download(const tagFLEntry*) { return 0; }
int CQVFLFtpEndpoint::Upload(const tagFLEntry*) { return 0; }
int CQVFLFtpEndpoint::MkDir(const char*, uint32_t) { return 0; }
int CQVFLFtpEndpoint::Remove(const char*, int) { return 0; }
void CQVFLFtpEndpoint::Abort() {}
