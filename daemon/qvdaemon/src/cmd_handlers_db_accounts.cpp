// Database-service and database-client accounts as the consoles read and
// write them, the tables of a database (here or behind a peer daemon), a
// table's columns, table statistics, and the tables of a running client account.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "handlers_common.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/command_records.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbctrl/db_ctrl.h"
#include "qvdbsrv/db_service.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvrecords/db_command_records.h"
#include "storable_requests.h"

namespace {

// Connect timeout for the console's direct database connections in OnAccountTables and
// OnDbsTableStru.
constexpr unsigned long kConsoleConnectTimeout = 300;

// The table names a peer daemon's database service offers the account named
// in the connection record (its logon and its 3522 answer).
std::vector<std::string> PeerTables(CSystemModule& sys, const tagNetConnInfo& net) {
  // Every failure returns the names gathered so far, which is none: a failed connect, a short
  // logon reply or one without QV_SUCCESS, or a short table list reply.
  std::vector<std::string> names;
  INETClient client(&net);
  char error[512] = {};
  if (!client.NETConnect(MAIN_PATH, error)) return names;
  tagLogonBlock block{};
  // User and password are bounded by their field size, because the connection record need not end
  // them.
  qvm::SetField(block.user, std::string_view(net.user, ::strnlen(net.user, sizeof net.user)));
  qvm::SetField(block.password, std::string_view(net.password, ::strnlen(net.password, sizeof net.password)));
  // The logon carries this daemon's cards and presents itself as a database client of this build.
  std::memcpy(block.cards, sys.Cards(), sizeof block.cards);
  block.kind = QVD_CLIENT_DB;
  block.buildDate = QVD_CLIENT_BUILD;
  QVISetInfo(&block, sizeof block);
  // A reply shorter than tagDBLogonReply counts as refused before its result is read.
  if (client.NETCommand(2041, &block, sizeof block, sizeof(tagDBLogonReply)) < sizeof(tagDBLogonReply)) return names;
  tagDBLogonReply logon{};
  std::memcpy(&logon, client.GetRecv(), sizeof logon);
  if (logon.result != QV_SUCCESS) return names;
  tagDBTableListRequest request{};
  qvm::SetField(request.user, std::string_view(net.user, ::strnlen(net.user, sizeof net.user)));
  if (client.NETCommand(3522, &request, sizeof request, sizeof(tagDBTableListReply)) < sizeof(tagDBTableListReply))
    return names;
  const auto* list = reinterpret_cast<const tagDBTableListReply*>(client.GetRecv());
  // Empty slots of the fixed name array are skipped, and each name is bounded by its slot.
  for (const auto& name : list->names)
    if (name[0]) names.emplace_back(name, ::strnlen(name, sizeof name));
  return names;
}

}  // namespace

