// CCmdSession: one protocol connection of the daemon. Every request is
// dispatched on its command row (cmd_table.h): the row says who may send the
// command (no logon, a console, a file client, a database client, any of
// these) and its rights rule decides what a console may touch, with the row's
// refusal form as the answer otherwise; only then the handler runs. A handler
// reads its body through the reader it is given (the bytes that arrived, zero
// up to the row's size), answers with exactly one reply through Reply/ReplyCode
// and returns what they returned; false closes the connection.
//
// Threads: a session's handlers run on its own connection thread. The minute
// sweep (another thread) refreshes the account copy of file and database
// clients only while no handler of the session runs (the copy lock below);
// otherwise it leaves a refresh flag that the session honours before its next
// request. The registry of live sessions has its own lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qvdaemon/cmd_table.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/srv_ctrl.h"
#include "qvrecords/daemon_records.h"
#include "qvplus/logon_guard.h"

class CSystemModule;
class IQVLogCtrl;
namespace qvplat {
class BeneathRoot;
}
namespace qvd {
struct DBClientState;
}

// Largest body a connection may announce before it has logged on: the logon
// bodies are 184 bytes, a file or database request that must be told 209 a few
// hundred. The setting [network] prelogon_frame_bytes overrides it.
inline constexpr uint32_t kQVDPreLogonFrameCap = 1024;
uint32_t QVDPreLogonFrameCap();

// What a connection has logged on as. None is also a console once its user
// name is set.
enum class QVDSessionKind : uint32_t { None = 0, FileClient = 2, DBClient = 3 };

class CCmdSession : public ISRVCommand {
 public:
  CCmdSession();
  ~CCmdSession() override;

  int OnConnect() override;
  void OnClose() override;
  // Closed by the pool (to make room, or a stop): a logon waiting for its turn
  // and a failure delay being slept end at once.
  void CancelWaits() override;
  const tagCmdEntry* FindCommand(uint32_t command) override;

  // ---- state of the logon
  QVDSessionKind Kind() const { return kind_.load(); }
  bool IsConsole() const { return kind_.load() == QVDSessionKind::None && userName_[0] != '\0'; }
  const char* UserName() const { return userName_; }
  uint32_t AccountId() const { return accountId_; }
  uint32_t LogonType() const { return logonType_; }
  int64_t OnlineId() const { return onlineId_.load(); }
  uint32_t& AccountVersion() { return accountVersion_; }
  const char* CardText() const { return cardText_; }
  uint32_t ConnectTime() const { return connectTime_; }
  // Whether the client is on this machine: the local socket or a loopback
  // address, and never a client that a relay names (its address is a claim).
  bool FromThisMachine() const;
  // Account copies of file and database clients (null before their first logon).
  tagAccountFLService* FLAccount() { return flAccount_.get(); }
  tagAccountDBService* DBAccount() { return dbAccount_.get(); }
  // Where handlers build log texts.
  char* TextBuffer() { return text_; }
  static constexpr size_t kTextSize = 512;
  // Bytes of the request body that arrived (after inflating).
  uint32_t BodyLength() const { return ReceivedCount(); }
  CSystemModule& System();

  // ---- replies and logging
  bool Reply(const void* data, size_t length) { return PostData(data, length) != 0; }
  bool ReplyCode(uint32_t code) { return Reply(&code, sizeof(code)); }
  // A line with this session's account id and user name as its value and who.
  void LogAdmin(IQVLogCtrl& log, unsigned level, unsigned event, const char* text);

  // ---- rights (the dispatcher applies the row's rule before every console
  // command; handlers use these only for decisions of their own)
  // The console's current rights word (read from its account, so a change of
  // the account counts at once); 0 when not a console or the account is gone.
  uint32_t RightsWord(QVDRightsWord word);
  // True when any of bits is set in the word.
  bool HasRight(QVDRightsWord word, uint32_t bits) { return (RightsWord(word) & bits) != 0; }
  // The console's rights in an FTP domain (command 3111's rule); 0 when it may not see it.
  uint32_t DomainRights(uint32_t domainId);
  uint32_t DomainRightsLocked(uint32_t domainId);  // with the account-list lock held
  // What a row's rights rule says of a request.
  QVDVerdict Judge(const tagRightsRule& rule, const qvm::BodyReader& body);

  // ---- handlers of the command rows (cmd_table.cpp)
  bool Dispatch(char* body);  // the frame layer's handler of every row

  // Logons and service control.
  bool OnRelayClient(qvm::BodyReader& body);  // 2040
  bool OnLogon(qvm::BodyReader& body);        // 2041
  bool OnAdminLogon(qvm::BodyReader& body);   // 3001
  bool OnFlsLogon(qvm::BodyReader& body);     // 3221
  bool OnDbsLogon(qvm::BodyReader& body);     // 3521
  bool OnSrvControl(qvm::BodyReader& body);   // 1002
  bool OnPkgGet(qvm::BodyReader& body);       // 1003
  bool OnPkgPut(qvm::BodyReader& body);       // 1004
  // Rows whose handlers are not here yet answer 103.
  bool OnNotSupported(qvm::BodyReader& body);

