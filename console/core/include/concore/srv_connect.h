// CSrvConnect: the console's link to one daemon. It opens the frame-protocol
// connection through its own INETClient, logs on with command 2041 and offers
// one method per daemon command the pages use. Requests are synchronous,
// serialised by the connection's lock, optionally behind the progress display.
// A failed exchange marks the connection closed and posts one lost-link notice
// to the owner, which decides whether to keep or delete the object once the
// failing call has returned. User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvrecords/conn_info.h"
#include "qvrecords/daemon_records.h"

class INETClient;
class CSrvConnect;
struct tagFtpDomain;
struct tagFtpConfig;
struct tagAccountFTPUser;
struct tagAccountFTPGroup;
struct tagAccountFLService;
struct tagAccountFLTrans;
struct tagAccountDBService;
struct tagAccountDBTrans;

// Receives the connection's notices. Qt owners queue them to their event loop.
class SrvConnectOwner {
 public:
  virtual ~SrvConnectOwner() = default;
  virtual void PostLostLink(uint32_t serverId, CSrvConnect* connection) = 0;
  // A service-control request was answered: time to refresh the status.
  virtual void PostStatusRefresh() = 0;
};

// The bytes of the last reply, valid until the next request; empty when no
// reply arrived.
struct ReplyView {
  const char* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
  // The first reply word (the status or result word), 102 without a reply or
  // with a reply shorter than a word.
  uint32_t Word(size_t index = 0) const;
  // True when a whole record of n bytes arrived at offset.
  bool Has(size_t offset, size_t n) const { return data && offset <= size && n <= size - offset; }
};

class CSrvConnect {
 public:
  explicit CSrvConnect(SrvConnectOwner* owner);
  ~CSrvConnect();
  CSrvConnect(const CSrvConnect&) = delete;
  CSrvConnect& operator=(const CSrvConnect&) = delete;

  // Opens the transport; errText receives the client's text on failure
  // ("Error: " and the server otherwise). Does not log on.
  bool Connect(const tagNetConnInfo& registration, std::string* errText);
  // Logs on; the system text of the reply (GBK), or false with the language
  // text of the result in errText. A refused logon closes the transport.
  bool Login(const char* user, const char* password, std::string* errText, uint32_t* accountId,
             std::string* systemText = nullptr);
  // One exchange: false, sending nothing, when not connected; on failure the
  // lost-link notice and the connected flag 0.
  bool SendCommand(uint32_t code, const void* request, uint32_t length, uint32_t replyCapacity,
                   const char* progressKey = nullptr, const std::string& progressDetail = {});
  void Disconnect();
  // The machine's Ethernet addresses (at most 8, zeros after them); how many.
  static int GetAdapterMacList(uint8_t (&out)[8][6]);

  bool Connected() const { return connected_; }
  uint32_t serverId = 0;
  uint32_t LastResult() const { return lastResult_; }
  ReplyView LastReply() const;
  const uint8_t (&Rights() const)[64] { return rights_; }
  uint32_t RightsWord(int word) const { return QVDRights(rights_, word); }
  const std::string& DbMask(int i) const { return masks_[i]; }  // dbs owner, dbs stamp, dbc owner, dbc stamp
  uint32_t Protocol() const { return protocol_; }
  // The logged-on operator's account id.
  uint32_t AccountId() const { return accountId_; }
  // Exchanges per command code (tests and the probe).
  const std::map<uint32_t, uint64_t>& Exchanges() const { return exchanges_; }
  INETClient& Client() { return *client_; }