// With remote 0 the tables come from the database connection in the request. With remote 1 and a
// user they come from a peer daemon. Anything else gives an empty list.
bool CCmdSession::OnAccountTables(qvm::BodyReader& in) {
  auto request = std::make_unique<tagAccountTablesRequest>();
  // Zeroed before the read, so no field starts out as heap contents; the user and password are
  // then ended inside their fields.
  std::memset(request.get(), 0, sizeof *request);
  in.Read(request.get());
  qvm::TerminateField(request->net.user);
  qvm::TerminateField(request->net.password);
  CSystemModule& sys = System();
  std::vector<tagAccountTableRow> rows;
  if (request->remote == 0) {
    IQVDBCtrl db;
    QVMData out;
    if (db.ConnToServer(0, &request->db, kConsoleConnectTimeout) && db.GetTableList(&request->db, &out) == QV_SUCCESS) {
      // {u32 0, u32 n, n entries}
      uint32_t n = 0;
      // Under 8 bytes n stays 0. Otherwise n is capped by what the buffer holds: n = 5 with room
      // for 3 entries lists 3.
      if (out.Length() >= 8) std::memcpy(&n, out.Buffer() + 4, sizeof n);
      n = static_cast<uint32_t>(std::min<size_t>(n, (out.Length() - 8) / sizeof(tagTableListEntry)));
      // At most kQVDBListTables rows, the same cap the peer branch keeps.
      for (size_t i = 0; i < n && rows.size() < kQVDBListTables; ++i) {
        // The catalog's entry as it is; the last access goes over its reserved tail.
        tagAccountTableRow row{};
        // Each row is taken as the first sizeof row bytes of its catalog entry, and lastAccess is
        // zeroed so that rows listed without an account show none.
        std::memcpy(&row, out.Buffer() + 8 + i * sizeof(tagTableListEntry), sizeof row);
        row.lastAccess = 0;
        rows.push_back(row);
      }
    }
  } else if (request->remote == 1 && request->net.user[0]) {
    for (const std::string& name : PeerTables(sys, request->net)) {
      if (rows.size() >= kQVDBListTables) break;
      tagAccountTableRow row{};
      qvm::SetField(row.name, name);
      rows.push_back(row);
    }
  }
  // With an account id, each row's last access comes from the service for QVD_KIND_DBSERVICE and
  // from the client for any other kind; a component that is not running gives 0.
  if (request->accountId != 0) {
    for (tagAccountTableRow& row : rows) {
      if (request->kind == QVD_KIND_DBSERVICE)
        row.lastAccess = sys.DBService() ? sys.DBService()->GetLastAccess(request->accountId, row.name) : 0;
      else
        row.lastAccess =
            sys.DBClient() ? static_cast<uint32_t>(sys.DBClient()->GetLastAccess(request->accountId, row.name)) : 0;
    }
  }
  // The reply is a head of 0 and the row count, followed by the rows packed together; with no rows
  // it is the head alone.
  tagAccountTablesHead head{0, static_cast<uint32_t>(rows.size())};
  std::vector<char> reply(sizeof head + rows.size() * sizeof(tagAccountTableRow));
  std::memcpy(reply.data(), &head, sizeof head);
  if (!rows.empty()) std::memcpy(reply.data() + sizeof head, rows.data(), rows.size() * sizeof(tagAccountTableRow));
  return Reply(reply.data(), reply.size());
}

