/*
 * Wraps one network client session to a daemon. Connect opens the link, and Login sends the logon
 * block and stores the account, the rights and the version texts. Every later request goes through
 * SendCommand, which counts each exchange per command code and leaves the raw reply in the
 * client's receive buffer, exposed as a ReplyView whose Word reads 4-byte values. Most public
 * methods fill a request struct, pick a command code and reply capacity, and return either the
 * view or one of its words. A failed command marks the session disconnected and tells the owner
 * through PostLostLink, so later sends are refused until Login succeeds again.
 */
#include "concore/srv_connect.h"

#include <cstring>

#include "concore/lang_table.h"
#include "concore/net_progress.h"
#include "platform/install_path.h"
#include "platform/system_info.h"
#include "qvdaemon/command_records.h"
#include "qvdbclt/db_account.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/fields.h"
#include "qvmemory/gbk_text.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/result_codes.h"

namespace {
// Word returns this for a missing or short word, so a failed send, which yields an empty view,
// reads as a network error.
constexpr uint32_t kNoReply = QV_ERR_NETWORK;
constexpr unsigned long kDefaultPort = 9981;
}  // namespace

uint32_t ReplyView::Word(size_t index) const {
  uint32_t w = kNoReply;
  // Word(1) copies bytes 4 to 7; memcpy avoids an unaligned read.
  if (Has(index * 4, 4)) std::memcpy(&w, data + index * 4, 4);
  return w;
}

// The client built here has no registration, and Connect replaces it. The adapter addresses are
// gathered once and copied into every later logon block.
CSrvConnect::CSrvConnect(SrvConnectOwner* owner) : client_(std::make_unique<INETClient>()), owner_(owner) {
  GetAdapterMacList(cards_);
}

CSrvConnect::~CSrvConnect() = default;

// Zeroes all 8 slots first, then copies at most 8 six-byte addresses, so unused slots stay zero;
// returns how many were copied.
int CSrvConnect::GetAdapterMacList(uint8_t (&out)[8][6]) {
  std::memset(out, 0, sizeof out);
  int n = 0;
  for (const auto& mac : qvplat::EthernetAddresses()) {
    if (n == 8) break;
    std::memcpy(out[n++], mac.data(), 6);
  }
  return n;
}

bool CSrvConnect::Connect(const tagNetConnInfo& registration, std::string* errText) {
  char server[512] = {};
  INETClient::GetSrvString(&registration, server, kDefaultPort);
  CDlgNetProgress::Show("conn", server);
  client_ = std::make_unique<INETClient>(&registration);
  char text[1024] = {};
  // The buffer starts as "Error: " plus the server string. Whatever NETConnect leaves in it
  // becomes errText on failure; on success errText is cleared.
  std::snprintf(text, sizeof text, "Error: %s", server);
  const int ok = client_->NETConnect(qvplat::InstallFolder().c_str(), text);
  // The progress view is hidden whatever the outcome.
  CDlgNetProgress::HideIt();
  if (errText) *errText = ok ? std::string() : std::string(text);
  return ok != 0;
}

