#include "qvplus/logon_guard.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "platform/clock.h"
#include "platform/settings.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"

uint32_t QVPLogonFailureDelayMs() {
  int64_t ms = qvplat::SettingInt("logon", "failure_delay_ms", kQVPLogonFailureDelayMs);
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, 60000));
}

bool QVPIsLoopback(uint32_t address) { return (reinterpret_cast<const uint8_t*>(&address)[0]) == 127; }

QVPLogonFailure QVPLogonFailureOf(uint32_t result) {
  switch (result) {
    case QV_ERR_ACCOUNTNOTEXIST:
      return QVPLogonFailure::kUnknownName;
    case QV_ERR_PASSWORD:
    case QV_ERR_DISABLED:
    case QV_ERR_EXPIRED:
    case QV_ERR_DENIED:  // an account of another type, or a password that may not be used from there
    case QV_ERR_NETWORKCARD:
    case QV_ERR_IPADDRESS:
      return QVPLogonFailure::kCredentials;
    default:
      return QVPLogonFailure::kNone;
  }
}

std::string QVPLogonLockoutText(uint32_t address, QVPLogonLock lock) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  char text[160];
  if (lock == QVPLogonLock::kSlowed)
    std::snprintf(text, sizeof text,
                  "%u failed logons to this account from all addresses within %u minutes; its logons are checked "
                  "one at a time, further apart with each failure",
                  kQVPLogonNameFreeFailures, kQVPLogonWindowSeconds / 60);
  else if (lock == QVPLogonLock::kAddress)
    std::snprintf(text, sizeof text,
                  "%d.%d.%d.%d: %u logons with unknown names within %u minutes; its logons are refused for %u minutes",
                  a[0], a[1], a[2], a[3], kQVPLogonUnknownNameFailures, kQVPLogonWindowSeconds / 60,
                  kQVPLogonLockSeconds / 60);
  else
    std::snprintf(text, sizeof text,
                  "%d.%d.%d.%d: %u failed logons to this account within %u minutes; its logons to it are refused "
                  "for %u minutes",
                  a[0], a[1], a[2], a[3], kQVPLogonLockFailures, kQVPLogonWindowSeconds / 60,
                  kQVPLogonLockSeconds / 60);
  return text;
}

// ---------------------------------------------------------------- the table

namespace {

// An address alone is its four bytes; a name is kept under the address, folded
// to lower case, as the stores find names without regard to case.
std::string AddressKey(uint32_t address) { return std::string(reinterpret_cast<const char*>(&address), 4); }

std::string FoldedName(const char* name) {
  std::string folded;
  for (const char* p = name ? name : ""; *p && folded.size() < 63; ++p)
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return folded;
}

std::string NameKey(uint32_t address, const char* name) { return AddressKey(address) + '/' + FoldedName(name); }

// A name over all addresses; its fifth byte is never the '/' of a NameKey, and
// it is never four bytes long like an AddressKey.
std::string AnyAddressKey(const char* name) { return "*all*" + FoldedName(name); }

// Failures of a name over all addresses that are kept (the spacing stops growing long before).
constexpr size_t kNameFailuresKept = kQVPLogonNameFreeFailures + 16;

uint32_t NameSpacing(uint32_t failures) {
  const uint32_t over = failures - kQVPLogonNameFreeFailures;
  return over >= 4 ? kQVPLogonNameSpacingMaxSeconds : std::min(1u << over, kQVPLogonNameSpacingMaxSeconds);
}

}  // namespace

CQVLogonGuard::CQVLogonGuard(size_t maxEntries) : maxEntries_(std::max<size_t>(maxEntries, 3)) {}

uint32_t CQVLogonGuard::RecentFailures(const Entry& e, uint32_t now) {
  uint32_t n = 0;
  for (uint32_t at : e.failures)
    if (now - at < kQVPLogonWindowSeconds || at > now) ++n;
  return n;
}

void CQVLogonGuard::ExpireLock(Entry& e, uint32_t now) {
  if (e.lockedUntil == 0 || now < e.lockedUntil) return;
  // A lock that ran out starts afresh: the failures that caused it are paid for.
  e.lockedUntil = 0;
  e.failures.clear();
}

bool CQVLogonGuard::RecordFailure(Entry& e, uint32_t limit, uint32_t now) {
  e.failures.push_back(now);
  while (e.failures.size() > limit) e.failures.pop_front();
  if (e.lockedUntil != 0 || RecentFailures(e, now) < limit) return false;
  e.lockedUntil = now + kQVPLogonLockSeconds;
  return true;
}

bool CQVLogonGuard::RecordNameFailure(Entry& e, uint32_t now) {
  e.failures.push_back(now);
  while (e.failures.size() > kNameFailuresKept) e.failures.pop_front();
  const uint32_t recent = RecentFailures(e, now);
  if (recent < kQVPLogonNameFreeFailures) return false;
  e.nextCheck = now + NameSpacing(recent);
  return recent == kQVPLogonNameFreeFailures;
}

bool CQVLogonGuard::NameTurn(const Entry& e, uint32_t now) {
  if (RecentFailures(e, now) + e.pending < kQVPLogonNameFreeFailures) return true;
  return e.pending == 0 && now >= e.nextCheck;
}

CQVLogonGuard::Entry& CQVLogonGuard::TouchLocked(const std::string& key) {
  auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    order_.splice(order_.begin(), order_, found->second);
    return order_.front();
  }
  if (order_.size() >= maxEntries_) {
    byKey_.erase(order_.back().key);
    order_.pop_back();
  }
  order_.emplace_front();
  order_.front().key = key;
  byKey_[key] = order_.begin();
  return order_.front();
}