  // Daemon, system users, lists, logs and statistics.
  bool OnTraffic(qvm::BodyReader& body);      // 1001
  bool OnSysStatus(qvm::BodyReader& body);    // 3020
  bool OnSettingsGet(qvm::BodyReader& body);  // 3002
  bool OnSettingsSet(qvm::BodyReader& body);  // 3003
  bool OnAccountGet(qvm::BodyReader& body);   // 3004
  bool OnAccountSet(qvm::BodyReader& body);   // 3005
  bool OnPasswordSet(qvm::BodyReader& body);  // 3022
  bool OnAccountDel(qvm::BodyReader& body);   // 3024
  bool OnUserList(qvm::BodyReader& body);     // 2031
  bool OnUserListEx(qvm::BodyReader& body);   // 2032
  bool OnOnlineList(qvm::BodyReader& body);   // 3023
  bool OnLogRead(qvm::BodyReader& body);      // 2011
  bool OnLogClean(qvm::BodyReader& body);     // 2012
  bool OnTransInfo(qvm::BodyReader& body);    // 2021
  bool OnTotalInfo(qvm::BodyReader& body);    // 2022
  bool OnSubDirs(qvm::BodyReader& body);      // 2003
  bool OnFileInfo(qvm::BodyReader& body);     // 2004

  // FTP domains.
  bool OnFtpConfigGet(qvm::BodyReader& body);   // 3101
  bool OnFtpConfigSet(qvm::BodyReader& body);   // 3102
  bool OnFtpUserGet(qvm::BodyReader& body);     // 3103
  bool OnFtpUserSet(qvm::BodyReader& body);     // 3104
  bool OnFtpGroupGet(qvm::BodyReader& body);    // 3105
  bool OnFtpGroupSet(qvm::BodyReader& body);    // 3106
  bool OnFtpDomainList(qvm::BodyReader& body);  // 3111
  bool OnFtpDomainSet(qvm::BodyReader& body);   // 3112
  bool OnFtpDomainDel(qvm::BodyReader& body);   // 3113
  bool OnFtpDefault(qvm::BodyReader& body);     // 3114

  // File-service and file-client accounts, for consoles.
  bool OnFlsUserGet(qvm::BodyReader& body);  // 3201
  bool OnFlsUserSet(qvm::BodyReader& body);  // 3202
  bool OnFlcUserGet(qvm::BodyReader& body);  // 3301
  bool OnFlcUserSet(qvm::BodyReader& body);  // 3302

  // File service, for file clients.
  bool OnFlsList(qvm::BodyReader& body);   // 3224
  bool OnFlsRead(qvm::BodyReader& body);   // 3225
  bool OnFlsWrite(qvm::BodyReader& body);  // 3226
  bool OnFlsDelete(qvm::BodyReader& body);      // 3227
  bool OnFlsMakeFolder(qvm::BodyReader& body);  // 3228
  bool OnFlsMove(qvm::BodyReader& body);        // 3229
  bool OnFlsDirCheck(qvm::BodyReader& body);    // 3230
  // The path check of every file command: the session is a file client whose
  // account still exists, the path names the home folder or an entry below it
  // that the account may use, and the account holds right (a QV_MAP_ bit, 0
  // for none; reading is for type 0 accounts, the other rights for the other
  // types). QV_SUCCESS with the path relative to the home in *full, else the refusal's code.
  uint32_t CheckClientPath(const char* path, size_t size, uint32_t right, std::string* full);
  // The client's home folder homeKey names, opened so that no name leads out
  // of it and no link another user planted on the way leads to it
  // (platform/trusted_root.h), once per logon (a share's for each command)
  // and walked again for each command; null (errno set) when it is no folder,
  // or no longer the folder held for the logon.
  std::shared_ptr<const qvplat::BeneathRoot> HomeRoot(const std::string& homeKey);
  // Logs a home refused because it leads to leadsTo ("" logs nothing), once
  // for the connection and again only when the home or where it leads changes.
  void RefusedHome(const std::string& homeKey, const std::string& leadsTo);