bool CSrvConnect::Login(const char* user, const char* password, std::string* errText, uint32_t* accountId,
                        std::string* systemText) {
  if (accountId) *accountId = 0;
  tagLogonBlock block{};
  qvm::SetField(block.user, user);
  qvm::SetField(block.password, password);
  std::memcpy(block.cards, cards_, sizeof block.cards);
  QVISetInfo(&block, sizeof block);
  // Login bypasses SendCommand, which refuses every command until connected_ is set. A failure
  // here shuts the client down without notifying the owner.
  const unsigned long got = client_->NETCommand(2041, &block, sizeof block, sizeof(tagConsoleLogonReply));
  ++exchanges_[2041];
  lastResult_ = static_cast<uint32_t>(got);
  if (!got) {
    if (errText) *errText = LangTable().GetErrorText(QV_ERR_NETWORK);
    client_->NETShutdown();
    return false;
  }
  tagConsoleLogonReply reply{};
  // Copies at most the size of the reply struct. A shorter reply is still refused below as a
  // network error, even if its result bytes read zero.
  std::memcpy(&reply, client_->GetRecv(), got < sizeof reply ? got : sizeof reply);
  if (got < sizeof reply || reply.result != 0) {
    const uint32_t code = got < sizeof reply ? static_cast<uint32_t>(QV_ERR_NETWORK) : reply.result;
    if (errText) *errText = LangTable().GetErrorText(static_cast<int>(code));
    // A refused logon leaves the daemon's session idle: close it.
    client_->NETShutdown();
    return false;
  }
  protocol_ = reply.protocol;
  accountId_ = reply.accountId;
  if (accountId) *accountId = reply.accountId;
  // The reply carries 48 bytes of rights; the bytes after them are versions.
  std::memset(rights_, 0, sizeof rights_);
  std::memcpy(rights_, reply.rights, sizeof reply.rights);
  // Each text is terminated inside the reply copy before GetField reads it into masks_ or
  // systemText.
  qvm::TerminateText(reply.dbsOwner);
  qvm::TerminateText(reply.dbsStamp);
  qvm::TerminateText(reply.dbcOwner);
  qvm::TerminateText(reply.dbcStamp);
  qvm::TerminateText(reply.osVersion);
  masks_[0] = qvm::GetField(reply.dbsOwner);
  masks_[1] = qvm::GetField(reply.dbsStamp);
  masks_[2] = qvm::GetField(reply.dbcOwner);
  masks_[3] = qvm::GetField(reply.dbcStamp);
  if (systemText) *systemText = qvm::GetField(reply.osVersion);
  if (errText) errText->clear();
  // Only a successful Login sets this.
  connected_ = 1;
  return true;
}

bool CSrvConnect::SendCommand(uint32_t code, const void* request, uint32_t length, uint32_t replyCapacity,
                              const char* progressKey, const std::string& progressDetail) {
  if (!connected_) return false;
  // The lock covers showing the progress view, the command and the counter, so requests from two
  // threads cannot interleave on the one client.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (progressKey) CDlgNetProgress::Show(progressKey, progressDetail);
  // The value is the reply length in bytes. Zero means the exchange failed, and LastReply then
  // yields an empty view.
  lastResult_ = static_cast<uint32_t>(client_->NETCommand(code, request, length, replyCapacity));
  ++exchanges_[code];
  if (progressKey) CDlgNetProgress::HideIt();
  if (lastResult_) return true;
  // After a failure the session is closed and the owner is told, and Login must run again before
  // any new command is sent.
  connected_ = 0;
  client_->NETShutdown();
  if (owner_) owner_->PostLostLink(serverId, this);
  return false;
}

void CSrvConnect::Disconnect() {
  client_->NETShutdown();
  connected_ = 0;
  if (owner_) owner_->PostLostLink(serverId, this);
}

ReplyView CSrvConnect::LastReply() const {
  // The view points into the client's receive buffer and covers lastResult_ bytes; it is empty
  // when the last command failed.
  if (!lastResult_) return {};
  return {client_->GetRecv(), lastResult_};
}

ReplyView CSrvConnect::Send(uint32_t code, const void* request, uint32_t length, uint32_t capacity,
                            const char* progressKey, const std::string& detail) {
  if (!SendCommand(code, request, length, capacity, progressKey, detail)) return {};
  return LastReply();
}

uint32_t CSrvConnect::SendForResult(uint32_t code, const void* request, uint32_t length, uint32_t capacity) {
  // Gives the reply's first word, or kNoReply when the send failed or the reply is shorter than 4
  // bytes.
  return Send(code, request, length, capacity).Word(0);
}

char* CSrvConnect::RequestBuffer(size_t length) {
  // Grows only and never shrinks, but a growing call may move the data, so a pointer from an
  // earlier call must not be used after a later one. Only the first length bytes are zeroed.
  if (request_.size() < length) request_.resize(length);
  std::memset(request_.data(), 0, length);
  return request_.data();
}

