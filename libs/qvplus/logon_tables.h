// The logon guard's tables (the rules are in qvplus/logon_guard.h): failures
// counted per key within the window, with the keys that reached their limit
// kept apart as locks, and the accounts over all addresses. Not thread-safe:
// the guard holds its lock around every call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvplogon {

// Times of failures, oldest first; only those within the window count.
class FailureTimes {
 public:
  // Keeps at most kept times (the newest).
  void Add(uint32_t now, size_t kept);
  uint32_t Recent(uint32_t now) const;
  uint32_t Last() const { return times_.empty() ? 0 : times_.back(); }

 private:
  std::vector<uint32_t> times_;
};

// Failures per key until limit within the window lock the key for the lock
// time. Counting keys beyond countingCap drop the one counted longest ago;
// locks are kept apart and kept until they end (beyond lockCap, the one that
// ends soonest goes).
class LockTable {
 public:
  LockTable(uint32_t limit, size_t countingCap, size_t lockCap);
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

  // Whether key is locked at now; a lock that has ended is dropped, and its
  // key starts afresh.
  bool Locked(const std::string& key, uint32_t now);
  uint32_t Recent(const std::string& key, uint32_t now) const;
  // The key's last failure, 0 when it has none.
  uint32_t LastFailure(const std::string& key) const;
  // Counts a failure of key; true when it locked the key. A locked key counts nothing more.
  bool Count(const std::string& key, uint32_t now);
  // Drops key's count once no failure of it is within the window.
  void DropQuiet(const std::string& key, uint32_t now);
  size_t Counting() const { return counting_.size(); }
  size_t Locks() const { return locks_.size(); }
  void Clear();

 private:
  struct Entry {
    std::string key;
    FailureTimes failures;
  };
  using Order = std::list<Entry>;  // counted most recently first

  void EndLocksBefore(uint32_t now);
  void EraseLock(std::unordered_map<std::string, uint32_t>::iterator at);

  const uint32_t limit_;
  const size_t countingCap_;
  const size_t lockCap_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> counting_;
  std::unordered_map<std::string, uint32_t> locks_;            // key: the lock's end
  std::set<std::pair<uint32_t, const std::string*>> ends_;  // the locks by their end; keys owned by locks_
};

// Accounts that exist, over all addresses: their failures, and the addresses
// that logged on to them. Beyond cap the one heard from longest ago goes.
class AccountTable {
 public:
  struct Account {
    std::string key;
    FailureTimes failures;
    std::vector<std::pair<uint32_t, uint32_t>> familiar;  // address, its last passed logon; latest first
    // The line of a braked account: its last check admitted from an
    // unfamiliar address, and that address's prefix (turned: there was one).
    bool turned = false;
    uint32_t lastTurn = 0;
    uint32_t lastPrefix = 0;
  };

  explicit AccountTable(size_t cap) : cap_(cap) {}
  AccountTable(const AccountTable&) = delete;
  AccountTable& operator=(const AccountTable&) = delete;

  const Account* Find(const std::string& key) const;
  Account* Find(const std::string& key);
  // The account's failures within the window; whether address logged on to it lately.
  uint32_t Recent(const std::string& key, uint32_t now) const;
  bool Familiar(const std::string& key, uint32_t address, uint32_t now) const;
  // Counts a failure; returns the failures within the window.
  uint32_t CountFailure(const std::string& key, uint32_t now, size_t kept);
  void Passed(const std::string& key, uint32_t address, uint32_t now);
  size_t Size() const { return byKey_.size(); }
  void Clear();

 private:
  Account& Touch(const std::string& key);

  const size_t cap_;
  std::list<Account> order_;  // heard from most recently first
  std::unordered_map<std::string, std::list<Account>::iterator> byKey_;
};

}  // namespace qvplogon
