#include "qvplus/logon_guard.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "logon_tables.h"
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
      return QVPLogonFailure::kCardRule;
    case QV_ERR_IPADDRESS:
      return QVPLogonFailure::kAddressRule;
    default:
      return QVPLogonFailure::kNone;
  }
}

std::string QVPLogonLockoutText(uint32_t address, QVPLogonLock lock) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  char text[160];
  if (lock == QVPLogonLock::kSlowed)
    std::snprintf(text, sizeof text,
                  "%u failed logons to this account from all addresses within %u minutes; logons from "
                  "addresses new to it wait their turn, one at a time, further apart with each failure",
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
// folded to lower case as the stores find names without regard to case.
std::string AddressKey(uint32_t address) { return std::string(reinterpret_cast<const char*>(&address), 4); }

std::string AccountKey(const char* store, const char* name) {
  std::string key = store ? store : "";
  key += '/';
  size_t kept = 0;
  for (const char* p = name ? name : ""; *p && kept < 63; ++p, ++kept)
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return key;
}

std::string PairKey(uint32_t address, const std::string& account) { return AddressKey(address) + account; }

// An address's prefix in a braked account's line, in host order so that the
// line runs through the prefixes by their value.
uint32_t LinePrefix(uint32_t address) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  const uint32_t host = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
  return host >> (32 - kQVPLogonLinePrefixBits);
}

// A prefix's place in the line after the prefix last served: the one right
// after it comes first, the one just served last.
uint32_t PlaceAfter(uint32_t prefix, uint32_t lastPrefix, bool served) {
  return served ? prefix - lastPrefix - 1 : prefix;
}

// Failures of an account over all addresses that are kept (the spacing stops growing long before).
constexpr size_t kAccountFailuresKept = kQVPLogonNameFreeFailures + 16;

// The least time between two checks in a braked account's line, after
// failures from all addresses.
uint32_t Spacing(uint32_t failures) {
  const uint32_t over = failures > kQVPLogonNameFreeFailures ? failures - kQVPLogonNameFreeFailures : 0;
  return over >= 4 ? kQVPLogonNameSpacingMaxSeconds : std::min(1u << over, kQVPLogonNameSpacingMaxSeconds);
}

// Checks under way by key, each key gone with its last check: as many as
// connections checking at once.
class UnderWay {
 public:
  uint32_t Of(const std::string& key) const {
    auto found = counts_.find(key);
    return found == counts_.end() ? 0 : found->second;
  }
  void Add(const std::string& key) { ++counts_[key]; }
  void Remove(const std::string& key) {
    auto found = counts_.find(key);
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }
  void Clear() { counts_.clear(); }

 private:
  std::unordered_map<std::string, uint32_t> counts_;
};

}  // namespace

struct CQVLogonGuard::Tables {
  explicit Tables(const QVPLogonGuardCaps& caps)
      : addresses(kQVPLogonUnknownNameFailures, caps.addresses, caps.addressLocks),
        pairs(kQVPLogonLockFailures, caps.pairs, caps.pairLocks),
        accounts(caps.accounts) {}
  qvplogon::LockTable addresses;  // unknown names, per address
  qvplogon::LockTable pairs;      // credentials and rule refusals, per address and account
  qvplogon::AccountTable accounts;
  // Checks under way per address, per address and account, and per account:
  // three maps, as their keys are alike; and those of them admitted from a
  // braked account's line, per address and account and per account.
  UnderWay byAddress, byPair, byAccount, byLinePair, byLineAccount;
};

CQVLogonGuard::CQVLogonGuard(const QVPLogonGuardCaps& caps) : tables_(std::make_unique<Tables>(caps)) {}

CQVLogonGuard::~CQVLogonGuard() = default;

bool CQVLogonGuard::NextInLine(const Waiter& me, uint32_t lastPrefix, bool served) const {
  const uint32_t mine = PlaceAfter(me.prefix, lastPrefix, served);
  for (const Waiter* w : waiters_)
    if (w != &me && w->inLine && *w->account == *me.account && PlaceAfter(w->prefix, lastPrefix, served) < mine)
      return false;
  return true;
}