// Keeps the reply only when its first word is 0. A failed send gives an empty view either way.
ReplyView CSrvConnect::RecordWhenOk(ReplyView reply) { return reply.Word(0) == 0 ? reply : ReplyView{}; }

template <class Record>
uint32_t CSrvConnect::SetRecord(uint32_t code, uint32_t id, const Record& record, uint32_t capacity,
                                int resultWord) {
  // The request is a 4-byte id followed by the record. resultWord picks the reply word that holds
  // the result: SetFlcUser reads word 1, bytes 4 to 7 of an 8-byte reply, and the other callers
  // read word 0.
  const size_t length = 4 + sizeof(Record);
  char* buf = RequestBuffer(length);
  std::memcpy(buf, &id, 4);
  std::memcpy(buf + 4, &record, sizeof(Record));
  return Send(code, buf, static_cast<uint32_t>(length), capacity).Word(static_cast<size_t>(resultWord));
}

ReplyView CSrvConnect::GetTraffic() {
  const uint32_t zero = 0;
  return Send(1001, &zero, 4, 16);
}

uint32_t CSrvConnect::ServiceControl(uint32_t kind, uint32_t domain, uint32_t action, uint64_t arg) {
  tagSrvControl req{kind, domain, action, static_cast<int64_t>(arg)};
  ReplyView reply = Send(1002, &req, sizeof req, 4);
  // A status refresh is posted whenever a reply arrived, whatever its result code.
  if (reply && owner_) owner_->PostStatusRefresh();
  return reply.Word(0);
}

ReplyView CSrvConnect::GetSubDirs(const char* path, uint32_t flag) {
  tagSubDirsRequest req{};
  qvm::SetField(req.path, path);
  req.listFiles = flag;
  return Send(2003, &req, sizeof req, 1);
}

ReplyView CSrvConnect::GetFileInfo(const char* path, uint32_t kind, uint32_t domain, uint32_t account) {
  tagFileInfoRequest req{};
  req.kind = kind;
  req.domainId = domain;
  req.id = account;
  qvm::SetField(req.path, path);
  return Send(2004, &req, sizeof req, 1);
}

ReplyView CSrvConnect::ReadLog(uint32_t kind, uint32_t domain, uint32_t fromSeq, uint32_t fromDate,
                               uint32_t toDate, uint32_t max) {
  tagLogReadRequest req{kind, domain, fromSeq, max, fromDate, toDate};
  return Send(2011, &req, sizeof req, 346);
}

uint32_t CSrvConnect::CleanLog(uint32_t kind, uint32_t domain) {
  tagKindRequest req{kind, domain};
  return SendForResult(2012, &req, sizeof req, 4);
}

ReplyView CSrvConnect::GetTransInfo(uint32_t kind, uint32_t domain, uint32_t account) {
  tagKindAccountRequest req{kind, domain, account};
  return Send(2021, &req, sizeof req, 1320);
}

ReplyView CSrvConnect::GetTotalInfo(uint32_t kind, uint32_t domain, uint32_t account, uint32_t from,
                                    uint32_t to) {
  tagTotalInfoRequest req{kind, domain, account, from, to};
  return Send(2022, &req, sizeof req, 113);
}

ReplyView CSrvConnect::GetUserList(uint32_t kind, uint32_t domain) {
  tagKindRequest req{kind, domain};
  return Send(2031, &req, sizeof req, 445);
}

ReplyView CSrvConnect::GetUserListEx(uint32_t kind, uint32_t domain) {
  tagKindRequest req{kind, domain};
  return Send(2032, &req, sizeof req, 73);
}

ReplyView CSrvConnect::GetSettings() {
  const uint32_t zero = 0;
  return Send(3002, &zero, 4, 157);
}

uint32_t CSrvConnect::SetSettings(const tagSysSetting& settings) {
  return SetRecord(3003, 0, settings, 4, 0);
}

ReplyView CSrvConnect::GetAccount(uint32_t id) { return Send(3004, &id, 4, 1879); }

