// The brake on password guessing that every logon of the daemon and the FTP
// server goes through. An account is known by its store and its name: the
// system accounts, the file service, the database service and each FTP domain
// are stores of their own, so failures against one store never slow another
// store's account of the same name. The rules:
// - a failed logon is answered only after a delay (setting [logon]
//   failure_delay_ms, built-in 1000), slept by the failing connection's own
//   thread with no lock held, so other connections are not slowed;
// - a connection has kQVPLogonFailuresPerConnection failed logons, then it is
//   closed;
// - an address with kQVPLogonLockFailures failed logons to one account
//   within kQVPLogonWindowSeconds has that account locked for
//   kQVPLogonLockSeconds: every logon from the address to it is refused as a
//   wrong password without being checked. Other accounts from the same
//   address go on, so one client with a stale password does not lock out
//   every user behind its address (a relay, a gateway);
// - logons that name no account at all count against the address, with the
//   much higher limit kQVPLogonUnknownNameFailures: an address that guesses
//   names is locked for every name;
// - failed logons to one account from all addresses together: beyond
//   kQVPLogonNameFreeFailures within the window the account is braked, but
//   only for the addresses that failed on it within the window. Their checks
//   run one at a time in the order they came, each at least a spacing after
//   the account's last failure (1 s, doubling with each further failure up to
//   kQVPLogonNameSpacingMaxSeconds), so that many failing addresses guess no
//   faster than one. An address with no failure on the account is checked at
//   once (behind a check under way, if any, in the order they came): an
//   attacker cannot make the right user wait his turn. A check that must wait
//   waits at most kQVPLogonTurnWaitMs; one whose wait runs out is refused
//   unchecked and counted against its own address as a failure.
// The local socket has no address and is never locked.
// A failed logon is one whose credentials were refused (unknown account,
// wrong password, disabled, expired). A refusal by an address or card rule
// is judged before the password and answered with its own code whatever the
// password: it costs the connection one of its failures and the delay, but
// counts against no account, since no password was tried. Session limits,
// judged after the password, answer at once and count nothing.
// Checks under way are no failures, but they may not outrun the limits:
// while the failures already counted plus the checks under way would reach a
// limit, a further check of that account (or from that address) waits for
// one under way to end, so that parallel connections get no more guesses
// checked than one connection after another. Times are TIME_TICK seconds
// (the clock that tests set).
//
// Threads: CQVLogonGuard is thread-safe; its table lock is held only to read
// and change the table, and a waiting check sleeps on a condition of that
// lock. CQVLogonTurns belongs to one connection and is used by that
// connection's thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

inline constexpr uint32_t kQVPLogonFailuresPerConnection = 3;
inline constexpr uint32_t kQVPLogonLockFailures = 10;
inline constexpr uint32_t kQVPLogonUnknownNameFailures = 100;
inline constexpr uint32_t kQVPLogonWindowSeconds = 600;
inline constexpr uint32_t kQVPLogonLockSeconds = 600;
inline constexpr uint32_t kQVPLogonNameFreeFailures = 20;
inline constexpr uint32_t kQVPLogonNameSpacingMaxSeconds = 8;
// Addresses and address-name pairs the table follows at most; beyond it the
// one heard from longest ago goes.
inline constexpr size_t kQVPLogonGuardEntries = 4096;
inline constexpr uint32_t kQVPLogonFailureDelayMs = 1000;
// How long a check waits for its turn; one not admitted by then is refused
// unchecked and counted as a failure of its address.
inline constexpr uint32_t kQVPLogonTurnWaitMs = 15000;

// The stores whose accounts the guard keeps apart; an FTP domain's is
// QVPFtpLogonStore(its id).
inline constexpr const char* kQVPLogonStoreSystem = "system";
inline constexpr const char* kQVPLogonStoreFiles = "files";
inline constexpr const char* kQVPLogonStoreDatabase = "database";
std::string QVPFtpLogonStore(uint32_t domainId);

// The setting [logon] failure_delay_ms (built-in kQVPLogonFailureDelayMs, at most 60000).
uint32_t QVPLogonFailureDelayMs();

// True for 127.0.0.0/8 (address in network order).
bool QVPIsLoopback(uint32_t address);

enum class QVPLogonFailure {
  kNone,         // the credentials passed (or the refusal came after them)
  kCredentials,  // an account of that name exists; its password or state refused the logon
  kUnknownName,  // no account has that name
  kRule,         // an address or card rule refused the logon before its password was looked at
};

// What a logon's result code says about its credentials.
QVPLogonFailure QVPLogonFailureOf(uint32_t result);

enum class QVPLogonLock {
  kNone,
  kAccount,  // the address may no longer try that account
  kAddress,  // the address guessed names: it may try none
  kSlowed,   // the account failed from all addresses together: failing addresses wait their turn
};

