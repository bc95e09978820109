/*
 * Tracks the sessions that are online as a singly linked list of entries, newest first, guarded by
 * one mutex, together with running counters and a change counter that every successful change
 * advances. With a nonzero mode each logon counts in sessions_ and logons_; with mode zero entries
 * are counted by status kind (idle, busy, failed) instead. Methods whose names end in Locked, plus
 * Find, CountStatus and CountUser, expect lock_ to be held already; the public methods take it.
 * CheckAndLogon runs the access check and the addition under one hold, so no other logon can
 * change the counts in between.
 */
#include "qvplus/online.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"
#include "qvplus/rule_checks.h"
#include "qvtimer/clock.h"

// One session; owned by the list and freed only by Logout or Release.
struct QVPOnlineEntry {
  tagOnlineInfo info;
  QVPOnlineEntry* next;
};

namespace {

// Shared by every IQVOnline; ids start at 1 and 0 never names a session, since Find and Logout
// treat 0 as none and AddLocked returns 0 on failure.
std::mutex g_idLock;
uint64_t g_lastId = 0;

enum class StatusKind { kIdle, kBusy, kFailed, kNone };

// Example: status 3 is busy, 5 is failed, and 6 or more belongs to no kind, so it is counted
// nowhere.
StatusKind KindOf(uint32_t status) {
  if (status <= 1) return StatusKind::kIdle;
  if (status <= 4) return StatusKind::kBusy;
  if (status == 5) return StatusKind::kFailed;
  return StatusKind::kNone;
}

// Equal in at most the first n characters; callers pass the field's size less one.
bool SameText(const char* stored, size_t n, const char* text) { return std::strncmp(stored, text, n) == 0; }

}  // namespace

uint64_t QVPGetNewID() {
  std::lock_guard<std::mutex> hold(g_idLock);
  return ++g_lastId;
}

IQVOnline::IQVOnline(int serverMode, unsigned long maxSessions) : mode(serverMode), maxSessions(maxSessions) {}

IQVOnline::~IQVOnline() { Release(); }

// Frees every entry and zeroes all counters except changes_, which is neither reset nor advanced.
void IQVOnline::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  while (head_) {
    QVPOnlineEntry* next = head_->next;
    delete head_;
    head_ = next;
  }
  sessions_ = busy_ = idle_ = failed_ = 0;
  logons_ = failedMoves_ = amount1_ = amount2_ = count1_ = count2_ = 0;
}

// Linear scan of the list; the caller holds lock_.
QVPOnlineEntry* IQVOnline::Find(uint64_t id) const {
  if (id == 0) return nullptr;
  for (QVPOnlineEntry* e = head_; e; e = e->next)
    if (e->info.id == id) return e;
  return nullptr;
}

void IQVOnline::CountStatus(uint32_t status, int delta) {
  switch (KindOf(status)) {
    case StatusKind::kIdle: idle_ += delta; break;
    case StatusKind::kBusy: busy_ += delta; break;
    case StatusKind::kFailed: failed_ += delta; break;
    case StatusKind::kNone: break;
  }
}

// nothrow turns an allocation failure into a return of 0 instead of an exception. The entry is
// value-initialized, so its status is 0, which is idle; that is why mode zero adds to idle_,
// keeping Logout's CountStatus(-1) balanced.
uint64_t IQVOnline::AddLocked(const char* user, const unsigned char* address, const char* remark) {
  auto* e = new (std::nothrow) QVPOnlineEntry{};
  if (!e) return 0;
  e->info.id = QVPGetNewID();
  e->info.lastAccess = TMTick.load();
  qvm::SetField(e->info.user, user);
  // Exactly four address bytes; without an address they stay zero.
  if (address) std::memcpy(e->info.address, address, 4);
  if (remark) qvm::SetField(e->info.remark, remark);
  e->next = head_;
  head_ = e;
  if (mode) {
    ++sessions_;
    ++logons_;
  } else {
    ++idle_;
  }
  ++changes_;
  return e->info.id;
}

// Adds with no access check; CheckAndLogon checks first.
uint64_t IQVOnline::OnLogon(const char* user, const unsigned char* address, const char* remark) {
  std::lock_guard<std::mutex> hold(lock_);
  return AddLocked(user, address, remark);
}

