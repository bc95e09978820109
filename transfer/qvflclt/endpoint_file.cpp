#include "endpoint_file.h"

CQVFLFileEndpoint::CQVFLFileEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : CQVFLEndpoint(worker, runState) {}
CQVFLFileEndpoint::~CQVFLFileEndpoint() = default;
int CQVFLFileEndpoint::Connect(const tagNetConnInfo*, char*) { return 0; }
int CQVFLFileEndpoint::List(tagFLEntry**, tagFLEntry**, const char*) { return 0; }
int CQVFLFileEndpoint::Download(const tagFLEntry*) { return 0; }
int CQVFLFileEndpoint::Upload(const tagFLEntry*) { return 0; }
int CQVFLFileEndpoint::MkDir(const char*, uint32_t) { return 0; }
int CQVFLFileEndpoint::Remove(const char*, int) { return 0; }