// The log text of a lockout, with the address as "%d.%d.%d.%d"; the account
// name goes to the log line's user column.
std::string QVPLogonLockoutText(uint32_t address, QVPLogonLock lock);

enum class QVPLogonTurn {
  kChecked,    // admitted: the check runs and must be settled
  kLocked,     // the account or the address is locked: refused unchecked
  kWaitedOut,  // the turn did not come within the wait: refused unchecked, counted as a failure
  kCancelled,  // the connection is being stopped: refused unchecked, counted nothing
};

class CQVLogonGuard {
 public:
  explicit CQVLogonGuard(size_t maxEntries = kQVPLogonGuardEntries);
  CQVLogonGuard(const CQVLogonGuard&) = delete;
  CQVLogonGuard& operator=(const CQVLogonGuard&) = delete;

  // Before a logon from address (network order) to the account name of
  // store is checked; waits at most waitMs for its turn, and no longer once
  // *cancelled (see WakeWaiting). kChecked admits one check, which must be
  // settled. A wait that ran out and so locked the account for the address
  // tells it in started.
  QVPLogonTurn Admit(uint32_t address, const char* store, const char* name, uint32_t now,
                     uint32_t waitMs = kQVPLogonTurnWaitMs, QVPLogonLock* started = nullptr,
                     const std::atomic<bool>* cancelled = nullptr);
  // The admitted check's end. The lock this failure started (the one time a
  // lockout is logged), else kNone.
  QVPLogonLock Settle(uint32_t address, const char* store, const char* name, QVPLogonFailure failure, uint32_t now);

  // Wakes every waiting check, so that those whose cancel flag was set end.
  void WakeWaiting();

  // Entries in the table, and checks waiting for their turn (tests).
  size_t Tracked() const;
  size_t Waiting() const;
  // Drops every entry, so that a test starts from a clean table.
  void Forget();

 private:
  struct Entry {
    std::string key;
    std::deque<uint32_t> failures;  // times, oldest first, at most the entry's limit
    uint32_t pending = 0;           // admitted checks not settled yet
    uint32_t lockedUntil = 0;
    // An account's entry over all addresses: no check from a failing address
    // before this time; the checks waiting for their turn by arrival, those
    // of addresses without a failure on the account and those with.
    uint32_t nextCheck = 0;
    std::set<uint64_t> waitingClean;
    std::set<uint64_t> waitingFailed;
  };
  using Order = std::list<Entry>;  // most recently heard from first

  Entry& TouchLocked(const std::string& key);
  void DropIfQuietLocked(const std::string& key, uint32_t now);
  static uint32_t RecentFailures(const Entry& e, uint32_t now);
  static void ExpireLock(Entry& e, uint32_t now);
  // Counts a failure; true when it locked the entry.
  static bool RecordFailure(Entry& e, uint32_t limit, uint32_t now);
  // Counts a failure of an account from any address; true when it started the brake.
  static bool RecordNameFailure(Entry& e, uint32_t now);
  // Whether the check with this ticket may run at now: the account's failures
  // over all addresses and checks under way, and whether its address failed.
  static bool AccountTurn(const Entry& e, uint64_t ticket, bool failedBefore, uint32_t now);

  const size_t maxEntries_;
  mutable std::mutex lock_;
  std::condition_variable settled_;
  size_t waiting_ = 0;
  uint64_t tickets_ = 0;
  Order order_;
  std::unordered_map<std::string, Order::iterator> byKey_;
};

// The guard of this process: the daemon and its FTP domains share it. It is
// never destroyed: a connection thread left running at exit may still wait in it.
CQVLogonGuard& QVPLogonGuard();

// One connection's logons: its peer, its count of failed logons, the check in
// between. Begin and End pair up around every logon.
class CQVLogonTurns {
 public:
  explicit CQVLogonTurns(CQVLogonGuard& guard = QVPLogonGuard()) : guard_(guard) {}
  // A new connection. local: the local socket (no address, never locked).
  void Reset(uint32_t address, bool local);
  // The connection is being stopped: a logon waiting for its turn ends at
  // once, refused, and a failure delay being slept ends too, so that whoever
  // stops the connection does not wait out its delay. Any thread may call it
  // while the connection's object lives.
  void Cancel();

  // False: refuse this logon to the account name of store as a wrong
  // password without checking it.
  bool Begin(const char* store, const char* name);
  struct Outcome {
    std::string lockout;  // not empty: this failure started a lock; the text to log
    bool close = false;   // the connection has had its last failed logon
  };
  // The logon's end. A failure sleeps the failure delay before it returns.
  Outcome End(QVPLogonFailure failure);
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
  QVPLogonLock waitLock_ = QVPLogonLock::kNone;  // a lock that a wait which ran out started
  std::atomic<bool> cancelled_{false};
  std::mutex delayLock_;  // with delayWake_: the failure delay, cut short by Cancel
  std::condition_variable delayWake_;
  std::string store_;
  std::string name_;
};