// The caller's id is cleared before the lock and even when no entry matches, so the same handle
// cannot log out twice; an unknown id changes nothing.
void IQVOnline::Logout(uint64_t& id, tagOnlineInfo* out) {
  uint64_t wanted = id;
  id = 0;
  if (wanted == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  // Walking the links themselves lets the entry be unlinked without keeping its predecessor.
  for (QVPOnlineEntry** link = &head_; *link; link = &(*link)->next) {
    QVPOnlineEntry* e = *link;
    if (e->info.id != wanted) continue;
    *link = e->next;
    // Copied out before the entry is deleted.
    if (out) *out = e->info;
    // logons_ is a running total and is not lowered here.
    if (mode)
      --sessions_;
    else
      CountStatus(e->info.status, -1);
    delete e;
    ++changes_;
    return;
  }
}

void IQVOnline::SetAccessTime(uint64_t id, unsigned long* tick) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  uint32_t now = TMTick.load();
  e->info.lastAccess = now;
  if (tick) *tick = now;
  ++changes_;
}

// With text, an unchanged status and remark return early without counting a change; without text
// every call counts one.
void IQVOnline::SetStatus(uint64_t id, unsigned long status, const char* text) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  if (text && e->info.status == status && SameText(e->info.remark, sizeof e->info.remark - 1, text)) return;
  if (text) qvm::SetField(e->info.remark, text);
  uint32_t old = e->info.status;
  e->info.status = static_cast<uint32_t>(status);
  // In mode zero the entry moves between kind buckets; logons_ grows on entering busy from another
  // kind and failedMoves_ on entering failed. Example: 1 to 3 moves idle to busy and counts a
  // logon; 3 to 4 stays busy and counts none.
  if (!mode) {
    CountStatus(old, -1);
    CountStatus(e->info.status, +1);
    StatusKind now = KindOf(e->info.status);
    if (now != KindOf(old)) {
      if (now == StatusKind::kBusy) ++logons_;
      if (now == StatusKind::kFailed) ++failedMoves_;
    }
  }
  ++changes_;
}

// The totals keep what was added even after the session logs out.
void IQVOnline::AddTransInfo(uint64_t id, uint64_t amount1, uint64_t amount2) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  e->info.amount1 += amount1;
  e->info.amount2 += amount2;
  amount1_ += amount1;
  amount2_ += amount2;
  ++changes_;
}

void IQVOnline::AddTransCount(uint64_t id, unsigned long count1, unsigned long count2) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  e->info.count1 += count1;
  e->info.count2 += count2;
  count1_ += count1;
  count2_ += count2;
  ++changes_;
}

void IQVOnline::SetSrvurl(uint64_t id, const char* text) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  // A null text clears the field; an already empty or unchanged field counts no change.
  if (!text) {
    if (e->info.current[0] == '\0') return;
    qvm::SetField(e->info.current, "");
  } else {
    if (SameText(e->info.current, sizeof e->info.current - 1, text)) return;
    qvm::SetField(e->info.current, text);
  }
  ++changes_;
}

void IQVOnline::SetRemark(uint64_t id, const char* text) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  qvm::SetField(e->info.remark, text);
  ++changes_;
}

void IQVOnline::SetCLNT(uint64_t id, const char* text) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  qvm::SetField(e->info.client, text);
  ++changes_;
}

void IQVOnline::SetCurrInfo(uint64_t id, const char* text, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
                            uint32_t v5) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return;
  // The five values are compared as raw bytes against the stored array.
  const uint32_t values[5] = {v1, v2, v3, v4, v5};
  bool sameValues = std::memcmp(values, e->info.values, sizeof values) == 0;
  bool sameText = text ? SameText(e->info.current, sizeof e->info.current - 1, text) : e->info.current[0] != '\0';
  if (sameValues && sameText) return;
  if (text) qvm::SetField(e->info.current, text);
  std::memcpy(e->info.values, values, sizeof values);
  ++changes_;
}

// Without a user the answer is sessions_, which only mode nonzero keeps; otherwise entries are
// matched case-insensitively within the field's size less one.
unsigned long IQVOnline::CountUser(const char* user) const {
  if (!user) return sessions_;
  unsigned long n = 0;
  for (QVPOnlineEntry* e = head_; e; e = e->next)
    if (::strncasecmp(e->info.user, user, sizeof e->info.user - 1) == 0) ++n;
  return n;
}

