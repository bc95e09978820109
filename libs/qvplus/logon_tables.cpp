/*
 * Keeps the failure counts behind the logon guard, which calls them under its own lock.
 * FailureTimes holds recent failure times. LockTable counts failures per key in a size-capped,
 * least-recently-counted list and, once a key reaches its limit within the window, turns it into a
 * timed lock that ends_ orders by end time. AccountTable keeps, per account in a capped list,
 * failures over all addresses and the addresses that last logged on.
 */
#include "logon_tables.h"

#include <algorithm>

#include "qvplus/logon_guard.h"

namespace qvplogon {

namespace {

// A time ahead of now (a clock set back) counts as within the window.
bool InWindow(uint32_t at, uint32_t now) { return now - at < kQVPLogonWindowSeconds || at > now; }

}  // namespace

// Only the newest kept times stay, trimmed from the front; LockTable passes its limit, so an entry
// never holds more times than it needs to reach it.
void FailureTimes::Add(uint32_t now, size_t kept) {
  times_.push_back(now);
  if (times_.size() > kept) times_.erase(times_.begin(), times_.begin() + (times_.size() - kept));
}

// Unsigned subtraction makes a future time look long past, so InWindow tests at > now apart to
// still count it.
uint32_t FailureTimes::Recent(uint32_t now) const {
  uint32_t n = 0;
  for (uint32_t at : times_)
    if (InWindow(at, now)) ++n;
  return n;
}

// ---------------------------------------------------------------- LockTable

LockTable::LockTable(uint32_t limit, size_t countingCap, size_t lockCap)
    : limit_(limit), countingCap_(std::max<size_t>(countingCap, 1)), lockCap_(std::max<size_t>(lockCap, 1)) {}

void LockTable::EraseLock(std::unordered_map<std::string, uint32_t>::iterator at) {
  ends_.erase({at->second, &at->first});
  locks_.erase(at);
}

// Expired locks sit at the front of ends_; a lock ending exactly at now is already over.
void LockTable::EndLocksBefore(uint32_t now) {
  while (!ends_.empty() && ends_.begin()->first <= now) EraseLock(locks_.find(*ends_.begin()->second));
}

// Not const: every check first removes the locks that have ended.
bool LockTable::Locked(const std::string& key, uint32_t now) {
  EndLocksBefore(now);
  return locks_.count(key) != 0;
}

uint32_t LockTable::Recent(const std::string& key, uint32_t now) const {
  auto found = counting_.find(key);
  return found == counting_.end() ? 0 : found->second->failures.Recent(now);
}

uint32_t LockTable::LastFailure(const std::string& key) const {
  auto found = counting_.find(key);
  return found == counting_.end() ? 0 : found->second->failures.Last();
}

// A locked key counts nothing and returns false. With limit 5, the fifth failure inside the window
// returns true and the key is locked until now + kQVPLogonLockSeconds.
bool LockTable::Count(const std::string& key, uint32_t now) {
  if (Locked(key, now)) return false;
  auto found = counting_.find(key);
  if (found != counting_.end()) {
    order_.splice(order_.begin(), order_, found->second);
  } else {
    // At the cap, the key counted longest ago is forgotten.
    if (order_.size() >= countingCap_) {
      counting_.erase(order_.back().key);
      order_.pop_back();
    }
    order_.emplace_front();
    order_.front().key = key;
    found = counting_.emplace(key, order_.begin()).first;
  }
  Entry& e = *found->second;
  e.failures.Add(now, limit_);
  if (e.failures.Recent(now) < limit_) return false;
  // Locked: the failures that caused it are paid for once it ends, so the
  // count goes; the lock is kept apart from the counting keys.
  order_.erase(found->second);
  counting_.erase(found);
  // With the lock map full, the lock ending soonest makes room.
  if (locks_.size() >= lockCap_) EraseLock(locks_.find(*ends_.begin()->second));
  auto lock = locks_.emplace(key, now + kQVPLogonLockSeconds).first;
  ends_.insert({lock->second, &lock->first});
  return true;
}

void LockTable::DropQuiet(const std::string& key, uint32_t now) {
  auto found = counting_.find(key);
  // Only a key whose failures have all left the window is dropped, so a success never clears
  // recent failures.
  if (found == counting_.end() || found->second->failures.Recent(now) != 0) return;
  order_.erase(found->second);
  counting_.erase(found);
}

void LockTable::Clear() {
  ends_.clear();
  locks_.clear();
  counting_.clear();
  order_.clear();
}

// ---------------------------------------------------------------- AccountTable

const AccountTable::Account* AccountTable::Find(const std::string& key) const {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : &*found->second;
}

AccountTable::Account* AccountTable::Find(const std::string& key) {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : &*found->second;
}

uint32_t AccountTable::Recent(const std::string& key, uint32_t now) const {
  const Account* a = Find(key);
  return a ? a->failures.Recent(now) : 0;
}

bool AccountTable::Familiar(const std::string& key, uint32_t address, uint32_t now) const {
  const Account* a = Find(key);
  if (!a) return false;
  for (const auto& [from, at] : a->familiar)
    if (from == address) return now - at < kQVPLogonFamiliarSeconds || at > now;
  return false;
}

AccountTable::Account& AccountTable::Touch(const std::string& key) {
  auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    order_.splice(order_.begin(), order_, found->second);
    return order_.front();
  }
  // A cap of zero still keeps one account.
  if (order_.size() >= std::max<size_t>(cap_, 1)) {
    byKey_.erase(order_.back().key);
    order_.pop_back();
  }
  order_.emplace_front();
  order_.front().key = key;
  byKey_.emplace(key, order_.begin());
  return order_.front();
}

uint32_t AccountTable::CountFailure(const std::string& key, uint32_t now, size_t kept) {
  Account& a = Touch(key);
  a.failures.Add(now, kept);
  return a.failures.Recent(now);
}

void AccountTable::Passed(const std::string& key, uint32_t address, uint32_t now) {
  Account& a = Touch(key);
  auto& f = a.familiar;
  f.erase(std::remove_if(f.begin(), f.end(), [&](const auto& e) { return e.first == address; }), f.end());
  // Newest first, so resize drops the addresses that logged on longest ago.
  f.insert(f.begin(), {address, now});
  if (f.size() > kQVPLogonFamiliarAddresses) f.resize(kQVPLogonFamiliarAddresses);
}

void AccountTable::Clear() {
  byKey_.clear();
  order_.clear();
}

}  // namespace qvplogon
