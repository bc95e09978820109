#include "qvplus/logon_guard.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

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
      return QVPLogonFailure::kCredentials;
    case QV_ERR_NETWORKCARD:
    case QV_ERR_IPADDRESS:
      return QVPLogonFailure::kRule;
    default:
      return QVPLogonFailure::kNone;
  }
}

std::string QVPLogonLockoutText(uint32_t address, QVPLogonLock lock) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  char text[160];
  if (lock == QVPLogonLock::kSlowed)
    std::snprintf(text, sizeof text,
                  "%u failed logons to this account from all addresses within %u minutes; logons from the "
                  "addresses that failed wait their turn, further apart with each failure",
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

std::string QVPFtpLogonStore(uint32_t domainId) { return "ftp#" + std::to_string(domainId); }

// ---------------------------------------------------------------- the table

namespace {

// An address alone is its four bytes; an account is its store and its name,
// folded to lower case as the stores find names without regard to case, kept
// under the address.
std::string AddressKey(uint32_t address) { return std::string(reinterpret_cast<const char*>(&address), 4); }

std::string AccountKey(const char* store, const char* name) {
  std::string key = store ? store : "";
  key += '/';
  size_t kept = 0;
  for (const char* p = name ? name : ""; *p && kept < 63; ++p, ++kept)
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return key;
}

std::string NameKey(uint32_t address, const std::string& account) { return AddressKey(address) + '/' + account; }

// An account over all addresses; its fifth byte is never the '/' of a NameKey, and
// it is never four bytes long like an AddressKey.
std::string AnyAddressKey(const std::string& account) { return "*all*" + account; }

// Failures of an account over all addresses that are kept (the spacing stops growing long before).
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

bool CQVLogonGuard::AccountTurn(const Entry& e, uint64_t ticket, bool failedBefore, uint32_t now) {
  // The first of its kind to come goes first.
  const std::set<uint64_t>& line = failedBefore ? e.waitingFailed : e.waitingClean;
  if (!line.empty() && *line.begin() != ticket) return false;
  // Checks under way count against the free failures, so that a crowd at once
  // gets no more checks than one after another.
  if (RecentFailures(e, now) + e.pending < kQVPLogonNameFreeFailures) return true;
  // Braked: one check at a time; an address that failed on the account also
  // waits for the spacing after the account's last failure.
  if (e.pending != 0) return false;
  return !failedBefore || now >= e.nextCheck;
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
  if (e.pending == 0 && e.lockedUntil == 0 && e.waitingClean.empty() && e.waitingFailed.empty() &&
      RecentFailures(e, now) == 0) {
    order_.erase(found->second);
    byKey_.erase(found);
  }
}

QVPLogonTurn CQVLogonGuard::Admit(uint32_t address, const char* store, const char* name, uint32_t now,
                                  uint32_t waitMs, QVPLogonLock* started, const std::atomic<bool>* cancelled) {
  if (started) *started = QVPLogonLock::kNone;
  const std::string account = AccountKey(store, name);
  const std::string addressKey = AddressKey(address);
  const std::string nameKey = NameKey(address, account);
  const std::string anyKey = AnyAddressKey(account);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(waitMs);
  uint64_t ticket = 0;  // its place by arrival, taken when it first asks for the account's turn
  QVPLogonTurn turn = QVPLogonTurn::kWaitedOut;
  uint32_t at = now;
  std::unique_lock<std::mutex> hold(lock_);
  // Leaves the lines of the account; those behind it may now be first.
  auto leaveLines = [&](Entry& anyAddress) {
    if (anyAddress.waitingClean.erase(ticket) + anyAddress.waitingFailed.erase(ticket)) settled_.notify_all();
  };
  for (;;) {
    // The clock moves on while a check waits for its turn.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    at = now + static_cast<uint32_t>(waited.count());
    Entry& byAddress = TouchLocked(addressKey);
    Entry& byName = TouchLocked(nameKey);
    Entry& anyAddress = TouchLocked(anyKey);
    ExpireLock(byAddress, at);
    ExpireLock(byName, at);
    if (byAddress.lockedUntil != 0 || byName.lockedUntil != 0) {
      leaveLines(anyAddress);
      turn = QVPLogonTurn::kLocked;
      break;
    }
    if (cancelled && cancelled->load()) {
      leaveLines(anyAddress);
      turn = QVPLogonTurn::kCancelled;
      break;
    }
    auto wake = deadline;
    // Checks under way could each still turn into a failure: only as many run
    // as the limits of the address leave room for.
    const bool underLimits = RecentFailures(byName, at) + byName.pending < kQVPLogonLockFailures &&
                             RecentFailures(byAddress, at) + byAddress.pending < kQVPLogonUnknownNameFailures;
    if (!underLimits) {
      // Waits for its own address's checks, out of the account's lines.
      leaveLines(anyAddress);
    } else {
      const bool failedBefore = RecentFailures(byName, at) > 0;
      if (ticket == 0) ticket = ++tickets_;
      (failedBefore ? anyAddress.waitingClean : anyAddress.waitingFailed).erase(ticket);
      (failedBefore ? anyAddress.waitingFailed : anyAddress.waitingClean).insert(ticket);
      if (AccountTurn(anyAddress, ticket, failedBefore, at)) {
        ++byName.pending;
        ++byAddress.pending;
        ++anyAddress.pending;
        leaveLines(anyAddress);
        return QVPLogonTurn::kChecked;
      }
      if (failedBefore && anyAddress.pending == 0 && anyAddress.nextCheck > at)
        wake = std::min(wake, std::chrono::steady_clock::now() + std::chrono::seconds(anyAddress.nextCheck - at));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      leaveLines(anyAddress);
      break;
    }
    ++waiting_;
    settled_.wait_until(hold, wake);
    --waiting_;
  }
  // A wait that ran out costs its own address a failure on the account, as
  // a wrong password would: waiting is no way around the lock.
  if (turn == QVPLogonTurn::kWaitedOut && RecordFailure(TouchLocked(nameKey), kQVPLogonLockFailures, at) && started)
    *started = QVPLogonLock::kAccount;
  DropIfQuietLocked(anyKey, at);
  DropIfQuietLocked(nameKey, at);
  DropIfQuietLocked(addressKey, at);
  return turn;
}

QVPLogonLock CQVLogonGuard::Settle(uint32_t address, const char* store, const char* name, QVPLogonFailure failure,
                                   uint32_t now) {
  const std::string account = AccountKey(store, name);
  const std::string addressKey = AddressKey(address);
  const std::string nameKey = NameKey(address, account);
  const std::string anyKey = AnyAddressKey(account);
  QVPLogonLock locked = QVPLogonLock::kNone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Entry& byAddress = TouchLocked(addressKey);
    Entry& byName = TouchLocked(nameKey);
    Entry& anyAddress = TouchLocked(anyKey);
    if (byAddress.pending > 0) --byAddress.pending;
    if (byName.pending > 0) --byName.pending;
    if (anyAddress.pending > 0) --anyAddress.pending;
    // A rule's refusal tried no password: it counts against no account.
    const bool guessed = failure == QVPLogonFailure::kCredentials || failure == QVPLogonFailure::kUnknownName;
    if (guessed && RecordNameFailure(anyAddress, now)) locked = QVPLogonLock::kSlowed;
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

void CQVLogonGuard::WakeWaiting() {
  { std::lock_guard<std::mutex> hold(lock_); }
  settled_.notify_all();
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
  static CQVLogonGuard* guard = new CQVLogonGuard;
  return *guard;
}

// ---------------------------------------------------------------- one connection

void CQVLogonTurns::Reset(uint32_t address, bool local) {
  address_ = address;
  local_ = local;
  admitted_ = false;
  checked_ = false;
  failures_ = 0;
  waitLock_ = QVPLogonLock::kNone;
  cancelled_ = false;
  store_.clear();
  name_.clear();
}

void CQVLogonTurns::Cancel() {
  {
    std::lock_guard<std::mutex> hold(delayLock_);
    cancelled_ = true;
  }
  delayWake_.notify_all();
  guard_.WakeWaiting();
}

bool CQVLogonTurns::Begin(const char* store, const char* name) {
  store_ = store ? store : "";
  name_ = name ? name : "";
  waitLock_ = QVPLogonLock::kNone;
  admitted_ = local_ ||
              guard_.Admit(address_, store_.c_str(), name_.c_str(), TIME_TICK.load(), kQVPLogonTurnWaitMs,
                           &waitLock_, &cancelled_) == QVPLogonTurn::kChecked;
  checked_ = admitted_;
  return admitted_;
}

CQVLogonTurns::Outcome CQVLogonTurns::End(QVPLogonFailure failure) {
  Outcome out;
  QVPLogonLock lock = waitLock_;
  if (admitted_ && !local_) lock = guard_.Settle(address_, store_.c_str(), name_.c_str(), failure, TIME_TICK.load());
  if (lock != QVPLogonLock::kNone) out.lockout = QVPLogonLockoutText(address_, lock);
  admitted_ = false;
  waitLock_ = QVPLogonLock::kNone;
  if (failure == QVPLogonFailure::kNone) return out;
  ++failures_;
  out.close = Exhausted();
  std::unique_lock<std::mutex> hold(delayLock_);
  delayWake_.wait_for(hold, std::chrono::milliseconds(QVPLogonFailureDelayMs()), [this] { return cancelled_.load(); });
  return out;
}
