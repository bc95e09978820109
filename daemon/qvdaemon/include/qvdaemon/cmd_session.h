// CCmdSession: one protocol connection of the daemon. Every request is
// dispatched through the daemon's command table (cmd_table.h): the table says
// who may send the command (no logon, a console, a file client, a database
// client, any of these) and the session's rights decide what a console may
// touch; only then the handler runs. A handler reads its body (at least the
// table's body size is readable, zero past what arrived), answers with exactly
// one reply through Reply/ReplyCode and returns what they returned; false
// closes the connection.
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

#include "qvdaemon/sys_records.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "qvnetctrl/srv_ctrl.h"
#include "qvplus/logon_guard.h"

class CSystemModule;
class IQVLogCtrl;

// Largest body a connection may announce before it has logged on: the logon
// bodies are 184 bytes, a file or database request that must be told 209 a few
// hundred. The setting [network] prelogon_frame_bytes overrides it.
inline constexpr uint32_t kQVDPreLogonFrameCap = 1024;
uint32_t QVDPreLogonFrameCap();

// The pages of a service kind whose rights bit a command needs.
enum class QVDPage : uint8_t { Online, Accounts, Log, Totals, Files };

class CCmdSession : public ISRVCommand {
 public:
  CCmdSession();
  ~CCmdSession() override;

  int OnConnect() override;
  void OnClose() override;
  const tagCmdEntry* GetCommandTable() override;

  // ---- state of the logon
  // 0 not a transfer client (a console once UserName is set), 2 file client, 3 database client.
  uint32_t Kind() const { return kind_.load(); }
  bool IsConsole() const { return kind_.load() == 0 && userName_[0] != '\0'; }
  const char* UserName() const { return userName_; }
  uint32_t AccountId() const { return accountId_; }
  uint32_t LogonType() const { return logonType_; }
  int64_t OnlineId() const { return onlineId_.load(); }
  uint32_t& AccountVersion() { return accountVersion_; }
  const char* CardText() const { return cardText_; }
  uint32_t ConnectTime() const { return connectTime_; }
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

  // ---- access checks (the dispatcher applies the table's rule before every
  // console command; handlers use these for decisions of their own)
  // The console's current rights word (read from its account, so a change of
  // the account counts at once); 0 when not a console or the account is gone.
  uint32_t RightsWord(QVDRightsWord word);
  // True when any of bits is set in the word.
  bool HasRight(QVDRightsWord word, uint32_t bits) { return (RightsWord(word) & bits) != 0; }
  // The console's rights in an FTP domain (command 3111's rule); 0 when it may not see it.
  uint32_t DomainRights(uint32_t domainId);
  uint32_t DomainRightsLocked(uint32_t domainId);  // with the account-list lock held
  // Whether the console may use the page of a service kind (0 to 6; kinds 1 and
  // 2 with the domain id, 0 meaning every domain).
  bool MayUseKind(uint32_t kind, uint32_t domainId, QVDPage page);
  // The rule of the command table for one request (false: refuse it).
  bool CommandAllowed(uint32_t command, const char* body);

  // ---- handlers of the command table (cmd_table.cpp)
  bool OnCommand(char* body);  // the dispatcher every row points to

  // Logons and service control.
  bool OnLogon(char* body);        // 2041
  bool OnAdminLogon(char* body);   // 3001
  bool OnFlsLogon(char* body);     // 3221
  bool OnDbsLogon(char* body);     // 3521
  bool OnSrvControl(char* body);   // 1002
  // Rows whose handlers are not here yet answer 103.
  bool OnNotSupported(char* body);

  // Daemon, system users, lists, logs and statistics.
  bool OnTraffic(char* body);      // 1001
  bool OnSysStatus(char* body);    // 3020
  bool OnSettingsGet(char* body);  // 3002
  bool OnSettingsSet(char* body);  // 3003
  bool OnAccountGet(char* body);   // 3004
  bool OnAccountSet(char* body);   // 3005
  bool OnPasswordSet(char* body);  // 3022
  bool OnAccountDel(char* body);   // 3024
  bool OnUserList(char* body);     // 2031
  bool OnUserListEx(char* body);   // 2032
  bool OnOnlineList(char* body);   // 3023
  bool OnLogRead(char* body);      // 2011
  bool OnLogClean(char* body);     // 2012
  bool OnTransInfo(char* body);    // 2021
  bool OnTotalInfo(char* body);    // 2022
  bool OnSubDirs(char* body);      // 2003
  bool OnFileInfo(char* body);     // 2004

  // FTP domains.
  bool OnFtpConfigGet(char* body);  // 3101
  bool OnFtpConfigSet(char* body);  // 3102
  bool OnFtpUserGet(char* body);    // 3103
  bool OnFtpUserSet(char* body);    // 3104
  bool OnFtpGroupGet(char* body);   // 3105
  bool OnFtpGroupSet(char* body);   // 3106
  bool OnFtpDomainList(char* body); // 3111
  bool OnFtpDomainSet(char* body);  // 3112
  bool OnFtpDomainDel(char* body);  // 3113
  bool OnFtpDefault(char* body);    // 3114

  // ---- registry of live sessions
  // Marks for closing every session of the kind (2 or 3), or only the one with
  // that online id when it is not 0.
  static void MarkSessions(uint32_t kind, int64_t onlineId);
  // Minute sweep: refreshes the account copies of file and database clients
  // and closes the sessions whose account went away.
  static void SweepSessions();
  static size_t LiveSessions();

 private:
  // Logs out what this connection was logged on as (services, counts) and
  // returns it to the state of a fresh connection.
  void LogoutIdentity();
  void RaiseFrameCap();
  void SetCardText(const uint8_t card[6]);
  // One logon check under the guard against password guessing (cmd_logon_guard.cpp):
  // refused as a wrong password unchecked while the peer is locked out, a failure
  // answered after the delay, a lockout logged once.
  uint32_t GuardedLogonCheck(const char* user, const std::function<uint32_t()>& check);
  bool ConsoleLogon(tagLogonBlock& block);
  bool FileClientLogon(tagReqSafeLogin& block);
  bool DBClientLogon(tagReqDBSLogon& request);
  void ApplySpeed(const tagNetSpeed* rules);
  // Refreshes the account copy from its store; false when the account is gone,
  // disabled or expired. The copy lock must be held. ownThread: the limits are
  // set at once, else left for the session's next request.
  bool RefreshAccountCopy(bool ownThread);

  std::atomic<uint32_t> kind_{0};  // read by the registry's marking
  uint32_t logonType_ = 0;
  uint32_t accountId_ = 0;
  uint32_t accountVersion_ = 0;
  std::atomic<int64_t> onlineId_{0};
  uint32_t connectTime_ = 0;
  char userName_[64] = {};
  char cardText_[16] = {};
  char text_[kTextSize] = {};
  std::unique_ptr<tagAccountFLService> flAccount_;
  std::unique_ptr<tagAccountDBService> dbAccount_;

  std::mutex copyLock_;               // held while a handler runs
  std::atomic<bool> refreshDue_{false};
  // Rate limits found by the sweep, applied by the session's own thread.
  std::atomic<bool> limitsDue_{false};
  std::atomic<uint32_t> dueSendLimit_{0};
  std::atomic<uint32_t> dueRecvLimit_{0};
  bool registered_ = false;
  CQVLogonTurns logonTurns_;  // this connection's failed logons
};
