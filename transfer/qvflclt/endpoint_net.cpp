#include "endpoint_net.h"

#include "qvnetctrl/net_client.h"

CQVFLNetEndpoint::CQVFLNetEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : CQVFLEndpoint(worker, runState), client_(std::make_unique<INETClient>()) {}
CQVFLNetEndpoint::~CQVFLNetEndpoint() = default;
int CQVFLNetEndpoint::Connect(const tagNetConnInfo*, char*) { return 0; }
void CQVFLNetEndpoint::Shutdown() {}
int CQVFLNetEndpoint::Logon(char*, int) { return 0; }
void CQVFLNetEndpoint::SetSpeed(unsigned long, unsigned long) {}
int CQVFLNetEndpoint::List(tagFLEntry**, tagFLEntry**, const char*) { return 0; }
int CQVFLNetEndpoint::DirCheck(const char*) { return 0; }
int CQVFLNetEndpoint::Download(const tagFLEntry*) { return 0; }
int CQVFLNetEndpoint::Upload(const tagFLEntry*) { return 0; }
int CQVFLNetEndpoint::MkDir(const char*, uint32_t) { return 0; }
int CQVFLNetEndpoint::Remove(const char*, int) { return 0; }
void CQVFLNetEndpoint::Abort() {}