ReplyView CSrvConnect::SetAccount(uint32_t id, const tagSysAccount& account) {
  const size_t length = 4 + sizeof account;
  char* buf = RequestBuffer(length);
  std::memcpy(buf, &id, 4);
  std::memcpy(buf + 4, &account, sizeof account);
  return Send(3005, buf, static_cast<uint32_t>(length), 8);
}

ReplyView CSrvConnect::GetSysStatus(uint32_t word) { return Send(3020, &word, 4, 456); }

uint32_t CSrvConnect::SetPassword(uint32_t kind, uint32_t domain, uint32_t account, const char* password) {
  tagPasswordSetRequest req{};
  req.kind = kind;
  req.domainId = domain;
  req.id = account;
  qvm::SetField(req.password, password);
  return SendForResult(3022, &req, sizeof req, 4);
}

ReplyView CSrvConnect::GetOnlineList(uint32_t kind, uint32_t domain, uint64_t* counter, uint32_t* running) {
  // counter is both input and output: its value goes into the request, and an empty view comes
  // back when the head shows no change.
  tagOnlineListRequest req{kind, domain, counter ? *counter : 0};
  ReplyView reply = Send(3023, &req, sizeof req, 428);
  if (!reply) return {};
  // running is set before the head check, so it can be written even when an empty view is returned
  // for a short reply.
  if (running) *running = reply.Word(0);
  if (!reply.Has(0, sizeof(tagOnlineHead))) return {};
  tagOnlineHead head;
  std::memcpy(&head, reply.data, sizeof head);
  // Example: with counter 5 and head.changes 5, an empty view is returned and counter is left
  // alone; with head.changes 6, counter becomes 6 and the reply is returned.
  if (counter && head.changes == *counter) return {};
  if (counter) *counter = head.changes;
  return reply;
}

uint32_t CSrvConnect::DeleteAccount(uint32_t kind, uint32_t domain, uint32_t account) {
  tagKindAccountRequest req{kind, domain, account};
  return SendForResult(3024, &req, sizeof req, 4);
}

ReplyView CSrvConnect::GetFtpConfig(uint32_t domain) { return RecordWhenOk(Send(3101, &domain, 4, 10700)); }

ReplyView CSrvConnect::GetFtpUser(uint32_t domain, uint32_t user) {
  tagDomainItemRequest req{domain, user};
  return RecordWhenOk(Send(3103, &req, sizeof req, 52402));
}

uint32_t CSrvConnect::SetFtpUser(uint32_t domain, uint32_t user, const tagAccountFTPUser& record) {
  // The request is the domain word, then the user word, then the record from byte 8; SetFtpGroup
  // uses the same layout.
  const size_t length = 8 + sizeof record;
  char* buf = RequestBuffer(length);
  std::memcpy(buf, &domain, 4);
  std::memcpy(buf + 4, &user, 4);
  std::memcpy(buf + 8, &record, sizeof record);
  return Send(3104, buf, static_cast<uint32_t>(length), 4).Word(0);
}

ReplyView CSrvConnect::GetFtpGroup(uint32_t domain, uint32_t group) {
  tagDomainItemRequest req{domain, group};
  return RecordWhenOk(Send(3105, &req, sizeof req, 50585));
}

uint32_t CSrvConnect::SetFtpGroup(uint32_t domain, uint32_t group, const tagAccountFTPGroup& record) {
  const size_t length = 8 + sizeof record;
  char* buf = RequestBuffer(length);
  std::memcpy(buf, &domain, 4);
  std::memcpy(buf + 4, &group, 4);
  std::memcpy(buf + 8, &record, sizeof record);
  return Send(3106, buf, static_cast<uint32_t>(length), 4).Word(0);
}

ReplyView CSrvConnect::GetFtpDomainList(uint32_t account, uint32_t* count, uint32_t* access) {
  ReplyView reply = Send(3111, &account, 4, 6536);
  // Both out values need the first 8 bytes. A shorter or failed reply gives 0 for each, and the
  // view is returned all the same.
  if (count) *count = reply.Has(0, 8) ? reply.Word(0) : 0;
  if (access) *access = reply.Has(0, 8) ? reply.Word(1) : 0;
  return reply;
}

