// The brake on password guessing that every logon of the daemon and the FTP
// server goes through. An account is known by its store and its name (folded
// to lower case): the system accounts, the file service, the database service
// and each FTP domain are stores of their own. L: failures counted within
// kQVPLogonWindowSeconds (TIME_TICK seconds, the clock tests set). F: the
// failures anyone can cause within a lock's 600 s: each holds its connection
// for the failure delay (1 s built in) and connections without a logon are
// capped (1,024 by the daemon, 1,024 by each FTP domain): F <= 1,228,800 for
// the daemon and one domain.
//
// | counted, per key          | costs whom what                  | table bound (caps)   | cheapest attack; right user |
// |---------------------------|----------------------------------|----------------------|-----------------------------|
// | every failure, per        | the connection: the failure      | nothing kept         | more connections, bounded by|
// |   connection (address     |   delay, slept by its own thread;|                      |   the pre-logon caps; shares|
// |   rules too)              |   closed after 3                 |                      |   nothing with the user     |
// | wrong password or card    | L = 10: that address's logons to | counts: .pairs, the  | a fresh address per 10; it  |
// |   refusal, per address +  |   that account refused unchecked |   oldest count goes; |   waits in the account's    |
// |   account (P)             |   for 600 s; its other accounts  |   locks apart:       |   line below. Flushing 9    |
// |                           |   go on                          |   .pairLocks > F/10  |   counts takes .pairs more  |
// | unknown name, per address | L = 100: the address's logons    | counts: .addresses;  | a fresh address per 100;    |
// |   only (A); no entry per  |   refused unchecked for 600 s,   |   locks apart:       |   only that address is      |
// |   such name               |   but not to an account that it  |   .addressLocks>F/100|   refused, and its familiar |
// |                           |   is familiar to                 |                      |   accounts go on            |
// | wrong password, per       | L + checks under way >= 20:      | .accounts; only      | many addresses or prefixes  |
// |   account over all        |   braked: every check from an    |   accounts that exist|   buy nothing: one check    |
// |   addresses (C); no rule  |   address not familiar to it     |   (an attacker adds  |   per spacing in all. A user|
// |   refusal, no unknown     |   stands in one line: one check  |   none); the one     |   on a new address waits his|
// |   name                    |   at a time, one per spacing (1 s|   heard from longest |   prefix's turn: at most one|
// |                           |   doubling past 20, at most 8 s),|   ago goes. The line:|   turn of each other waiting|
// |                           |   one waiting check per prefix   |   one waiting check  |   prefix; from the attack's |
// |                           |   (/24), prefixes served in turn |   per prefix, each a |   own prefix, behind it     |
// |                           |   by their place, not arrival    |   connection's thread|                             |
// | passed logon, per account | its address is familiar for      | kQVPLogonFamiliar-   | needs the password          |
// |   (C)                     |   kQVPLogonFamiliarSeconds: never|   Addresses per      |                             |
// |                           |   braked (its P lock holds)      |   account, latest    |                             |
// | a wait run out or         | nothing; refused unchecked       | kQVPLogonTurnWaitMs  | none: a prefix that tries   |
// |   cancelled               |                                  |   per wait           |   again keeps its place     |
// | address rule refusal      | nothing beyond the connection:   | nothing kept         | none: the address cannot    |
// |                           |   the address it judged cannot   |                      |   change per try            |
// |                           |   change from try to try         |                      |                             |
//
// The trade-off left: during an attack on his account a user on an address
// that never logged on to it waits for his prefix's turn in the account's
// line (a try that runs out counts nothing, and his prefix keeps its place),
// and one who shares his /24 with the attacker may find its one waiting place
// taken. Once he got in from an address, it is familiar and never waits.
//
// Checks under way are no failures, but they may not outrun the limits: while
// the failures counted plus the checks under way would reach a lock, a further
// check from that address waits for one under way to end. A lock is never
// dropped before it ends; only if locks outnumbered their cap (a failure delay
// set near 0, many FTP domains under attack at once) would the one that ends
// soonest go. The local socket has no address and is never locked. Session
// limits, judged after the password, answer at once and count nothing.
//
// Threads: CQVLogonGuard is thread-safe; its table lock is held only to read
// and change the tables, and a waiting check sleeps on a condition of that
// lock with a deadline. CQVLogonTurns belongs to one connection and is used by
// that connection's thread (Cancel from any thread).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

inline constexpr uint32_t kQVPLogonFailuresPerConnection = 3;
inline constexpr uint32_t kQVPLogonLockFailures = 10;
inline constexpr uint32_t kQVPLogonUnknownNameFailures = 100;
inline constexpr uint32_t kQVPLogonWindowSeconds = 600;
inline constexpr uint32_t kQVPLogonLockSeconds = 600;
inline constexpr uint32_t kQVPLogonNameFreeFailures = 20;
inline constexpr uint32_t kQVPLogonNameSpacingMaxSeconds = 8;
inline constexpr uint32_t kQVPLogonFamiliarSeconds = 7 * 24 * 3600;
inline constexpr uint32_t kQVPLogonFamiliarAddresses = 16;
inline constexpr uint32_t kQVPLogonFailureDelayMs = 1000;
// How long a check waits for its turn; one not admitted by then is refused
// unchecked and counted as nothing.
inline constexpr uint32_t kQVPLogonTurnWaitMs = 15000;
// The bits of an IPv4 address that make its prefix in a braked account's line.
inline constexpr uint32_t kQVPLogonLinePrefixBits = 24;
static_assert(kQVPLogonNameSpacingMaxSeconds * 1000 < kQVPLogonTurnWaitMs, "the brake alone never runs a wait out");