  // Database service, for database clients (cmd_handlers_db_service.cpp).
  bool OnDbsTableList(qvm::BodyReader& body);    // 3522
  bool OnDbsRecordInfo(qvm::BodyReader& body);   // 3525
  bool OnDbsStampInfo(qvm::BodyReader& body);    // 3526
  bool OnDbsRead(qvm::BodyReader& body);         // 3541
  bool OnCacheRead(qvm::BodyReader& body);       // 2042
  bool OnDbsInsert(qvm::BodyReader& body);       // 3542
  bool OnDbsDelete(qvm::BodyReader& body);       // 3543
  bool OnDbsStampRange(qvm::BodyReader& body);   // 3544
  bool OnDbsCheckTable(qvm::BodyReader& body);   // 3551
  bool OnDbsModifyTable(qvm::BodyReader& body);  // 3552
  bool OnDbsErrorReport(qvm::BodyReader& body);  // 3553
  // Database accounts and tables, for consoles (cmd_handlers_db_accounts.cpp).
  bool OnAccountTables(qvm::BodyReader& body);   // 3401
  bool OnDbTableInfo(qvm::BodyReader& body);     // 3402
  bool OnDbsTableStru(qvm::BodyReader& body);    // 3554
  bool OnDbsUserGet(qvm::BodyReader& body);      // 3501
  bool OnDbsUserSet(qvm::BodyReader& body);      // 3502
  bool OnDbcUserGet(qvm::BodyReader& body);      // 3601
  bool OnDbcUserSet(qvm::BodyReader& body);      // 3602
  bool OnDbcTableList(qvm::BodyReader& body);    // 3603
  bool OnDbcTableControl(qvm::BodyReader& body); // 3604
  // A database client's connection and current table (made on first use).
  qvd::DBClientState& DBState();

  // ---- registry of live sessions
  // Marks for closing every session of the kind, or only the one with that
  // online id when it is not 0.
  static void MarkSessions(QVDSessionKind kind, int64_t onlineId);
  // Minute sweep: refreshes the account copies of file and database clients
  // and closes the sessions whose account went away.
  static void SweepSessions();
  static size_t LiveSessions();

 private:
  // The row's refusal form as the answer (false: close).
  bool Refuse(const tagCmdRow& row, QVDVerdict verdict, const qvm::BodyReader& body);
  // Whether the console may use the page of a service kind named in a request.
  QVDVerdict JudgeKindPage(const tagRightsRule& rule, uint32_t kind, uint32_t domainId);
  // Logs out what this connection was logged on as (services, counts) and
  // returns it to the state of a fresh connection.
  void LogoutIdentity();
  void RaiseFrameCap();
  void SetCardText(const uint8_t card[6]);
  // One logon check under the guard against password guessing (cmd_logon_guard.cpp),
  // the account known by its store and name: refused as a wrong password unchecked
  // while the peer may not try it, a failure answered after the delay, a lockout
  // logged once. The answer.
  uint32_t GuardedLogonCheck(const char* store, const char* user, const std::function<uint32_t()>& check);
  bool ConsoleLogon(tagLogonBlock& block);
  bool FileClientLogon(tagReqSafeLogin& block);
  bool DBClientLogon(tagReqDBSLogon& request);
  void ApplySpeed(const tagNetSpeed* rules);
  // False when the account's home folder is a share that is not mounted.
  bool ShareMounted();
  // A listing that cannot be given: one zero byte and the code.
  bool ReplyListingRefusal(uint32_t code);
  // Refreshes the account copy from its store; false when the account is gone,
  // disabled or expired. The copy lock must be held. ownThread: the limits are
  // set at once, else left for the session's next request.
  bool RefreshAccountCopy(bool ownThread);

  std::atomic<QVDSessionKind> kind_{QVDSessionKind::None};  // read by the registry's marking
  uint32_t logonType_ = 0;
  uint32_t accountId_ = 0;
  uint32_t accountVersion_ = 0;
  std::atomic<int64_t> onlineId_{0};
  uint32_t connectTime_ = 0;
  uint32_t requests_ = 0;  // requests of this connection, the current one included
  bool relayed_ = false;   // a relay named the client (2040)
  char userName_[64] = {};
  char cardText_[16] = {};
  char text_[kTextSize] = {};
  std::unique_ptr<tagAccountFLService> flAccount_;
  std::unique_ptr<tagAccountDBService> dbAccount_;
  std::unique_ptr<qvd::DBClientState> dbState_;

  std::mutex copyLock_;               // held while a handler runs
  std::atomic<bool> refreshDue_{false};
  // Rate limits found by the sweep, applied by the session's own thread.
  std::atomic<bool> limitsDue_{false};
  std::atomic<uint32_t> dueSendLimit_{0};
  std::atomic<uint32_t> dueRecvLimit_{0};
  bool registered_ = false;
  CQVLogonTurns logonTurns_;  // this connection's failed logons
  // The file whose announced total passed the quota check (3226).
  uint64_t uploadOwner_ = 0;  // this logon's staged uploads (0: none begun)
  // The file client's home, opened once for the logon rather than for every
  // piece; opened again when the account's home changes.
  std::shared_ptr<qvplat::BeneathRoot> homeRoot_;
  std::string homeRootKey_;
  std::string refusedHomeLogged_;  // the refusal this connection logged last
};
