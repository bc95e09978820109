// The logons: 2041 (scrambled block; console, file or database client by its
// kind byte), 3001 (console), 3221 (file client) and 3521 (database client),
// with their three reply forms.
#include <cstdio>
#include <cstring>
#include <new>

#include "db_client_state.h"
#include "platform/files.h"
#include "platform/trusted_root.h"
#include "qvdaemon/cmd_pool.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/package_versions.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvfile/paths.h"
#include "qvflsrv/fl_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"

namespace {
// Versions go into every logon reply, whether or not the logon succeeds.
void FillVersions(uint32_t (&versions)[4]) { QVDLocalVersions(versions); }
}  // namespace

bool CCmdSession::OnLogon(qvm::BodyReader& body) {
  tagLogonBlock block{};
  body.Read(&block);
  // QVIGetInfo is given at most the block's size, even when the body is longer.
  const uint32_t length = BodyLength() < sizeof block ? BodyLength() : static_cast<uint32_t>(sizeof block);
  QVIGetInfo(&block, length);
  // Any earlier identity of this session is dropped before the new logon is checked.
  LogoutIdentity();
  if (block.kind == QVD_CLIENT_FILE) {
    tagReqSafeLogin request;
    // Both layouts have the same size, so the whole block is taken as a file-client request.
    static_assert(sizeof request == sizeof block);
    std::memcpy(&request, &block, sizeof request);
    return FileClientLogon(request);
  }
  if (block.kind == QVD_CLIENT_DB) {
    tagReqDBSLogon request{};
    request.type = block.type;
    // strnlen bounds the copy to 63 characters even when the field arrives unterminated.
    qvm::SetField(request.user, std::string_view(block.user, ::strnlen(block.user, 63)));
    qvm::SetField(request.password, std::string_view(block.password, ::strnlen(block.password, 63)));
    std::memcpy(request.mac, block.cards, sizeof request.mac);
    request.buildDate = block.buildDate;
    SetCardText(block.cards[0]);
    const bool replied = DBClientLogon(request);
    // The flags are recorded only when the logon really made this session a database client.
    if (Kind() == QVDSessionKind::DBClient) {
      DBState().textForms = (block.zero[0] & QVD_LOGON_TEXT_FORMS) != 0;
      DBState().rowRefusals = (block.zero[0] & QVD_LOGON_ROW_REFUSALS) != 0;
    }
    // Only a client that proved its account may make this daemon call out.
    if (block.buildDate > QVD_CLIENT_BUILD && Kind() == QVDSessionKind::DBClient)
      System().RequestUpdateCheck("newer database client");
    return replied;
  }
  // Any other kind byte is treated as a console logon.
  return ConsoleLogon(block);
}

bool CCmdSession::OnAdminLogon(qvm::BodyReader& body) {
  tagLogonBlock block{};
  body.Read(&block);
  LogoutIdentity();
  return ConsoleLogon(block);
}

bool CCmdSession::OnFlsLogon(qvm::BodyReader& body) {
  tagReqSafeLogin request{};
  body.Read(&request);
  LogoutIdentity();
  return FileClientLogon(request);
}

bool CCmdSession::OnDbsLogon(qvm::BodyReader& body) {
  tagReqDBSLogon request{};
  body.Read(&request);
  LogoutIdentity();
  SetCardText(request.mac[0]);
  return DBClientLogon(request);
}