uint32_t CSrvConnect::SetFtpDomain(uint32_t domain, const tagFtpDomain& record, const tagFtpConfig& config) {
  // The request is the domain word, then the domain record, then the config directly after it.
  const size_t length = 4 + sizeof record + sizeof config;
  char* buf = RequestBuffer(length);
  std::memcpy(buf, &domain, 4);
  std::memcpy(buf + 4, &record, sizeof record);
  std::memcpy(buf + 4 + sizeof record, &config, sizeof config);
  return Send(3112, buf, static_cast<uint32_t>(length), 4).Word(0);
}

uint32_t CSrvConnect::DeleteFtpDomain(uint32_t domain, uint32_t flag) {
  tagDomainItemRequest req{domain, flag};
  return SendForResult(3113, &req, sizeof req, 4);
}

ReplyView CSrvConnect::GetFtpDefault(uint32_t word) { return Send(3114, &word, 4, 6528); }

ReplyView CSrvConnect::GetFlsUser(uint32_t id) { return RecordWhenOk(Send(3201, &id, 4, 6391)); }

uint32_t CSrvConnect::SetFlsUser(uint32_t id, const tagAccountFLService& record) {
  return SetRecord(3202, id, record, 4, 0);
}

ReplyView CSrvConnect::GetFlcUser(uint32_t id) { return RecordWhenOk(Send(3301, &id, 4, 3750)); }

uint32_t CSrvConnect::SetFlcUser(uint32_t id, const tagAccountFLTrans& record) {
  // This reply is 8 bytes long and carries its result in word 1, unlike the other SetRecord
  // callers.
  return SetRecord(3302, id, record, 8, 1);
}

ReplyView CSrvConnect::GetAccountTables(uint32_t kind, uint32_t account, uint32_t remote, const tagNetConnInfo& net,
                                        const tagDBConnInfo& db) {
  tagAccountTablesRequest req{};
  req.kind = kind;
  req.accountId = account;
  req.remote = remote;
  req.net = net;
  req.db = db;
  // This is the only call in this file that passes a progress key; the detail text describes the
  // database.
  return Send(3401, &req, sizeof req, 85, "tablelist", DatabaseDescription(db));
}

ReplyView CSrvConnect::GetDbTableInfo(uint32_t kind, uint32_t account, uint32_t from, uint32_t to) {
  tagReqTableInfo req{kind, account, from, to};
  return Send(3402, &req, sizeof req, 120);
}

ReplyView CSrvConnect::GetDbsUser(uint32_t id) { return Send(3501, &id, 4, 767131); }

uint32_t CSrvConnect::SetDbsUser(uint32_t id, const tagAccountDBService& record) {
  return SetRecord(3502, id, record, 4, 0);
}

ReplyView CSrvConnect::GetDbsTableStru(const tagDBConnInfo& db, const char* table) {
  tagTableStruRequest req{};
  req.db = db;
  qvm::SetField(req.table, table);
  return Send(3554, &req, sizeof req, 151560);
}

ReplyView CSrvConnect::GetDbcUser(uint32_t id) { return Send(3601, &id, 4, 133710); }

uint32_t CSrvConnect::SetDbcUser(uint32_t id, const tagAccountDBTrans& record) {
  return SetRecord(3602, id, record, 4, 0);
}

ReplyView CSrvConnect::GetDbcTableList(uint64_t session) {
  tagRunRequest req{session};
  return Send(3603, &req, sizeof req, 138);
}

uint32_t CSrvConnect::DbcTableControl(uint32_t action, uint64_t session, uint32_t index) {
  tagRunControlRequest req{session, action, index};
  return SendForResult(3604, &req, sizeof req, 4);
}

std::string DatabaseDescription(const tagDBConnInfo& db) {
  // QVIDBScript writes into a zeroed 256-byte buffer, and the returned string ends at its first
  // NUL.
  char out[256] = {};
  QVIDBScript(out, sizeof out, &db);
  return out;
}
