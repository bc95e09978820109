#include "qvplus/logon_guard.h"

#include <algorithm>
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

bool QVPLogonCredentialsRefused(uint32_t result) {
  switch (result) {
    case QV_ERR_ACCOUNTNOTEXIST:
    case QV_ERR_PASSWORD:
    case QV_ERR_DISABLED:
    case QV_ERR_EXPIRED:
    case QV_ERR_DENIED:  // an account of another type, or a password that may not be used from there
      return true;
    default:
      return false;
  }
}

std::string QVPLogonLockoutText(uint32_t address) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  char text[128];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d: %u failed logons within %u minutes; its logons are refused for %u minutes",
                a[0], a[1], a[2], a[3], kQVPLogonLockFailures, kQVPLogonWindowSeconds / 60,
                kQVPLogonLockSeconds / 60);
  return text;
}

// ---------------------------------------------------------------- the table

CQVLogonGuard::CQVLogonGuard(size_t maxAddresses) : maxAddresses_(std::max<size_t>(maxAddresses, 1)) {}

uint32_t CQVLogonGuard::RecentFailures(const Entry& e, uint32_t now) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < e.failureCount; ++i)
    if (now - e.failures[i] < kQVPLogonWindowSeconds || e.failures[i] > now) ++n;
  return n;
}

void CQVLogonGuard::ExpireLock(Entry& e, uint32_t now) {
  if (e.lockedUntil == 0 || now < e.lockedUntil) return;
  // A lock that ran out starts the address afresh: the failures that caused it are paid for.
  e.lockedUntil = 0;
  e.failureCount = 0;
  e.nextFailure = 0;
}

CQVLogonGuard::Entry& CQVLogonGuard::TouchLocked(uint32_t address) {
  auto found = byAddress_.find(address);
  if (found != byAddress_.end()) {
    order_.splice(order_.begin(), order_, found->second);
    return order_.front();
  }
  if (order_.size() >= maxAddresses_) {
    byAddress_.erase(order_.back().address);
    order_.pop_back();
  }
  order_.emplace_front();
  order_.front().address = address;
  byAddress_[address] = order_.begin();
  return order_.front();
}

void CQVLogonGuard::DropIfQuietLocked(Order::iterator it, uint32_t now) {
  if (it->pending == 0 && it->lockedUntil == 0 && RecentFailures(*it, now) == 0) {
    byAddress_.erase(it->address);
    order_.erase(it);
  }
}

bool CQVLogonGuard::Admit(uint32_t address, uint32_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  Entry& e = TouchLocked(address);
  ExpireLock(e, now);
  // Checks under way count as failures until they are settled, so parallel
  // connections cannot get more guesses checked than one connection after another.
  if (e.lockedUntil != 0 || RecentFailures(e, now) + e.pending >= kQVPLogonLockFailures) {
    DropIfQuietLocked(byAddress_[address], now);
    return false;
  }
  ++e.pending;
  return true;
}

bool CQVLogonGuard::Settle(uint32_t address, bool failed, uint32_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  Entry& e = TouchLocked(address);
  if (e.pending > 0) --e.pending;
  ExpireLock(e, now);
  bool lockedNow = false;
  // A success does not wipe the failures: logons to a known account must not
  // buy guesses at another.
  if (failed) {
    e.failures[e.nextFailure] = now;
    e.nextFailure = (e.nextFailure + 1) % kQVPLogonLockFailures;
    e.failureCount = std::min(e.failureCount + 1, kQVPLogonLockFailures);
    if (e.lockedUntil == 0 && RecentFailures(e, now) >= kQVPLogonLockFailures) {
      e.lockedUntil = now + kQVPLogonLockSeconds;
      lockedNow = true;
    }
  }
  DropIfQuietLocked(byAddress_[address], now);
  return lockedNow;
}

size_t CQVLogonGuard::Tracked() const {
  std::lock_guard<std::mutex> hold(lock_);
  return order_.size();
}

void CQVLogonGuard::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  byAddress_.clear();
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
}

bool CQVLogonTurns::Begin() {
  admitted_ = local_ || guard_.Admit(address_, TIME_TICK.load());
  checked_ = admitted_;
  return admitted_;
}

CQVLogonTurns::Outcome CQVLogonTurns::End(bool failed) {
  Outcome out;
  if (admitted_ && !local_) out.lockedNow = guard_.Settle(address_, failed, TIME_TICK.load());
  admitted_ = false;
  if (!failed) return out;
  ++failures_;
  out.close = Exhausted();
  qvplat::SleepMs(QVPLogonFailureDelayMs());
  return out;
}
