// File-service and file-client accounts as the consoles read and write them.
// The stores end every text field within its size before they keep a record.
#include <cstring>
#include <memory>

#include "handlers_common.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/command_records.h"
#include "qvdaemon/system_module.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvplus/result_codes.h"
#include "storable_requests.h"

namespace {

// The reply of an account read: the record, zero unless the read succeeded.
template <class Account, class Read>
std::unique_ptr<tagAccountGetReply<Account>> ReadAccount(bool running, Read read) {
  auto reply = std::make_unique<tagAccountGetReply<Account>>();
  std::memset(reply.get(), 0, sizeof *reply);
  reply->result = running ? read(&reply->account) : QV_ERR_SRVNOTRUN;
  if (reply->result != QV_SUCCESS) std::memset(&reply->account, 0, sizeof reply->account);
  return reply;
}

}  // namespace

bool CCmdSession::OnFlsUserGet(qvm::BodyReader& in) {
  tagWordRequest request{};
  in.Read(&request);
  CQVFLService* service = System().FLService();
  auto reply = ReadAccount<tagAccountFLService>(service != nullptr, [&](tagAccountFLService* out) {
    uint32_t version = 0;  // never the store's, so the record is always copied
    return service->GetAccountInfo(request.value, out, version);
  });
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFlsUserSet(qvm::BodyReader& in) {
  using Request = tagAccountSetRequest<tagAccountFLService>;
  if (!qvd::Arrived(BodyLength(), sizeof(Request))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<Request>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  CQVFLService* service = System().FLService();
  if (!service) return ReplyCode(QV_ERR_SRVNOTRUN);
  // A value the account file cannot keep refuses the whole record, before anything changes.
  if (!qvd::CanStoreFlServiceAccount(request->account)) return ReplyCode(QV_ERR_DENIED);
  const uint32_t result = service->SetUserInfo(request->id, &request->account);
  // Clients of a changed or disabled account are refreshed or closed now, not
  // at the next minute.
  if (result == QV_SUCCESS) SweepSessions();
  return ReplyCode(result);
}

bool CCmdSession::OnFlcUserGet(qvm::BodyReader& in) {
  tagWordRequest request{};
  in.Read(&request);
  CQVFLClient* client = System().FLClient();
  auto reply = ReadAccount<tagAccountFLTrans>(client != nullptr, [&](tagAccountFLTrans* out) {
    return static_cast<uint32_t>(client->GetUserInfo(request.value, out));
  });
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnFlcUserSet(qvm::BodyReader& in) {
  using Request = tagAccountSetRequest<tagAccountFLTrans>;
  tagIdResultReply reply{};
  if (!qvd::Arrived(BodyLength(), sizeof(Request))) {
    in.Read(&reply.id);
    reply.result = QV_ERR_NOTSUPPORT;
    return Reply(&reply, sizeof reply);
  }
  auto request = std::make_unique<Request>();
  in.Read(request.get());
  reply.id = request->id;
  CQVFLClient* client = System().FLClient();
  if (!client)
    reply.result = QV_ERR_SRVNOTRUN;
  else if (!qvd::CanStoreFlTransAccount(request->account))
    reply.result = QV_ERR_DENIED;
  else
    reply.result = static_cast<uint32_t>(client->SetUserInfo(request->id, &request->account));
  return Reply(&reply, sizeof reply);
}