  // ---- command methods: a view of the reply, or a result word (102 when no reply arrived)
  ReplyView GetTraffic();
  uint32_t ServiceControl(uint32_t kind, uint32_t domain, uint32_t action, uint64_t arg);
  ReplyView GetSubDirs(const char* path, uint32_t flag);
  ReplyView GetFileInfo(const char* path, uint32_t kind, uint32_t domain, uint32_t account);
  ReplyView ReadLog(uint32_t kind, uint32_t domain, uint32_t fromSeq, uint32_t fromDate, uint32_t toDate,
                    uint32_t max);
  uint32_t CleanLog(uint32_t kind, uint32_t domain);
  ReplyView GetTransInfo(uint32_t kind, uint32_t domain, uint32_t account);
  ReplyView GetTotalInfo(uint32_t kind, uint32_t domain, uint32_t account, uint32_t from, uint32_t to);
  ReplyView GetUserList(uint32_t kind, uint32_t domain);
  ReplyView GetUserListEx(uint32_t kind, uint32_t domain);
  // The record follows the status word; use it only when Has(4, sizeof) holds.
  ReplyView GetSettings();
  uint32_t SetSettings(const tagSysSetting& settings);
  ReplyView GetAccount(uint32_t id);
  // Reply: result, id.
  ReplyView SetAccount(uint32_t id, const tagSysAccount& account);
  ReplyView GetSysStatus(uint32_t word);
  uint32_t SetPassword(uint32_t kind, uint32_t domain, uint32_t account, const char* password);
  // Empty when the counter did not move; *running is reported whenever a reply arrived.
  ReplyView GetOnlineList(uint32_t kind, uint32_t domain, uint64_t* counter, uint32_t* running);
  uint32_t DeleteAccount(uint32_t kind, uint32_t domain, uint32_t account);
  // Record views: empty unless the status word is 0.
  ReplyView GetFtpConfig(uint32_t domain);
  ReplyView GetFtpUser(uint32_t domain, uint32_t user);
  uint32_t SetFtpUser(uint32_t domain, uint32_t user, const tagAccountFTPUser& record);
  ReplyView GetFtpGroup(uint32_t domain, uint32_t group);
  uint32_t SetFtpGroup(uint32_t domain, uint32_t group, const tagAccountFTPGroup& record);
  ReplyView GetFtpDomainList(uint32_t account, uint32_t* count, uint32_t* access);
  uint32_t SetFtpDomain(uint32_t domain, const tagFtpDomain& record, const tagFtpConfig& config);
  uint32_t DeleteFtpDomain(uint32_t domain, uint32_t flag);
  ReplyView GetFtpDefault(uint32_t word);
  ReplyView GetFlsUser(uint32_t id);
  uint32_t SetFlsUser(uint32_t id, const tagAccountFLService& record);
  ReplyView GetFlcUser(uint32_t id);
  // The second reply word (the first is the id).
  uint32_t SetFlcUser(uint32_t id, const tagAccountFLTrans& record);
  ReplyView GetAccountTables(uint32_t kind, uint32_t account, uint32_t remote, const tagNetConnInfo& net,
                             const tagDBConnInfo& db);
  ReplyView GetDbTableInfo(uint32_t kind, uint32_t account, uint32_t from, uint32_t to);
  ReplyView GetDbsUser(uint32_t id);
  uint32_t SetDbsUser(uint32_t id, const tagAccountDBService& record);
  ReplyView GetDbsTableStru(const tagDBConnInfo& db, const char* table);
  ReplyView GetDbcUser(uint32_t id);
  uint32_t SetDbcUser(uint32_t id, const tagAccountDBTrans& record);
  ReplyView GetDbcTableList(uint64_t session);
  uint32_t DbcTableControl(uint32_t action, uint64_t session, uint32_t index);

 private:
  ReplyView Send(uint32_t code, const void* request, uint32_t length, uint32_t capacity,
                 const char* progressKey = nullptr, const std::string& detail = {});
  uint32_t SendForResult(uint32_t code, const void* request, uint32_t length, uint32_t capacity);
  // The request buffer for large requests: id words then the record, zero-filled.
  char* RequestBuffer(size_t length);
  ReplyView RecordWhenOk(ReplyView reply);
  template <class Record>
  uint32_t SetRecord(uint32_t code, uint32_t id, const Record& record, uint32_t capacity, int resultWord);

  int connected_ = 0;
  std::unique_ptr<INETClient> client_;
  std::vector<char> request_;
  uint32_t lastResult_ = 0;
  std::recursive_mutex lock_;
  uint8_t cards_[8][6] = {};
  SrvConnectOwner* owner_;
  uint8_t rights_[64] = {};
  std::string masks_[4];
  uint32_t protocol_ = 0;
  uint32_t accountId_ = 0;
  std::map<uint32_t, uint64_t> exchanges_;
};

// The progress detail of command 3401 for a database connection (GBK).
std::string DatabaseDescription(const tagDBConnInfo& db);