bool CCmdSession::ConsoleLogon(tagLogonBlock& block) {
  // Once logonTurns_ reports exhaustion, the session ends with no reply.
  if (logonTurns_.Exhausted()) return false;
  qvm::TerminateField(block.user);
  qvm::TerminateField(block.password);
  CSystemModule& m = System();
  tagConsoleLogonReply reply{};
  uint32_t id = 0;
  uint8_t rights[64] = {};
  // GuardedLogonCheck runs CheckLogon for the system store under the given user name; the peer
  // address is passed as 0 for a local session.
  reply.result = GuardedLogonCheck(kQVPLogonStoreSystem, block.user, [&] {
    return m.CheckLogon(block.user, block.password, block.cards, &id, rights,
                        !FromThisMachine(), IsLocal() ? 0 : PeerAddress());
  });
  // Only a successful logon sets the identity, counts the console and raises the frame cap.
  if (reply.result == QV_SUCCESS) {
    reply.accountId = id;
    std::memcpy(reply.rights, rights, sizeof reply.rights);
    if (m.DBService()) m.DBService()->GetMaskInfo(reply.dbsOwner, reply.dbsStamp);
    if (m.DBClient()) m.DBClient()->GetMaskInfo(reply.dbcOwner, reply.dbcStamp);
    qvm::SetField(reply.osVersion, QVDOSVersion());
    qvm::SetField(userName_, block.user);
    accountId_ = id;
    m.consoleLogons.fetch_add(1);
    m.liveConsoles.fetch_add(1);
    RaiseFrameCap();
    std::snprintf(text_, kTextSize, "console logon from [%s]", PeerText()[0] ? PeerText() : "local");
    LogAdmin(m.SystemLog(), 0, QV_LOG_LOGON, text_);
  } else if (logonTurns_.Checked()) {
    std::snprintf(text_, kTextSize, "console logon refused : %s [%s]", GetErrorMsg(static_cast<int>(reply.result)),
                  PeerText()[0] ? PeerText() : "local");
    m.SystemLog().Write(QV_LOG_ERROR, QV_LOG_LOGON, reply.result, block.user, text_, 1);
  }
  // Versions and protocol word are sent on success and on refusal alike.
  FillVersions(reply.versions);
  reply.protocol = QVD_PROTOCOL_WORD;
  SetCardText(block.cards[0]);
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::FileClientLogon(tagReqSafeLogin& request) {
  if (logonTurns_.Exhausted()) return false;
  qvm::TerminateField(request.user);
  qvm::TerminateField(request.password);
  CSystemModule& m = System();
  tagFLLogonReply reply{};
  FillVersions(reply.versions);
  reply.protocol = QVD_PROTOCOL_WORD;
  // The account record is allocated once per session without throwing, then reused on later
  // logons.
  if (!flAccount_) flAccount_.reset(new (std::nothrow) tagAccountFLService);
  if (!flAccount_) {
    reply.result = QV_ERR_MALLOC;
    return Reply(&reply, sizeof reply);
  }
  // It is zeroed on each logon, so values from an earlier account never reach this reply.
  std::memset(flAccount_.get(), 0, sizeof *flAccount_);
  accountVersion_ = 0;
  if (!m.FLService()) {
    reply.result = QV_ERR_SRVNOTRUN;
    return Reply(&reply, sizeof reply);
  }
  uint8_t address[4];
  const uint32_t peer = PeerAddress();
  std::memcpy(address, &peer, sizeof address);
  uint32_t id = 0;
  int64_t online = 0;
  reply.result = GuardedLogonCheck(kQVPLogonStoreFiles, request.user, [&] {
    return m.FLService()->OnLogon(&request, id, online, accountVersion_, flAccount_.get(), address);
  });
  // The account id and type are sent even on failure, taken from whatever OnLogon left in them.
  reply.accountId = id;
  reply.accountType = flAccount_->type;
  reply.onlineId = static_cast<uint64_t>(online);
  if (reply.result == QV_SUCCESS) {
    kind_ = QVDSessionKind::FileClient;
    accountId_ = id;
    onlineId_ = online;
    qvm::SetField(userName_, request.user);
    const std::string home = qvm::GetField(flAccount_->homepath.path);
    // A home folder that is not on a mounted share is only logged; the logon still succeeds.
    if (!ShareMounted()) {
      std::snprintf(text_, kTextSize, "home folder [%s] of user [%s] is not a mounted share", home.c_str(),
                    flAccount_->louser);
      m.FLService()->Log().Write(QV_LOG_ERROR, QV_LOG_LOGON, id, userName_, text_, 1);
    } else if (!home.empty()) {
      // Made by descriptor beneath the folders the operator's way leads
      // through: a user's link on the way gets nothing made where it points.
      std::string native, leadsTo;
      const bool named = QVFNativePath(QVFAlterPath(home, 0).c_str(), &native);
      const int fd = named ? qvplat::CreateTrustedFolder(native.c_str(), &leadsTo) : -1;
      // The descriptor is closed at once, since the folder only has to exist.
      if (fd >= 0) {
        qvplat::CloseFile(fd);
      } else if (!leadsTo.empty()) {
        RefusedHome(native, leadsTo);
      } else {
        std::snprintf(text_, kTextSize, "home folder [%s] cannot be reached", home.c_str());
        m.FLService()->Log().Write(QV_LOG_ERROR, QV_LOG_LOGON, id, userName_, text_, 1);
      }
    }
    ApplySpeed(flAccount_->netspeed);
    RaiseFrameCap();
  }
  return Reply(&reply, sizeof reply);
}

bool CCmdSession::DBClientLogon(tagReqDBSLogon& request) {
  if (logonTurns_.Exhausted()) return false;
  qvm::TerminateField(request.user);
  qvm::TerminateField(request.password);
  CSystemModule& m = System();
  tagDBLogonReply reply{};
  FillVersions(reply.versions);
  reply.protocol = QVD_PROTOCOL_WORD;
  // Like the file-client record, this one is allocated once per session and zeroed on each logon.
  if (!dbAccount_) dbAccount_.reset(new (std::nothrow) tagAccountDBService);
  if (!dbAccount_) {
    reply.result = QV_ERR_MALLOC;
    return Reply(&reply, sizeof reply);
  }
  std::memset(dbAccount_.get(), 0, sizeof *dbAccount_);
  accountVersion_ = 0;
  if (!m.DBService()) {
    reply.result = QV_ERR_SRVNOTRUN;
    return Reply(&reply, sizeof reply);
  }
  uint8_t address[4];
  const uint32_t peer = PeerAddress();
  std::memcpy(address, &peer, sizeof address);
  uint32_t id = 0;
  int64_t online = 0;
  reply.result = GuardedLogonCheck(kQVPLogonStoreDatabase, request.user, [&] {
    return m.DBService()->OnLogon(&request, id, online, address, PeerText(), dbAccount_.get());
  });
  reply.accountId = id;
  reply.sizeValue = dbAccount_->sizeValue;
  // dbKind is the first byte of the account's dbinfo, sent even when the logon fails.
  reply.dbKind = reinterpret_cast<const uint8_t*>(&dbAccount_->dbinfo)[0];
  if (reply.result == QV_SUCCESS) {
    // The request type is kept only for a successful logon.
    logonType_ = request.type;
    kind_ = QVDSessionKind::DBClient;
    accountId_ = id;
    onlineId_ = online;
    qvm::SetField(userName_, request.user);
    ApplySpeed(dbAccount_->netspeed);
    RaiseFrameCap();
  }
  return Reply(&reply, sizeof reply);
}