void CQVLogonGuard::DropIfQuietLocked(const std::string& key, uint32_t now) {
  auto found = byKey_.find(key);
  if (found == byKey_.end()) return;
  const Entry& e = *found->second;
  if (e.pending == 0 && e.lockedUntil == 0 && !e.queued && RecentFailures(e, now) == 0) {
    order_.erase(found->second);
    byKey_.erase(found);
  }
}

bool CQVLogonGuard::Admit(uint32_t address, const char* name, uint32_t now, uint32_t waitMs) {
  const std::string addressKey = AddressKey(address);
  const std::string nameKey = NameKey(address, name);
  const std::string anyKey = AnyAddressKey(name);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(waitMs);
  bool queued = false;  // this check holds the name's one place in the queue
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // The clock moves on while a check waits for the name's turn.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const uint32_t at = now + static_cast<uint32_t>(waited.count());
    Entry& byAddress = TouchLocked(addressKey);
    Entry& byName = TouchLocked(nameKey);
    Entry& anyAddress = TouchLocked(anyKey);
    ExpireLock(byAddress, at);
    ExpireLock(byName, at);
    if (byAddress.lockedUntil != 0 || byName.lockedUntil != 0) break;
    // Checks under way could each still turn into a failure: only as many run
    // as the limits leave room for; the others wait their turn.
    const bool underLimits = RecentFailures(byName, at) + byName.pending < kQVPLogonLockFailures &&
                             RecentFailures(byAddress, at) + byAddress.pending < kQVPLogonUnknownNameFailures;
    if (underLimits && NameTurn(anyAddress, at)) {
      ++byName.pending;
      ++byAddress.pending;
      ++anyAddress.pending;
      if (queued) anyAddress.queued = false;
      return true;
    }
    auto wake = deadline;
    if (underLimits && RecentFailures(anyAddress, at) >= kQVPLogonNameFreeFailures) {
      // Slowed by the name's failures from everywhere: one check waits for
      // the turn, a crowd of them gets refused at once.
      if (!queued && anyAddress.queued) break;
      queued = anyAddress.queued = true;
      if (anyAddress.pending == 0 && anyAddress.nextCheck > at)
        wake = std::min(wake, std::chrono::steady_clock::now() + std::chrono::seconds(anyAddress.nextCheck - at));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    ++waiting_;
    settled_.wait_until(hold, wake);
    --waiting_;
  }
  if (queued) {
    auto found = byKey_.find(anyKey);
    if (found != byKey_.end()) found->second->queued = false;
  }
  DropIfQuietLocked(anyKey, now);
  DropIfQuietLocked(nameKey, now);
  DropIfQuietLocked(addressKey, now);
  return false;
}

QVPLogonLock CQVLogonGuard::Settle(uint32_t address, const char* name, QVPLogonFailure failure, uint32_t now) {
  const std::string addressKey = AddressKey(address);
  const std::string nameKey = NameKey(address, name);
  const std::string anyKey = AnyAddressKey(name);
  QVPLogonLock locked = QVPLogonLock::kNone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Entry& byAddress = TouchLocked(addressKey);
    Entry& byName = TouchLocked(nameKey);
    Entry& anyAddress = TouchLocked(anyKey);
    if (byAddress.pending > 0) --byAddress.pending;
    if (byName.pending > 0) --byName.pending;
    if (anyAddress.pending > 0) --anyAddress.pending;
    if (failure != QVPLogonFailure::kNone && RecordNameFailure(anyAddress, now)) locked = QVPLogonLock::kSlowed;
    ExpireLock(byAddress, now);
    ExpireLock(byName, now);
    // A success does not wipe the failures: logons to a known account must not
    // buy guesses at it.
    if (failure == QVPLogonFailure::kCredentials && RecordFailure(byName, kQVPLogonLockFailures, now))
      locked = QVPLogonLock::kAccount;
    if (failure == QVPLogonFailure::kUnknownName && RecordFailure(byAddress, kQVPLogonUnknownNameFailures, now))
      locked = QVPLogonLock::kAddress;
    DropIfQuietLocked(anyKey, now);
    DropIfQuietLocked(nameKey, now);
    DropIfQuietLocked(addressKey, now);
  }
  settled_.notify_all();
  return locked;
}

size_t CQVLogonGuard::Tracked() const {
  std::lock_guard<std::mutex> hold(lock_);
  return order_.size();
}

size_t CQVLogonGuard::Waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_;
}

void CQVLogonGuard::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  byKey_.clear();
  order_.clear();
}

CQVLogonGuard& QVPLogonGuard() {
  static CQVLogonGuard guard;
  return guard;
}

// ---------------------------------------------------------------- one connection

void CQVLogonTurns::Reset(uint32_t address, bool local) {
  address_ = address;
  local_ = local;
  admitted_ = false;
  checked_ = false;
  failures_ = 0;
  name_.clear();
}

bool CQVLogonTurns::Begin(const char* name) {
  name_ = name ? name : "";
  admitted_ = local_ || guard_.Admit(address_, name_.c_str(), TIME_TICK.load());
  checked_ = admitted_;
  return admitted_;
}

CQVLogonTurns::Outcome CQVLogonTurns::End(QVPLogonFailure failure) {
  Outcome out;
  if (admitted_ && !local_) {
    const QVPLogonLock lock = guard_.Settle(address_, name_.c_str(), failure, TIME_TICK.load());
    if (lock != QVPLogonLock::kNone) out.lockout = QVPLogonLockoutText(address_, lock);
  }
  admitted_ = false;
  if (failure == QVPLogonFailure::kNone) return out;
  ++failures_;
  out.close = Exhausted();
  qvplat::SleepMs(QVPLogonFailureDelayMs());
  return out;
}
