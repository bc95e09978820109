// The brake on password guessing that every logon of the daemon and the FTP
// server goes through. Three rules:
// - a failed logon is answered only after a delay (setting [logon]
//   failure_delay_ms, built-in 1000), slept by the failing connection's own
//   thread with no lock held, so other connections are not slowed;
// - a connection has kQVPLogonFailuresPerConnection failed logons, then it is
//   closed;
// - an address with kQVPLogonLockFailures failed logons within
//   kQVPLogonWindowSeconds is locked for kQVPLogonLockSeconds: every logon from
//   it is refused as a wrong password without being checked. The local socket
//   has no address and is never locked.
// A failed logon is one whose credentials were refused (unknown account,
// wrong password, disabled, expired); a refusal that comes after the right
// password (session limits, IP and card rules) answers at once and counts
// nothing, so users that share an address are not locked out by a busy account.
// Times are TIME_TICK seconds (the clock that tests set).
//
// Threads: CQVLogonGuard is thread-safe; its table lock is held only to read and
// change the table. CQVLogonTurns belongs to one connection and is used by that
// connection's thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

inline constexpr uint32_t kQVPLogonFailuresPerConnection = 3;
inline constexpr uint32_t kQVPLogonLockFailures = 10;
inline constexpr uint32_t kQVPLogonWindowSeconds = 600;
inline constexpr uint32_t kQVPLogonLockSeconds = 600;
// Addresses the table follows at most; beyond it the one heard from longest ago goes.
inline constexpr size_t kQVPLogonGuardAddresses = 4096;
inline constexpr uint32_t kQVPLogonFailureDelayMs = 1000;

// The setting [logon] failure_delay_ms (built-in kQVPLogonFailureDelayMs, at most 60000).
uint32_t QVPLogonFailureDelayMs();

// True for 127.0.0.0/8 (address in network order).
bool QVPIsLoopback(uint32_t address);

// True when a logon's result code says its credentials were refused.
bool QVPLogonCredentialsRefused(uint32_t result);

// The log text of a lockout, with the address as "%d.%d.%d.%d".
std::string QVPLogonLockoutText(uint32_t address);

class CQVLogonGuard {
 public:
  explicit CQVLogonGuard(size_t maxAddresses = kQVPLogonGuardAddresses);
  CQVLogonGuard(const CQVLogonGuard&) = delete;
  CQVLogonGuard& operator=(const CQVLogonGuard&) = delete;

  // Before a logon from address (network order) is checked. False: refuse it as
  // a wrong password without a check, because the address is locked or its
  // checks under way could still reach the lock. True admits one check, which
  // must be settled.
  bool Admit(uint32_t address, uint32_t now);
  // The admitted check's end. True when this failure locked the address (the
  // one time a lockout is logged).
  bool Settle(uint32_t address, bool failed, uint32_t now);

  // Addresses in the table (tests).
  size_t Tracked() const;
  // Drops every address, so that a test starts from a clean table.
  void Forget();

 private:
  struct Entry {
    uint32_t address = 0;
    uint32_t failures[kQVPLogonLockFailures] = {};  // times, a ring
    uint32_t failureCount = 0;                     // valid entries of the ring
    uint32_t nextFailure = 0;
    uint32_t pending = 0;  // admitted checks not settled yet
    uint32_t lockedUntil = 0;
  };
  using Order = std::list<Entry>;  // most recently heard from first

  Entry& TouchLocked(uint32_t address);
  static uint32_t RecentFailures(const Entry& e, uint32_t now);
  static void ExpireLock(Entry& e, uint32_t now);
  void DropIfQuietLocked(Order::iterator it, uint32_t now);

  const size_t maxAddresses_;
  mutable std::mutex lock_;
  Order order_;
  std::unordered_map<uint32_t, Order::iterator> byAddress_;
};

// The guard of this process: the daemon and its FTP domains share it.
CQVLogonGuard& QVPLogonGuard();

// One connection's logons: its peer, its count of failed logons, the check in
// between. Begin and End pair up around every logon.
class CQVLogonTurns {
 public:
  explicit CQVLogonTurns(CQVLogonGuard& guard = QVPLogonGuard()) : guard_(guard) {}
  // A new connection. local: the local socket (no address, never locked).
  void Reset(uint32_t address, bool local);

  // False: refuse this logon as a wrong password without checking it.
  bool Begin();
  struct Outcome {
    bool lockedNow = false;  // this failure locked the address: log it
    bool close = false;      // the connection has had its last failed logon
  };
  // The logon's end; failed as QVPLogonCredentialsRefused says. A failure
  // sleeps the failure delay before it returns.
  Outcome End(bool failed);
  // Whether the last logon was checked (refusals without a check are not logged one by one).
  bool Checked() const { return checked_; }
  // The connection may not try again.
  bool Exhausted() const { return failures_ >= kQVPLogonFailuresPerConnection; }
  uint32_t Address() const { return address_; }

 private:
  CQVLogonGuard& guard_;
  uint32_t address_ = 0;
  bool local_ = true;
  bool admitted_ = false;
  bool checked_ = false;
  uint32_t failures_ = 0;
};
