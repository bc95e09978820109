/*
 * Stores the worker and run state that every endpoint kind shares, and builds the endpoint an
 * account names: peer, local path or FTP (the FTP endpoint is also given the account's FTP type).
 * Any other kind gives null.
 */
#include "qvflclt/fl_endpoint.h"

#include "endpoint_file.h"
#include "endpoint_ftp.h"
#include "endpoint_net.h"

CQVFLEndpoint::CQVFLEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : m_worker(worker), m_runState(runState) {}

CQVFLEndpoint::~CQVFLEndpoint() = default;

std::unique_ptr<CQVFLEndpoint> QVFLCreateEndpoint(const tagAccountFLTrans& account, IFLEndpointWorker* worker,
                                                  const std::atomic<int>* runState) {
  switch (account.endpoint) {
    case QVFL_PEER:
      return std::make_unique<CQVFLNetEndpoint>(worker, runState);
    case QVFL_PATH:
      return std::make_unique<CQVFLFileEndpoint>(worker, runState);
    case QVFL_FTP:
      return std::make_unique<CQVFLFtpEndpoint>(worker, runState, account.ftptype);
    default:
      return nullptr;
  }
}