bool CCmdSession::OnDbTableInfo(qvm::BodyReader& in) {
  tagReqTableInfo request{};
  in.Read(&request);
  QVMData out;
  CSystemModule& sys = System();
  if (request.kind == QVD_KIND_DBSERVICE) {
    if (sys.DBService()) sys.DBService()->GetTableInfo(&request, &out);
  } else if (sys.DBClient()) {
    sys.DBClient()->GetTableInfo(&request, &out);
  }
  // Less than one u32 of answer, including the case where neither the service nor the client runs,
  // is answered with code 0.
  if (out.Length() < sizeof(uint32_t)) return ReplyCode(0);
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnDbsTableStru(qvm::BodyReader& in) {
  tagTableStruRequest request{};
  in.Read(&request);
  qvm::TerminateField(request.table);
  auto reply = std::make_unique<tagTableStruReply>();
  std::memset(reply.get(), 0, sizeof *reply);
  IQVDBCtrl db;
  if (!db.ConnToServer(0, &request.db, kConsoleConnectTimeout)) {
    reply->result = QV_ERR_DBCONN;
  } else {
    unsigned long n = 0;
    // QV_ERR_QORMASK still reports its columns, capped at kQVDBMaxColumns; any other failure
    // reports none.
    reply->result = static_cast<uint32_t>(db.GetTableStru(request.table, "", n, reply->columns));
    reply->count = reply->result == QV_SUCCESS || reply->result == QV_ERR_QORMASK
                       ? static_cast<uint32_t>(std::min<unsigned long>(n, kQVDBMaxColumns))
                       : 0;
  }
  return Reply(reply.get(), sizeof *reply);
}

bool CCmdSession::OnDbsUserGet(qvm::BodyReader& in) {
  tagWordRequest request{};
  in.Read(&request);
  CQVDBService* service = System().DBService();
  QVMData out;
  // Any answer other than the user-info reply is replaced by a zeroed record carrying
  // QV_ERR_SRVNOTRUN when no service runs, else QV_ERR_MALLOC.
  if (!service || service->GetUserInfo(request.value, &out) != QVDB_USERINFO_REPLY) {
    auto reply = std::make_unique<tagAccountGetReply<tagAccountDBService>>();
    std::memset(reply.get(), 0, sizeof *reply);
    reply->result = service ? QV_ERR_MALLOC : QV_ERR_SRVNOTRUN;
    return Reply(reply.get(), sizeof *reply);
  }
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnDbsUserSet(qvm::BodyReader& in) {
  using Request = tagAccountSetRequest<tagAccountDBService>;
  // A body too short for the whole record is refused before anything is allocated or read, as is a
  // read that fails.
  if (!qvd::Arrived(BodyLength(), sizeof(Request))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<Request>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  CQVDBService* service = System().DBService();
  if (!service) return ReplyCode(QV_ERR_SRVNOTRUN);
  // A value the account file cannot keep refuses the whole record, before anything changes.
  if (!qvd::CanStoreDBServiceAccount(request->account)) return ReplyCode(QV_ERR_DENIED);
  const uint32_t result = service->SetUserInfo(request->id, &request->account);
  // Clients of a changed or disabled account are refreshed or closed now.
  if (result == QV_SUCCESS) SweepSessions();
  return ReplyCode(result);
}

bool CCmdSession::OnDbcUserGet(qvm::BodyReader& in) {
  tagWordRequest request{};
  in.Read(&request);
  CQVDBClient* client = System().DBClient();
  QVMData out;
  if (client) client->GetUserInfo(request.value, &out);
  // Unlike the service's getter, the answer counts as good only at exactly the reply record's
  // size, so a client that is not running falls into the zeroed reply.
  if (out.Length() != sizeof(tagAccountGetReply<tagAccountDBTrans>)) {
    auto reply = std::make_unique<tagAccountGetReply<tagAccountDBTrans>>();
    std::memset(reply.get(), 0, sizeof *reply);
    reply->result = client ? QV_ERR_MALLOC : QV_ERR_SRVNOTRUN;
    return Reply(reply.get(), sizeof *reply);
  }
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnDbcUserSet(qvm::BodyReader& in) {
  using Request = tagAccountSetRequest<tagAccountDBTrans>;
  if (!qvd::Arrived(BodyLength(), sizeof(Request))) return ReplyCode(QV_ERR_NOTSUPPORT);
  auto request = std::make_unique<Request>();
  if (!in.Read(request.get())) return ReplyCode(QV_ERR_NOTSUPPORT);
  CQVDBClient* client = System().DBClient();
  if (!client) return ReplyCode(QV_ERR_SRVNOTRUN);
  // A value the account file cannot keep refuses the whole record, before anything changes.
  if (!qvd::CanStoreDbTransAccount(request->account)) return ReplyCode(QV_ERR_DENIED);
  return ReplyCode(static_cast<uint32_t>(client->SetUserInfo(request->id, &request->account)));
}

bool CCmdSession::OnDbcTableList(qvm::BodyReader& in) {
  tagRunRequest request{};
  in.Read(&request);
  CQVDBClient* client = System().DBClient();
  QVMData out;
  // The online id picks the running client session whose tables are listed.
  if (client) client->GetTableList(static_cast<int64_t>(request.onlineId), &out);
  // As with the table info, less than one u32 of answer is replied as code 0.
  if (out.Length() < sizeof(uint32_t)) return ReplyCode(0);
  return Reply(out.Buffer(), out.Length());
}

bool CCmdSession::OnDbcTableControl(qvm::BodyReader& in) {
  tagRunControlRequest request{};
  in.Read(&request);
  CQVDBClient* client = System().DBClient();
  if (!client) return ReplyCode(QV_ERR_SRVNOTRUN);
  // The action, session id and table go straight to the client, and its result becomes the reply
  // code.
  return ReplyCode(static_cast<uint32_t>(
      client->OnTableControl(request.action, static_cast<int64_t>(request.onlineId), request.table)));
}