// The tables' caps (the rules above tell why no lock outgrows them).
struct QVPLogonGuardCaps {
  size_t addresses = 16384;     // addresses counting unknown names
  size_t addressLocks = 16384;  // addresses locked for every name
  size_t pairs = 65536;         // address + account pairs counting failures
  size_t pairLocks = 131072;    // address + account pairs locked
  size_t accounts = 16384;      // accounts that exist, over all addresses
};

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
  kCardRule,     // a card rule refused the logon before its password was looked at
  kAddressRule,  // an address rule did: it costs the connection only
};

// What a logon's result code says about its credentials.
QVPLogonFailure QVPLogonFailureOf(uint32_t result);

enum class QVPLogonLock {
  kNone,
  kAccount,  // the address may no longer try that account
  kAddress,  // the address guessed names: it may try none
  kSlowed,   // the account failed from all addresses together: unfamiliar addresses wait in its line
};

// The log text of a lockout, with the address as "%d.%d.%d.%d"; the account
// name goes to the log line's user column.
std::string QVPLogonLockoutText(uint32_t address, QVPLogonLock lock);

enum class QVPLogonTurn {
  kChecked,    // admitted: the check runs and must be settled
  kLocked,     // the account or the address is locked: refused unchecked
  kWaitedOut,  // the turn did not come within the wait: refused unchecked, counted nothing
  kCancelled,  // the connection is being stopped: refused unchecked, counted nothing
};

class CQVLogonGuard {
 public:
  explicit CQVLogonGuard(const QVPLogonGuardCaps& caps = QVPLogonGuardCaps());
  ~CQVLogonGuard();
  CQVLogonGuard(const CQVLogonGuard&) = delete;
  CQVLogonGuard& operator=(const CQVLogonGuard&) = delete;

  // Before a logon from address (network order) to the account name of
  // store is checked; waits at most waitMs for its turn, and no longer once
  // *cancelled (see WakeWaiting). kChecked admits one check, which must be
  // settled. A wait starts no lock: started, if given, is set to kNone.
  QVPLogonTurn Admit(uint32_t address, const char* store, const char* name, uint32_t now,
                     uint32_t waitMs = kQVPLogonTurnWaitMs, QVPLogonLock* started = nullptr,
                     const std::atomic<bool>* cancelled = nullptr);
  // The admitted check's end. passed: with kNone, whether the password was
  // right (a refusal after it, as a session limit, still passed it); only a
  // passed logon makes its address familiar to the account. The lock this
  // failure started (the one time a lockout is logged), else kNone.
  QVPLogonLock Settle(uint32_t address, const char* store, const char* name, QVPLogonFailure failure, uint32_t now,
                      bool passed = true);

  // Wakes the checks waiting with this cancel flag (every waiting check
  // without one), so that those whose flag was set end. Only the cancelled
  // wait wakes: a stop that cancels a thousand waits costs a thousand
  // wake-ups, not a million.
  void WakeWaiting(const std::atomic<bool>* cancelled = nullptr);

  // Entries in the tables (locks, counts, accounts; not the checks under
  // way), and checks waiting for their turn (tests).
  size_t Tracked() const;
  size_t Waiting() const;
  // Checks admitted since the guard was made (the harnesses report it, so
  // that a test bounds what an attack got checked).
  uint64_t Checks() const;
  // Drops every entry, so that a test starts from a clean table.
  void Forget();

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
  // A check waiting for its turn: woken by a settle of its address or its
  // account, by a waiter of its account leaving, or by its own cancel.
  // inLine: it waits in its account's line, with its address's prefix.
  struct Waiter {
    std::condition_variable wake;
    uint32_t address;
    const std::string* account;
    const std::atomic<bool>* cancelled;
    bool inLine = false;
    uint32_t prefix = 0;
  };
  // Whether me is the waiter of its account's line whose prefix comes next.
  bool NextInLine(const Waiter& me, uint32_t lastPrefix, bool served) const;
  mutable std::mutex lock_;
  std::list<Waiter*> waiters_;
  uint64_t checks_ = 0;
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
  // passed: as for CQVLogonGuard::Settle.
  Outcome End(QVPLogonFailure failure, bool passed = true);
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
  std::atomic<bool> cancelled_{false};
  std::mutex delayLock_;  // with delayWake_: the failure delay, cut short by Cancel
  std::condition_variable delayWake_;
  std::string store_;
  std::string name_;
};