unsigned long IQVOnline::GetCount(const char* user) {
  std::lock_guard<std::mutex> hold(lock_);
  return CountUser(user);
}

// Without out, counts every entry; with out, copies at most max and returns how many were copied.
// Example: five entries and max 3 give 3.
unsigned long IQVOnline::GetList(tagOnlineInfo* out, unsigned long max) {
  std::lock_guard<std::mutex> hold(lock_);
  unsigned long n = 0;
  for (QVPOnlineEntry* e = head_; e; e = e->next) {
    if (out) {
      if (n >= max) break;
      out[n] = e->info;
    }
    ++n;
  }
  return n;
}

int IQVOnline::GetOnline(uint64_t id, tagOnlineInfo* out) {
  std::lock_guard<std::mutex> hold(lock_);
  QVPOnlineEntry* e = Find(id);
  if (!e) return 0;
  if (out) *out = e->info;
  return 1;
}

void IQVOnline::GetInfo(unsigned long* sessions, uint64_t* logons, uint64_t* failedMoves, unsigned long* busy,
                        unsigned long* idle, unsigned long* failed, uint64_t* amount1, uint64_t* amount2,
                        uint64_t* count1, uint64_t* count2) {
  std::lock_guard<std::mutex> hold(lock_);
  if (sessions) *sessions = sessions_;
  if (logons) *logons = logons_;
  if (failedMoves) *failedMoves = failedMoves_;
  if (busy) *busy = busy_;
  if (idle) *idle = idle_;
  if (failed) *failed = failed_;
  if (amount1) *amount1 = amount1_;
  if (amount2) *amount2 = amount2_;
  if (count1) *count1 = count1_;
  if (count2) *count2 = count2_;
}

// Checks in order: the server-wide cap (nonzero mode and nonzero maxSessions only), the per-user
// cap, then the rules up to ruleCount or the first null rule. The first rule that applies decides:
// a refusal gives QV_ERR_IPADDRESS, an allowance passes unless its sessionLimit is reached by the
// user's count. No applying rule means success.
unsigned long IQVOnline::CheckLocked(const char* user, const unsigned char* address, const tagIPAccess* rules,
                                     unsigned long ruleCount, unsigned long maxPerUser) const {
  if (mode && maxSessions && sessions_ >= maxSessions) return QV_ERR_OVERMAX;
  unsigned long n = CountUser(user);
  if (maxPerUser && n >= maxPerUser) return QV_ERR_OVERMAX;
  if (!rules || !address) return QV_SUCCESS;
  for (unsigned long i = 0; i < ruleCount && !isnull_ipaccess(&rules[i]); ++i) {
    int verdict = QVPIPCheckAccess(address, &rules[i]);
    if (verdict == 0) continue;
    if (verdict == 2) return QV_ERR_IPADDRESS;
    uint32_t limit = rules[i].sessionLimit;
    return (limit && n >= limit) ? QV_ERR_OVERMAX : QV_SUCCESS;
  }
  return QV_SUCCESS;
}

unsigned long IQVOnline::CHKAccess(const char* user, const unsigned char* address, const tagIPAccess* rules,
                                   unsigned long ruleCount, unsigned long maxPerUser) {
  std::lock_guard<std::mutex> hold(lock_);
  return CheckLocked(user, address, rules, ruleCount, maxPerUser);
}

unsigned long IQVOnline::CheckAndLogon(const char* user, const unsigned char* address, const tagIPAccess* rules,
                                       unsigned long ruleCount, unsigned long maxPerUser, const char* remark,
                                       uint64_t* id) {
  // Zeroed first, so every failure leaves the caller with id 0.
  if (id) *id = 0;
  std::lock_guard<std::mutex> hold(lock_);
  unsigned long result = CheckLocked(user, address, rules, ruleCount, maxPerUser);
  if (result != QV_SUCCESS) return result;
  uint64_t newId = AddLocked(user, address, remark);
  if (id) *id = newId;
  // A failed allocation after a passed check is reported as QV_ERR_MALLOC.
  return newId ? QV_SUCCESS : QV_ERR_MALLOC;
}

// Readers compare successive values to learn whether anything changed since they last looked.
uint64_t IQVOnline::ChangeCounter() const {
  std::lock_guard<std::mutex> hold(lock_);
  return changes_;
}
