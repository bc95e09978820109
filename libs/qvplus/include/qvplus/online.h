// IQVOnline: what is online right now in one service or transfer client, with
// running totals. In server mode every logged-on session is an entry and
// admission is checked against the session limits and IP rules; in client mode
// every running account is an entry whose status moves between idle (0, 1),
// busy (2 to 4) and failed (5). A change counter lets readers see cheaply
// whether anything moved. Entry ids come from the process-wide QVPGetNewID.
// Thread-safe: one lock per registry guards entries, counts and totals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "qvrecords/access_rules.h"

#pragma pack(push, 1)
//   0 id   8 status   12 lastAccess   16 amount1   24 amount2   32 count1
//  40 count2   48 user[64]   112 client[32]   144 address[4]   148 current[64]
// 212 remark[180]   392 values[5]  (412)
struct tagOnlineInfo {
  uint64_t id;
  uint32_t status;
  uint32_t lastAccess;  // TMTick
  uint64_t amount1;
  uint64_t amount2;
  uint64_t count1;
  uint64_t count2;
  char user[64];
  char client[32];
  uint8_t address[4];
  char current[64];  // current item or server text
  char remark[180];
  uint32_t values[5];
};
#pragma pack(pop)
static_assert(sizeof(tagOnlineInfo) == 412);
static_assert(offsetof(tagOnlineInfo, user) == 48);
static_assert(offsetof(tagOnlineInfo, address) == 144);
static_assert(offsetof(tagOnlineInfo, values) == 392);

// The next id of a process-wide counter; the first is 1.
uint64_t QVPGetNewID();

struct QVPOnlineEntry;

class IQVOnline {
 public:
  IQVOnline(int serverMode, unsigned long maxSessions);
  ~IQVOnline();
  IQVOnline(const IQVOnline&) = delete;
  IQVOnline& operator=(const IQVOnline&) = delete;

  // Frees every entry and zeroes counts and totals (not the change counter).
  void Release();

  // Adds an entry (status 0, last access now); 0 when no memory.
  uint64_t OnLogon(const char* user, const unsigned char* address, const char* remark);
  // Removes the entry (copied to out when given); id becomes 0 in any case.
  void Logout(uint64_t& id, tagOnlineInfo* out);

  void SetAccessTime(uint64_t id, unsigned long* tick);
  void SetStatus(uint64_t id, unsigned long status, const char* text);
  void AddTransInfo(uint64_t id, uint64_t amount1, uint64_t amount2);
  void AddTransCount(uint64_t id, unsigned long count1, unsigned long count2);
  void SetSrvurl(uint64_t id, const char* text);
  void SetRemark(uint64_t id, const char* text);
  void SetCLNT(uint64_t id, const char* text);
  void SetCurrInfo(uint64_t id, const char* text, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
                   uint32_t v5);

  // Null user: the session count; else the entries of the user (without regard to case).
  unsigned long GetCount(const char* user);
  // Copies up to max entries, newest first; null out only counts.
  unsigned long GetList(tagOnlineInfo* out, unsigned long max);
  // 0 when the id is unknown.
  int GetOnline(uint64_t id, tagOnlineInfo* out);
  void GetInfo(unsigned long* sessions, uint64_t* logons, uint64_t* failedMoves, unsigned long* busy,
               unsigned long* idle, unsigned long* failed, uint64_t* amount1, uint64_t* amount2, uint64_t* count1,
               uint64_t* count2);

  // Admission check: 208 when the service's or the user's session limit (or
  // the limit of the first applying allowing IP rule) is reached, 207 when the
  // first applying rule refuses, else 0. Rules end at the first all-zero one.
  unsigned long CHKAccess(const char* user, const unsigned char* address, const tagIPAccess* rules,
                          unsigned long ruleCount, unsigned long maxPerUser);

  // The check and the logon as one step under the lock, so that concurrent
  // logons cannot pass a limit together. Returns the check's result; on 0 *id
  // is the new entry's id (101 when no memory).
  unsigned long CheckAndLogon(const char* user, const unsigned char* address, const tagIPAccess* rules,
                              unsigned long ruleCount, unsigned long maxPerUser, const char* remark, uint64_t* id);

  uint64_t ChangeCounter() const;

  // Public as the callers know them; read them through GetInfo when other
  // threads may be changing the registry.
  int mode;
  unsigned long maxSessions;

 private:
  QVPOnlineEntry* Find(uint64_t id) const;
  unsigned long CountUser(const char* user) const;
  unsigned long CheckLocked(const char* user, const unsigned char* address, const tagIPAccess* rules,
                            unsigned long ruleCount, unsigned long maxPerUser) const;
  uint64_t AddLocked(const char* user, const unsigned char* address, const char* remark);
  void CountStatus(uint32_t status, int delta);

  mutable std::mutex lock_;
  QVPOnlineEntry* head_ = nullptr;
  unsigned long sessions_ = 0;
  unsigned long busy_ = 0;
  unsigned long idle_ = 0;
  unsigned long failed_ = 0;
  uint64_t logons_ = 0;  // logons (server mode) or moves into busy (client mode)
  uint64_t failedMoves_ = 0;
  uint64_t amount1_ = 0;
  uint64_t amount2_ = 0;
  uint64_t count1_ = 0;
  uint64_t count2_ = 0;
  uint64_t changes_ = 1;
};