QVPLogonTurn CQVLogonGuard::Admit(uint32_t address, const char* store, const char* name, uint32_t now,
                                  uint32_t waitMs, QVPLogonLock* started, const std::atomic<bool>* cancelled) {
  if (started) *started = QVPLogonLock::kNone;
  const std::string account = AccountKey(store, name);
  const std::string addressKey = AddressKey(address);
  const std::string pairKey = PairKey(address, account);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(waitMs);
  Tables& t = *tables_;
  Waiter me{{}, address, &account, cancelled, false, LinePrefix(address)};
  std::unique_lock<std::mutex> hold(lock_);
  bool listed = false;
  std::list<Waiter*>::iterator mine;
  // A check that leaves its account's line may let the next prefix's come.
  auto leave = [&](QVPLogonTurn turn) {
    if (listed) waiters_.erase(mine);
    if (listed && me.inLine && turn != QVPLogonTurn::kChecked)
      for (Waiter* w : waiters_)
        if (*w->account == account) w->wake.notify_one();
    return turn;
  };
  for (;;) {
    // The clock moves on while a check waits for its turn.
    const auto steadyNow = std::chrono::steady_clock::now();
    const uint32_t at =
        now + static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(steadyNow - start).count());
    // Names that no account has lock their address out of every account but
    // those it logged on to: one guesser behind a shared address does not
    // lock out everyone there.
    const bool familiar = t.accounts.Familiar(account, address, at);
    if ((!familiar && t.addresses.Locked(addressKey, at)) || t.pairs.Locked(pairKey, at))
      return leave(QVPLogonTurn::kLocked);
    if (cancelled && cancelled->load()) return leave(QVPLogonTurn::kCancelled);
    auto wake = deadline;
    const uint32_t pairFailures = t.pairs.Recent(pairKey, at);
    // Checks under way could each still turn into a failure: only as many run
    // as the limits of the address leave room for.
    bool ready = pairFailures + t.byPair.Of(pairKey) < kQVPLogonLockFailures &&
                 (familiar ||
                  t.addresses.Recent(addressKey, at) + t.byAddress.Of(addressKey) < kQVPLogonUnknownNameFailures);
    const uint32_t accountFailures = t.accounts.Recent(account, at);
    const bool braked = accountFailures + t.byAccount.Of(account) >= kQVPLogonNameFreeFailures;
    me.inLine = ready && braked && !familiar;
    if (me.inLine) {
      // One line for the account whatever the addresses: one check at a
      // time, one per spacing, the waiting prefixes served in turn by their
      // place, so that neither arriving first nor holding many addresses of
      // one prefix moves a check ahead. A prefix has one waiting place: a
      // second check from it is refused at once and counts nothing.
      if (!listed)
        for (const Waiter* w : waiters_)
          if (w->inLine && w->prefix == me.prefix && *w->account == account) return QVPLogonTurn::kWaitedOut;
      const qvplogon::AccountTable::Account* line = t.accounts.Find(account);
      const bool served = line && line->turned;
      const uint32_t turnAt = served ? line->lastTurn + Spacing(accountFailures) : 0;
      if (t.byLineAccount.Of(account) != 0) {
        ready = false;
      } else if (turnAt > at) {
        ready = false;
        wake = std::min(wake, steadyNow + std::chrono::seconds(turnAt - at));
      } else if (!NextInLine(me, served ? line->lastPrefix : 0, served)) {
        ready = false;
      }
    }
    if (ready) {
      ++checks_;
      t.byAddress.Add(addressKey);
      t.byPair.Add(pairKey);
      t.byAccount.Add(account);
      if (me.inLine) {
        t.byLinePair.Add(pairKey);
        t.byLineAccount.Add(account);
        // Only an account that exists keeps its line's turns (one braked by
        // checks under way alone still has one check at a time).
        if (qvplogon::AccountTable::Account* line = t.accounts.Find(account)) {
          line->turned = true;
          line->lastTurn = at;
          line->lastPrefix = me.prefix;
        }
      }
      return leave(QVPLogonTurn::kChecked);
    }
    // A wait that runs out counts nothing: a turn that did not come is no
    // guess, and it must never cost the right user a failure.
    if (steadyNow >= deadline) return leave(QVPLogonTurn::kWaitedOut);
    if (!listed) {
      mine = waiters_.insert(waiters_.end(), &me);
      listed = true;
    }
    me.wake.wait_until(hold, wake);
  }
}

QVPLogonLock CQVLogonGuard::Settle(uint32_t address, const char* store, const char* name, QVPLogonFailure failure,
                                   uint32_t now, bool passed) {
  const std::string account = AccountKey(store, name);
  const std::string addressKey = AddressKey(address);
  const std::string pairKey = PairKey(address, account);
  Tables& t = *tables_;
  QVPLogonLock locked = QVPLogonLock::kNone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    t.byAddress.Remove(addressKey);
    t.byPair.Remove(pairKey);
    t.byAccount.Remove(account);
    if (t.byLinePair.Of(pairKey) != 0) {
      t.byLinePair.Remove(pairKey);
      t.byLineAccount.Remove(account);
    }
    switch (failure) {
      case QVPLogonFailure::kCredentials:
        // Only an account that exists is kept over all addresses.
        if (t.accounts.CountFailure(account, now, kAccountFailuresKept) == kQVPLogonNameFreeFailures)
          locked = QVPLogonLock::kSlowed;
        [[fallthrough]];
      case QVPLogonFailure::kCardRule:
        // A card rule's refusal tried no password, yet it answers whether a
        // card is the right one: the address pays for it on that account as
        // for a wrong password, the account's other addresses do not.
        if (t.pairs.Count(pairKey, now)) locked = QVPLogonLock::kAccount;
        break;
      case QVPLogonFailure::kAddressRule:
        // The address it judged cannot change from try to try: there is
        // nothing to search, and a script retrying before its rule's window
        // opens must find the account open then.
        break;
      case QVPLogonFailure::kUnknownName:
        if (t.addresses.Count(addressKey, now)) locked = QVPLogonLock::kAddress;
        break;
      case QVPLogonFailure::kNone:
        // A success does not wipe the failures: logons to a known account
        // must not buy guesses at it.
        if (passed) t.accounts.Passed(account, address, now);
        t.pairs.DropQuiet(pairKey, now);
        t.addresses.DropQuiet(addressKey, now);
        break;
    }
    // Only checks of this address or this account can have come nearer their turn.
    for (Waiter* w : waiters_)
      if (w->address == address || *w->account == account) w->wake.notify_one();
  }
  return locked;
}

void CQVLogonGuard::WakeWaiting(const std::atomic<bool>* cancelled) {
  std::lock_guard<std::mutex> hold(lock_);
  for (Waiter* w : waiters_)
    if (!cancelled || w->cancelled == cancelled) w->wake.notify_one();
}

size_t CQVLogonGuard::Tracked() const {
  std::lock_guard<std::mutex> hold(lock_);
  const Tables& t = *tables_;
  return t.addresses.Counting() + t.addresses.Locks() + t.pairs.Counting() + t.pairs.Locks() + t.accounts.Size();
}

size_t CQVLogonGuard::Waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return waiters_.size();
}

uint64_t CQVLogonGuard::Checks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return checks_;
}

void CQVLogonGuard::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  Tables& t = *tables_;
  t.addresses.Clear();
  t.pairs.Clear();
  t.accounts.Clear();
  t.byAddress.Clear();
  t.byPair.Clear();
  t.byAccount.Clear();
  t.byLinePair.Clear();
  t.byLineAccount.Clear();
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
  guard_.WakeWaiting(&cancelled_);
}

bool CQVLogonTurns::Begin(const char* store, const char* name) {
  store_ = store ? store : "";
  name_ = name ? name : "";
  admitted_ = local_ || guard_.Admit(address_, store_.c_str(), name_.c_str(), TIME_TICK.load(), kQVPLogonTurnWaitMs,
                                     nullptr, &cancelled_) == QVPLogonTurn::kChecked;
  checked_ = admitted_;
  return admitted_;
}

CQVLogonTurns::Outcome CQVLogonTurns::End(QVPLogonFailure failure, bool passed) {
  Outcome out;
  if (admitted_ && !local_) {
    const QVPLogonLock lock = guard_.Settle(address_, store_.c_str(), name_.c_str(), failure, TIME_TICK.load(), passed);
    if (lock != QVPLogonLock::kNone) out.lockout = QVPLogonLockoutText(address_, lock);
  }
  admitted_ = false;
  if (failure == QVPLogonFailure::kNone) return out;
  ++failures_;
  out.close = Exhausted();
  std::unique_lock<std::mutex> hold(delayLock_);
  delayWake_.wait_for(hold, std::chrono::milliseconds(QVPLogonFailureDelayMs()), [this] { return cancelled_.load(); });
  return out;
}
