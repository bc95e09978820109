// The logon guard: stories of failed and good logons from addresses to names
// over a clock that the test moves, checks under way on threads of their own,
// the brake that gives a braked account one line whatever the addresses,
// familiar addresses, card and address rule refusals, the per-connection count, the local socket, the bounds of
// the tables (locks outlast floods) and the failure delay.
#include "qvplus/logon_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvplus/result_codes.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace {

uint32_t Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint32_t v;
  const uint8_t bytes[4] = {a, b, c, d};
  std::memcpy(&v, bytes, 4);
  return v;
}

const uint32_t kA = Addr(192, 0, 2, 10);
const uint32_t kB = Addr(192, 0, 2, 11);
const uint32_t kT0 = 1800000000;
const char* const kStore = kQVPLogonStoreSystem;

bool Checked(QVPLogonTurn turn) { return turn == QVPLogonTurn::kChecked; }

// One step of a story: at t seconds after kT0, a logon from an address to a
// name that fails (wrong password, or no such name), succeeds, or is only
// offered (expected refused unchecked).
struct Step {
  uint32_t at;
  uint32_t address;
  const char* name;
  enum { kFail, kUnknown, kGood, kOffer } what;
  bool admitted;      // Admit's answer
  QVPLogonLock lock;  // Settle's answer
};

constexpr QVPLogonLock kNoLock = QVPLogonLock::kNone;
constexpr QVPLogonLock kNameLock = QVPLogonLock::kAccount;
constexpr QVPLogonLock kAddressLock = QVPLogonLock::kAddress;

struct Story {
  const char* what;
  std::vector<Step> steps;
};

// n failed logons of one kind from an address to a name at one time, each
// admitted, the last one starting lock.
std::vector<Step> Failures(uint32_t n, uint32_t at, uint32_t address, const char* name, QVPLogonLock lock,
                           decltype(Step::kFail) what = Step::kFail) {
  std::vector<Step> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back({at, address, name, what, true, i + 1 == n ? lock : kNoLock});
  return out;
}

// n logons naming no account, each under a name of its own (a null name: the story makes one up).
std::vector<Step> Unknown(uint32_t n, uint32_t at, uint32_t address, QVPLogonLock lock) {
  std::vector<Step> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back({at, address, nullptr, Step::kUnknown, true, i + 1 == n ? lock : kNoLock});
  return out;
}

std::vector<Step> Good(uint32_t at, uint32_t address, const char* name) {
  return {{at, address, name, Step::kGood, true, kNoLock}};
}

std::vector<Step> Refused(uint32_t at, uint32_t address, const char* name) {
  return {{at, address, name, Step::kOffer, false, kNoLock}};
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A stale password retried once a minute for an hour.
std::vector<Step> StaleRetries(uint32_t address, const char* name) {
  std::vector<Step> out;
  for (uint32_t minute = 0; minute < 60; ++minute) {
    const uint32_t at = minute * 60;
    // Locked by the tenth try for ten minutes; the try at the lock's end starts ten more.
    const uint32_t phase = minute % 19;
    if (phase < 10)
      out.push_back({at, address, name, Step::kFail, true, phase == 9 ? kNameLock : kNoLock});
    else
      out.push_back({at, address, name, Step::kOffer, false, kNoLock});
  }
  return out;
}

TEST(LogonGuard, Stories) {
  const Story stories[] = {
      {"nine failures leave the name open", Failures(9, 0, kA, "alice", kNoLock) + Good(5, kA, "alice")},
      {"the tenth failure locks the name, and then even its right password is refused unchecked",
       Failures(10, 0, kA, "alice", kNameLock) + Refused(1, kA, "alice") + Refused(2, kA, "ALICE")},
      {"a locked name locks no other name of the address, nor that name elsewhere",
       Failures(10, 0, kA, "alice", kNameLock) + Good(1, kA, "bob") + Good(1, kB, "alice") +
           Failures(9, 2, kA, "bob", kNoLock) + Good(3, kA, "carol")},
      {"one account's stale password, retried every minute, never shuts out the others of its address",
       StaleRetries(kA, "sync") + Good(3599, kA, "alice") + Good(3599, kA, "bob")},
      {"the lock lasts ten minutes from the tenth failure",
       Failures(10, 100, kA, "alice", kNameLock) + Refused(100 + 599, kA, "alice") + Good(100 + 600, kA, "alice")},
      {"after the lock the name starts afresh",
       Failures(10, 0, kA, "alice", kNameLock) + Failures(9, 700, kA, "alice", kNoLock) +
           Failures(1, 701, kA, "alice", kNameLock)},
      {"failures older than ten minutes drop out of the window",
       Failures(9, 0, kA, "alice", kNoLock) + Failures(1, 600, kA, "alice", kNoLock) +
           Failures(8, 650, kA, "alice", kNoLock) + Failures(1, 900, kA, "alice", kNameLock)},
      {"ten failures a second short of ten minutes lock",
       Failures(9, 0, kA, "alice", kNoLock) + Failures(1, 599, kA, "alice", kNameLock)},
      {"good logons between the failures buy no guesses",
       Failures(5, 0, kA, "alice", kNoLock) + Good(1, kA, "alice") + Failures(5, 2, kA, "alice", kNameLock)},
      {"refusals during the lock do not lengthen it",
       Failures(10, 0, kA, "alice", kNameLock) + Refused(300, kA, "alice") + Refused(599, kA, "alice") +
           Good(600, kA, "alice")},
      {"a name that no account has counts against the address alone, far later",
       Failures(10, 0, kA, "ghost", kNoLock, Step::kUnknown) + Good(1, kA, "ghost") + Unknown(89, 2, kA, kNoLock) +
           Good(3, kA, "alice")},
      {"guessing a hundred names locks the address for every name, right passwords included",
       Unknown(100, 0, kA, kAddressLock) + Refused(1, kA, "alice") + Refused(599, kA, "ghost") +
           Good(1, kB, "alice") + Good(600, kA, "alice")},
      {"name failures and unknown names are counted apart",
       Failures(9, 0, kA, "alice", kNoLock) + Unknown(99, 1, kA, kNoLock) + Good(2, kA, "alice") +
           Failures(1, 3, kA, "alice", kNameLock) + Good(4, kA, "bob")},
  };
  for (const Story& story : stories) {
    CQVLogonGuard guard;
    int i = 0;
    for (const Step& s : story.steps) {
      SCOPED_TRACE(std::string(story.what) + ", step " + std::to_string(i++));
      const std::string name = s.name ? s.name : "ghost-" + std::to_string(i);
      ASSERT_EQ(Checked(guard.Admit(s.address, kStore, name.c_str(), kT0 + s.at, 0)), s.admitted);
      if (s.what == Step::kOffer || !s.admitted) continue;
      const QVPLogonFailure failure = s.what == Step::kFail      ? QVPLogonFailure::kCredentials
                                      : s.what == Step::kUnknown ? QVPLogonFailure::kUnknownName
                                                                 : QVPLogonFailure::kNone;
      EXPECT_EQ(guard.Settle(s.address, kStore, name.c_str(), failure, kT0 + s.at), s.lock);
    }
  }
}

// Checks whose Admit runs on threads of their own, started while checks of
// the same name are under way; their answers once they return.
class WaitingChecks {
 public:
  WaitingChecks(CQVLogonGuard& guard, const char* name, size_t n) : guard_(guard), admitted_(n) {
    for (size_t i = 0; i < n; ++i)
      threads_.emplace_back([this, name, i] {
        admitted_[i] = Checked(guard_.Admit(kA, kStore, name, kT0, 60000));
        ++done_;
        if (admitted_[i]) guard_.Settle(kA, kStore, name, QVPLogonFailure::kNone, kT0);
      });
  }
  ~WaitingChecks() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  // True once every check waits for its turn; false when one returned first.
  bool AllWaiting() {
    while (done_ == 0 && guard_.Waiting() < threads_.size()) std::this_thread::yield();
    return done_ == 0;
  }
  size_t Admitted() {
    for (std::thread& t : threads_) t.join();
    size_t n = 0;
    for (bool a : admitted_) n += a ? 1 : 0;
    return n;
  }

 private:
  CQVLogonGuard& guard_;
  std::vector<char> admitted_;
  std::atomic<size_t> done_{0};
  std::vector<std::thread> threads_;
};

// Checks under way are no failures: checks that come while ten of the same
// name are under way wait for their turn instead of being refused (32 at
// once, as the table threads of a database transfer log on), and get it when
// the ten turn out right; when the ten all turn out wrong, the name locks and
// the waiting checks are refused, so parallel connections get no more
// guesses than one after another.
TEST(LogonGuard, ChecksUnderWayMakeOthersWaitNotFail) {
  const struct {
    const char* what;
    QVPLogonFailure underWayEnd;
    size_t admitted;
  } cases[] = {
      {"the ten were right", QVPLogonFailure::kNone, 32},
      {"the ten were wrong", QVPLogonFailure::kCredentials, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQVLogonGuard guard;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "tables", kT0, 0))) << i;
    ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "bob", kT0, 0))) << "another name of the address does not wait";
    guard.Settle(kA, kStore, "bob", QVPLogonFailure::kNone, kT0);
    WaitingChecks later(guard, "tables", 32);
    EXPECT_TRUE(later.AllWaiting());
    for (int i = 0; i < 10; ++i) guard.Settle(kA, kStore, "tables", c.underWayEnd, kT0);
    EXPECT_EQ(later.Admitted(), c.admitted);
  }
  // A turn that does not come within the wait is refused unchecked and
  // counted as nothing: with nine failures and one check under way, ten
  // waits run out, and once the check turns out right the address is
  // checked again, not locked.
  CQVLogonGuard guard;
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "tables", kT0, 0)));
  for (int i = 0; i < 9; ++i) guard.Settle(kA, kStore, "tables", QVPLogonFailure::kCredentials, kT0);
  ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "tables", kT0, 0)));
  for (int i = 0; i < 10; ++i) {
    QVPLogonLock started = QVPLogonLock::kAccount;
    EXPECT_EQ(guard.Admit(kA, kStore, "tables", kT0, 20, &started), QVPLogonTurn::kWaitedOut) << i;
    EXPECT_EQ(started, QVPLogonLock::kNone) << i;
  }
  EXPECT_EQ(guard.Waiting(), 0u);
  guard.Settle(kA, kStore, "tables", QVPLogonFailure::kNone, kT0);
  EXPECT_EQ(guard.Admit(kA, kStore, "tables", kT0, 0), QVPLogonTurn::kChecked) << "waits that ran out count nothing";
}

constexpr QVPLogonTurn kIn = QVPLogonTurn::kChecked;
constexpr QVPLogonTurn kOut = QVPLogonTurn::kWaitedOut;

// A logon from address to name of store at kT0 + at that is checked and ends in failure; the lock it started.
QVPLogonLock Fail(CQVLogonGuard& guard, uint32_t address, const char* name, uint32_t at, const char* store = kStore,
                  QVPLogonFailure failure = QVPLogonFailure::kCredentials) {
  EXPECT_TRUE(Checked(guard.Admit(address, store, name, kT0 + at, 0)));
  return guard.Settle(address, store, name, failure, kT0 + at);
}

// A logon that is checked and gets in: its address is familiar to the account from then on.
void LogOn(CQVLogonGuard& guard, uint32_t address, const char* name, uint32_t at, const char* store = kStore) {
  EXPECT_TRUE(Checked(guard.Admit(address, store, name, kT0 + at, 0)));
  guard.Settle(address, store, name, QVPLogonFailure::kNone, kT0 + at);
}

// Whether a logon at kT0 + at would be checked without waiting; one that is settles as a good logon.
QVPLogonTurn TryNow(CQVLogonGuard& guard, uint32_t address, const char* name, uint32_t at,
                    const char* store = kStore) {
  const QVPLogonTurn turn = guard.Admit(address, store, name, kT0 + at, 0);
  if (Checked(turn)) guard.Settle(address, store, name, QVPLogonFailure::kNone, kT0 + at);
  return turn;
}

// Failures of alice from 10.0.0.first ... 10.0.0.last at kT0 + at.
void FailFromMany(CQVLogonGuard& guard, uint8_t first, uint8_t last, uint32_t at = 0) {
  for (unsigned d = first; d <= last; ++d) Fail(guard, Addr(10, 0, 0, static_cast<uint8_t>(d)), "alice", at);
}

// Failures of one account from any number of addresses together: twenty run
// free, then every address not familiar to it, with or without a failure of
// its own, stands in one line: one check per spacing (1, 2, 4, 8, 8 ...
// seconds) for the whole account; a familiar address is checked at once;
// other accounts, and the same name in another store, are not braked;
// failures out of the window free the account again.
TEST(LogonGuard, ABrakedAccountHasOneLineWhateverTheAddresses) {
  struct Try {
    uint32_t at;
    uint32_t from;
    const char* store;
    const char* name;
    enum { kFail, kGood, kOffer } what;
    QVPLogonTurn turn;
    QVPLogonLock lock;
  };
  const char* const files = kQVPLogonStoreFiles;
  std::vector<Try> tries;
  for (uint8_t d = 1; d <= 20; ++d)
    tries.push_back({0, Addr(10, 0, 0, d), kStore, "alice", Try::kFail, kIn, d == 20 ? QVPLogonLock::kSlowed : kNoLock});
  const std::vector<Try> after = {
      {0, Addr(10, 0, 0, 40), kStore, "alice", Try::kFail, kIn, kNoLock},    // the line's first turn; 21: 2 s
      {0, Addr(10, 0, 1, 1), kStore, "alice", Try::kOffer, kOut, kNoLock},   // a fresh address waits too
      {0, Addr(10, 9, 9, 9), kStore, "alice", Try::kOffer, kOut, kNoLock},   // from any prefix
      {0, Addr(10, 0, 0, 1), kStore, "bob", Try::kFail, kIn, kNoLock},       // other accounts are not braked
      {0, Addr(10, 0, 0, 2), files, "alice", Try::kFail, kIn, kNoLock},      // nor the same name in another store
      {1, Addr(10, 0, 2, 1), kStore, "ALICE", Try::kOffer, kOut, kNoLock},   // the next turn is at 2
      {2, Addr(10, 0, 2, 1), kStore, "ALICE", Try::kFail, kIn, kNoLock},     // 22: 4 s
      {2, Addr(10, 0, 0, 1), kStore, "alice", Try::kOffer, kOut, kNoLock},
      {5, Addr(10, 0, 0, 3), kStore, "alice", Try::kOffer, kOut, kNoLock},
      {6, Addr(10, 0, 0, 3), kStore, "alice", Try::kGood, kIn, kNoLock},     // a turn
      {6, Addr(10, 0, 0, 3), kStore, "alice", Try::kFail, kIn, kNoLock},     // familiar now: never braked (23)
      {6, Addr(10, 0, 0, 3), kStore, "alice", Try::kFail, kIn, kNoLock},     // 24
      {13, Addr(10, 0, 3, 1), kStore, "alice", Try::kOffer, kOut, kNoLock},  // 24 failures: 8 s after 6
      {14, Addr(10, 0, 3, 1), kStore, "alice", Try::kFail, kIn, kNoLock},
      {21, Addr(10, 0, 4, 1), kStore, "alice", Try::kOffer, kOut, kNoLock},
      {22, Addr(10, 0, 4, 1), kStore, "alice", Try::kFail, kIn, kNoLock},
      {620, Addr(10, 0, 5, 1), kStore, "alice", Try::kFail, kIn, kNoLock},   // the first twenty have left the window
      {620, Addr(10, 0, 5, 2), kStore, "alice", Try::kFail, kIn, kNoLock},
  };
  tries.insert(tries.end(), after.begin(), after.end());
  CQVLogonGuard guard;
  int i = 0;
  for (const Try& t : tries) {
    SCOPED_TRACE("try " + std::to_string(i++));
    ASSERT_EQ(guard.Admit(t.from, t.store, t.name, kT0 + t.at, 0), t.turn);
    if (t.turn != kIn) continue;
    const QVPLogonFailure failure = t.what == Try::kFail ? QVPLogonFailure::kCredentials : QVPLogonFailure::kNone;
    EXPECT_EQ(guard.Settle(t.from, t.store, t.name, failure, kT0 + t.at), t.lock);
  }
}

// Attacks on one account over a clock the test moves a second a step, every
// attacker trying again each second until its turns are used: the checks
// made stay within the line's bound however many addresses attack, not one
// per guess: twenty free, three turns 2, 4 and 8 s apart, then one per 8 s;
// a right password checked at a turn adds no failure, so each address that
// got in may have kept the spacing short once. A user who logged on before
// from his address, and mistyped once since, is checked at every try.
TEST(LogonGuard, AnAttackFromManyAddressesGetsOneCheckPerSpacing) {
  const uint32_t user = Addr(127, 0, 0, 2);
  const struct {
    const char* what;
    uint32_t addresses;
    uint32_t wrong;  // guesses each
    bool right;      // then the right password
  } attacks[] = {
      {"40 addresses, 9 wrong guesses each and then the right one", 40, 9, true},
      {"400 fresh addresses, one wrong guess each", 400, 1, false},
  };
  const uint32_t seconds = 120;
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.what);
    CQVLogonGuard guard;
    LogOn(guard, user, "alice", 0);
    Fail(guard, user, "alice", 1);
    const uint32_t tries = attack.wrong + (attack.right ? 1 : 0);
    std::vector<uint32_t> tried(attack.addresses, 0);
    uint32_t checks = 0, rightIn = 0, userTries = 0;
    for (uint32_t at = 2; at < 2 + seconds; ++at) {
      for (uint32_t a = 0; a < attack.addresses; ++a) {
        if (tried[a] == tries) continue;
        const uint32_t from = Addr(127, 1, static_cast<uint8_t>(a / 200), static_cast<uint8_t>(1 + a % 200));
        if (!Checked(guard.Admit(from, kStore, "alice", kT0 + at, 0))) continue;
        ++checks;
        const bool right = tried[a]++ == attack.wrong;
        rightIn += right ? 1 : 0;
        guard.Settle(from, kStore, "alice", right ? QVPLogonFailure::kNone : QVPLogonFailure::kCredentials,
                     kT0 + at);
      }
      if (at % 10 == 0) {
        ++userTries;
        ASSERT_EQ(guard.Admit(user, kStore, "alice", kT0 + at, 0), kIn) << "the right user's try at " << at;
        guard.Settle(user, kStore, "alice", QVPLogonFailure::kNone, kT0 + at);
      }
    }
    std::printf("%s: %u checks in %u s, the right password in on %u addresses\n", attack.what, checks, seconds,
                rightIn);
    EXPECT_LE(checks, kQVPLogonNameFreeFailures + 3 + rightIn + seconds / kQVPLogonNameSpacingMaxSeconds + 1);
    EXPECT_GE(userTries, 10u);
  }
}

// The line serves the waiting prefixes in turn by their place after the one
// served last, not by arrival; a prefix has one waiting place (a second check
// from it is refused at once, counting nothing); a familiar address passes
// the line. Real seconds pass here: one per turn, at the least spacing.
TEST(LogonGuard, TheLineServesPrefixesInTurn) {
  CQVLogonGuard guard;
  const uint32_t familiar = Addr(10, 0, 0, 100);
  LogOn(guard, familiar, "alice", 0);
  FailFromMany(guard, 1, 20);
  const uint32_t held = Addr(10, 0, 5, 1);
  ASSERT_EQ(guard.Admit(held, kStore, "alice", kT0, 0), kIn) << "the line's first turn, held under way";
  const std::vector<uint32_t> arriving = {Addr(10, 0, 9, 1), Addr(10, 0, 2, 1), Addr(10, 0, 7, 1)};
  std::mutex orderLock;
  std::vector<uint32_t> order;
  std::atomic<size_t> returned{0};
  std::vector<std::thread> waiting;
  for (size_t i = 0; i < arriving.size(); ++i) {
    waiting.emplace_back([&, from = arriving[i]] {
      const bool in = Checked(guard.Admit(from, kStore, "alice", kT0, 60000));
      ++returned;
      if (!in) return;
      {
        std::lock_guard<std::mutex> hold(orderLock);
        order.push_back(from);
      }
      guard.Settle(from, kStore, "alice", QVPLogonFailure::kNone, kT0, false);  // refused after the check
    });
    while (guard.Waiting() + returned < i + 1) std::this_thread::yield();
  }
  EXPECT_EQ(returned.load(), 0u) << "each waits while the line's check is under way";
  EXPECT_EQ(guard.Admit(Addr(10, 0, 9, 2), kStore, "alice", kT0, 60000), kOut) << "one waiting place per prefix";
  EXPECT_EQ(TryNow(guard, familiar, "alice", 0), kIn) << "a familiar address passes the line";
  guard.Settle(held, kStore, "alice", QVPLogonFailure::kNone, kT0, false);
  for (std::thread& t : waiting) t.join();
  EXPECT_EQ(order, (std::vector<uint32_t>{Addr(10, 0, 7, 1), Addr(10, 0, 9, 1), Addr(10, 0, 2, 1)}));
  EXPECT_EQ(guard.Waiting(), 0u);
}

// One check waiting on a thread of its own, for as long as a minute: far
// longer than the bound a test gives it to be admitted once its turn has come.
class OneWaitingCheck {
 public:
  static constexpr uint32_t kWaitMs = 60000;
  OneWaitingCheck(CQVLogonGuard& guard, uint32_t from, const char* name, uint32_t at,
                  const std::atomic<bool>* cancelled = nullptr)
      : thread_([this, &guard, from, name, at, cancelled] {
          const QVPLogonTurn turn = guard.Admit(from, kStore, name, kT0 + at, kWaitMs, nullptr, cancelled);
          std::lock_guard<std::mutex> hold(lock_);
          turn_ = turn;
          returned_ = true;
          returnedWake_.notify_all();
        }) {}
  ~OneWaitingCheck() { thread_.join(); }
  // True once the guard holds `waiting` waiting checks, this one among them;
  // false when this one returned without waiting.
  bool Waits(const CQVLogonGuard& guard, size_t waiting) {
    while (!Returned() && guard.Waiting() < waiting) std::this_thread::yield();
    return !Returned();
  }
  // Its turn, once it returned within half its wait (a bound a busy machine
  // still keeps when the check goes at once); nothing when it did not.
  std::optional<QVPLogonTurn> TurnWithinHalfItsWait() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!returnedWake_.wait_for(hold, std::chrono::milliseconds(kWaitMs / 2), [this] { return returned_; }))
      return std::nullopt;
    return turn_;
  }

 private:
  bool Returned() {
    std::lock_guard<std::mutex> hold(lock_);
    return returned_;
  }
  std::mutex lock_;
  std::condition_variable returnedWake_;
  bool returned_ = false;
  QVPLogonTurn turn_ = QVPLogonTurn::kWaitedOut;
  std::thread thread_;  // last: it starts once the rest is there
};

// A check that ends wakes every check it may have brought to its turn: a
// settled one those of its address (whatever their account) and those of its
// account (whatever their address), one that leaves a braked account's line
// the checks behind it. Each waiting check goes at once, not when its
// minute's wait runs out.
TEST(LogonGuard, ACheckThatEndsAdmitsTheChecksItHeldBackAtOnce) {
  const uint32_t x = Addr(10, 0, 1, 1);
  const uint32_t y = Addr(10, 0, 2, 1);
  const struct {
    const char* what;
    std::function<void(CQVLogonGuard&)> before;
    uint32_t aheadFrom;  // not 0: a check of alice from there waits ahead in the line, its turn far off
    uint32_t from;       // the check that waits, at kT0 + at
    const char* name;
    uint32_t at;
    std::function<void(CQVLogonGuard&, std::atomic<bool>& aheadCancelled)> end;
  } cases[] = {
      {"the address's places are full, ten of them alice's checks under way: bob from it waits for one to settle",
       [](CQVLogonGuard& g) {
         for (uint32_t i = 0; i < kQVPLogonUnknownNameFailures - kQVPLogonLockFailures; ++i)
           Fail(g, kA, ("ghost-" + std::to_string(i)).c_str(), 0, kStore, QVPLogonFailure::kUnknownName);
         for (uint32_t i = 0; i < kQVPLogonLockFailures; ++i)
           ASSERT_TRUE(Checked(g.Admit(kA, kStore, "alice", kT0, 0)));
       },
       0, kA, "bob", 0,
       [](CQVLogonGuard& g, std::atomic<bool>&) { g.Settle(kA, kStore, "alice", QVPLogonFailure::kNone, kT0); }},
      {"alice is braked and her line's check from x is under way: hers from y waits for it to settle",
       [&](CQVLogonGuard& g) {
         FailFromMany(g, 1, 20);
         ASSERT_TRUE(Checked(g.Admit(x, kStore, "alice", kT0, 0)));
       },
       0, y, "alice", 10,
       [&](CQVLogonGuard& g, std::atomic<bool>&) {
         g.Settle(x, kStore, "alice", QVPLogonFailure::kNone, kT0 + 10, false);
       }},
      {"alice's line: the check from y waits ahead of the one from 10.0.3.1, whose turn has come, and is cancelled",
       [&](CQVLogonGuard& g) {
         FailFromMany(g, 1, 20, 500);
         Fail(g, x, "alice", 500);  // the line's turn was at 500, the next comes at 502
       },
       y, Addr(10, 0, 3, 1), "alice", 1000,
       [](CQVLogonGuard& g, std::atomic<bool>& aheadCancelled) {
         aheadCancelled = true;
         g.WakeWaiting(&aheadCancelled);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQVLogonGuard guard;
    c.before(guard);
    std::atomic<bool> aheadCancelled{false};
    std::optional<OneWaitingCheck> ahead;
    if (c.aheadFrom != 0) {
      ahead.emplace(guard, c.aheadFrom, "alice", 0, &aheadCancelled);
      ASSERT_TRUE(ahead->Waits(guard, 1));
    }
    OneWaitingCheck waiting(guard, c.from, c.name, c.at);
    ASSERT_TRUE(waiting.Waits(guard, ahead ? 2 : 1)) << "it waits while the check before it is under way";
    c.end(guard, aheadCancelled);
    EXPECT_EQ(waiting.TurnWithinHalfItsWait(), std::optional(kIn)) << "admitted at once, not when its wait ran out";
    if (ahead) {
      EXPECT_EQ(ahead->TurnWithinHalfItsWait(), std::optional(QVPLogonTurn::kCancelled));
    }
  }
}

// A turn that did not come, or a wait cut short as the connection is stopped
// or closed to make room, counts nothing: ten of each from an address that
// failed once on a braked account, and it is checked at its turn, not locked.
// Waiting checks on threads end at once when cancelled, while a familiar
// address is checked meanwhile.
TEST(LogonGuard, AWaitThatRunsOutOrIsCancelledCountsNothing) {
  const uint32_t x = Addr(10, 0, 1, 1);
  CQVLogonGuard guard;
  FailFromMany(guard, 1, 20);
  Fail(guard, x, "alice", 0);  // the line's first turn
  const std::atomic<bool> stopped{true};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(guard.Admit(x, kStore, "alice", kT0 + 1, 0, nullptr, &stopped), QVPLogonTurn::kCancelled) << i;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(guard.Admit(x, kStore, "alice", kT0 + 1, 0), kOut) << i;
  EXPECT_EQ(TryNow(guard, x, "alice", 8), kIn) << "checked at its turn, not locked";

  // Twelve prefixes in the line of an account whose last turn lies ahead of
  // the clock they ask at: their turns would not come within the wait.
  CQVLogonGuard later;
  const uint32_t familiar = Addr(10, 0, 99, 1);
  LogOn(later, familiar, "alice", 0);
  FailFromMany(later, 1, 20, 500);
  Fail(later, x, "alice", 500);
  std::vector<std::atomic<bool>> cancel(12);
  std::vector<QVPLogonTurn> turns(12, kIn);
  std::atomic<size_t> returned{0};
  std::vector<std::thread> waiting;
  for (size_t i = 0; i < 12; ++i)
    waiting.emplace_back([&, i] {
      turns[i] = later.Admit(Addr(10, 0, static_cast<uint8_t>(10 + i), 1), kStore, "alice", kT0, 60000, nullptr,
                             &cancel[i]);
      ++returned;
    });
  while (later.Waiting() + returned < 12) std::this_thread::yield();
  EXPECT_EQ(TryNow(later, familiar, "alice", 0), kIn) << "a familiar address waits behind no one";
  for (auto& c : cancel) c = true;
  later.WakeWaiting();
  for (std::thread& t : waiting) t.join();
  EXPECT_EQ(turns, std::vector<QVPLogonTurn>(12, QVPLogonTurn::kCancelled));
  EXPECT_EQ(later.Waiting(), 0u);
}

// An address that logged on to the account lately is never braked, even
// after a failure of its own; a logon refused after its check without
// passing makes none familiar; familiarity lasts a week, for the sixteen
// addresses that logged on last; the address's own lock still holds.
TEST(LogonGuard, AFamiliarAddressIsNeverBraked) {
  const uint32_t f = Addr(10, 0, 1, 1);
  const uint32_t week = kQVPLogonFamiliarSeconds;
  const struct {
    const char* what;
    std::function<void(CQVLogonGuard&)> before;  // at 0 ... 10
    uint32_t at;                                 // the account is braked then, and f failed once just before
    QVPLogonTurn turn;
  } cases[] = {
      {"familiar", [&](CQVLogonGuard& g) { LogOn(g, f, "alice", 0); }, 10, kIn},
      {"familiar through a name's other case", [&](CQVLogonGuard& g) { LogOn(g, f, "Alice", 0); }, 10, kIn},
      {"a stranger", [](CQVLogonGuard&) {}, 10, kOut},
      {"familiar to another account only", [&](CQVLogonGuard& g) { LogOn(g, f, "bob", 0); }, 10, kOut},
      {"refused after the check, never passed",
       [&](CQVLogonGuard& g) {
         ASSERT_TRUE(Checked(g.Admit(f, kStore, "alice", kT0, 0)));
         g.Settle(f, kStore, "alice", QVPLogonFailure::kNone, kT0, false);
       },
       10, kOut},
      {"a week later", [&](CQVLogonGuard& g) { LogOn(g, f, "alice", 0); }, week + 10, kOut},
      {"pushed out by sixteen addresses that logged on since",
       [&](CQVLogonGuard& g) {
         LogOn(g, f, "alice", 0);
         for (uint8_t d = 1; d <= kQVPLogonFamiliarAddresses; ++d) LogOn(g, Addr(10, 0, 9, d), "alice", d);
       },
       30, kOut},
      {"one of the sixteen", [&](CQVLogonGuard& g) {
         for (uint8_t d = 1; d < kQVPLogonFamiliarAddresses; ++d) LogOn(g, Addr(10, 0, 9, d), "alice", d);
         LogOn(g, f, "alice", 20);
       },
       30, kIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQVLogonGuard guard;
    c.before(guard);
    FailFromMany(guard, 1, 20, c.at);
    Fail(guard, f, "alice", c.at);  // braked: the line's first turn
    EXPECT_EQ(TryNow(guard, f, "alice", c.at), c.turn);
  }
  CQVLogonGuard guard;
  LogOn(guard, f, "alice", 0);
  FailFromMany(guard, 1, 20, 1);
  for (uint32_t i = 0; i < kQVPLogonLockFailures; ++i)
    EXPECT_EQ(Fail(guard, f, "alice", 2), i + 1 == kQVPLogonLockFailures ? kNameLock : kNoLock) << i;
  EXPECT_EQ(guard.Admit(f, kStore, "alice", kT0 + 3, 0), QVPLogonTurn::kLocked) << "its own lock holds";
}

// A card rule's refusal answers whether a card is the right one: ten lock
// that address for that account, as ten wrong passwords do, mixed with them
// or not; they count nothing against the account over all addresses, and no
// other address or account is locked. An address rule's refusal judged an
// address that cannot change from try to try: twelve count nothing, and the
// right password is checked at once once the rule lets it through.
TEST(LogonGuard, CardRefusalsLockTheAddressForThatAccountAddressRefusalsNothing) {
  const QVPLogonFailure card = QVPLogonFailure::kCardRule;
  const QVPLogonFailure wrong = QVPLogonFailure::kCredentials;
  const struct {
    const char* what;
    std::vector<QVPLogonFailure> refusals;
  } cases[] = {
      {"ten card refusals", std::vector<QVPLogonFailure>(10, card)},
      {"card refusals and wrong passwords", {card, wrong, card, wrong, card, wrong, card, wrong, card, wrong}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQVLogonGuard guard;
    for (size_t i = 0; i < c.refusals.size(); ++i)
      EXPECT_EQ(Fail(guard, kA, "alice", 0, kStore, c.refusals[i]), i + 1 == c.refusals.size() ? kNameLock : kNoLock)
          << i;
    EXPECT_EQ(guard.Admit(kA, kStore, "alice", kT0 + 1, 0), QVPLogonTurn::kLocked);
    EXPECT_EQ(TryNow(guard, kA, "bob", 1), kIn) << "other accounts of the address go on";
    EXPECT_EQ(TryNow(guard, kB, "alice", 1), kIn) << "the account from other addresses goes on";
    EXPECT_EQ(guard.Admit(kA, kStore, "alice", kT0 + 600, 0), kIn) << "the lock ends";
  }
  {
    CQVLogonGuard guard;
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(Fail(guard, kA, "alice", i, kStore, QVPLogonFailure::kAddressRule), kNoLock) << i;
    EXPECT_EQ(TryNow(guard, kA, "alice", 12), kIn) << "the rule's window opened: checked at once";
  }
  // Forty card refusals from four addresses, forty address-rule refusals
  // and nineteen wrong passwords: the account is not braked, so an address
  // is checked at once.
  CQVLogonGuard guard;
  for (uint8_t d = 1; d <= 4; ++d)
    for (int i = 0; i < 10; ++i) {
      Fail(guard, Addr(10, 0, 5, d), "alice", 0, kStore, card);
      Fail(guard, Addr(10, 0, 6, d), "alice", 0, kStore, QVPLogonFailure::kAddressRule);
    }
  FailFromMany(guard, 1, 19);
  EXPECT_EQ(TryNow(guard, Addr(10, 0, 7, 1), "alice", 0), kIn);
  EXPECT_EQ(TryNow(guard, Addr(10, 0, 8, 1), "alice", 0), kIn);
}

// A hundred names that no account has lock their address out, but not out
// of an account that it logged on to lately: one guesser behind a shared
// address does not lock out the others there.
TEST(LogonGuard, UnknownNamesNeverLockAnAccountOutOfItsFamiliarAddress) {
  CQVLogonGuard guard;
  LogOn(guard, kA, "alice", 0);
  for (uint32_t i = 0; i < kQVPLogonUnknownNameFailures; ++i) {
    const std::string name = "ghost-" + std::to_string(i);
    EXPECT_EQ(Fail(guard, kA, name.c_str(), 1, kStore, QVPLogonFailure::kUnknownName),
              i + 1 == kQVPLogonUnknownNameFailures ? kAddressLock : kNoLock);
  }
  EXPECT_EQ(TryNow(guard, kA, "alice", 2), kIn) << "familiar to the address";
  EXPECT_EQ(TryNow(guard, kA, "ALICE", 2), kIn);
  EXPECT_EQ(guard.Admit(kA, kStore, "bob", kT0 + 2, 0), QVPLogonTurn::kLocked) << "unfamiliar";
  EXPECT_EQ(guard.Admit(kA, kStore, "ghost-x", kT0 + 2, 0), QVPLogonTurn::kLocked);
  EXPECT_EQ(TryNow(guard, kB, "bob", 2), kIn) << "other addresses go on";
}

// Stores are kept apart: ten failures of "backup" (wrong passwords or card
// refusals) in one store lock it there alone, and a braked account brakes
// no account of that name in another store.
TEST(LogonGuard, StoresAreKeptApart) {
  const std::string ftp = QVPFtpLogonStore(1);
  const char* const stores[] = {kQVPLogonStoreFiles, kQVPLogonStoreSystem, kQVPLogonStoreDatabase, ftp.c_str()};
  for (QVPLogonFailure failure : {QVPLogonFailure::kCredentials, QVPLogonFailure::kCardRule})
    for (const char* locked : stores) {
      SCOPED_TRACE(std::string(locked) + (failure == QVPLogonFailure::kCardRule ? ", card refusals" : ", passwords"));
      CQVLogonGuard guard;
      for (uint32_t i = 0; i < kQVPLogonLockFailures; ++i) Fail(guard, kA, "backup", 0, locked, failure);
      for (const char* store : stores)
        EXPECT_EQ(guard.Admit(kA, store, "backup", kT0, 0), store == locked ? QVPLogonTurn::kLocked : kIn) << store;
    }
  CQVLogonGuard guard;
  for (uint8_t d = 1; d <= 21; ++d) Fail(guard, Addr(10, 0, 0, d), "backup", 0, kQVPLogonStoreFiles);
  Fail(guard, Addr(10, 0, 0, 1), "backup", 0, kQVPLogonStoreSystem);
  EXPECT_EQ(TryNow(guard, Addr(10, 0, 0, 1), "backup", 0, kQVPLogonStoreFiles), kOut);
  EXPECT_EQ(TryNow(guard, Addr(10, 0, 0, 1), "backup", 0, kQVPLogonStoreSystem), kIn);
}

// Locks and counts that hold are never pushed out by floods of names no
// account has: an address locked after ten wrong guesses stays locked after
// 5,000 unknown names from fifty other addresses (each of which locks), and
// the account stays braked.
TEST(LogonGuard, LocksOutlastAFloodOfUnknownNames) {
  CQVLogonGuard guard;
  for (uint32_t i = 0; i < kQVPLogonLockFailures; ++i)
    EXPECT_EQ(Fail(guard, kA, "alice", 0), i + 1 == kQVPLogonLockFailures ? kNameLock : kNoLock);
  FailFromMany(guard, 1, 11);  // 21 failures, the last the line's first turn: the next at 2
  for (uint8_t d = 1; d <= 50; ++d)
    for (uint32_t i = 0; i < kQVPLogonUnknownNameFailures; ++i) {
      const std::string name = "ghost-" + std::to_string(d) + "-" + std::to_string(i);
      EXPECT_EQ(Fail(guard, Addr(10, 1, 0, d), name.c_str(), 1, kStore, QVPLogonFailure::kUnknownName),
                i + 1 == kQVPLogonUnknownNameFailures ? kAddressLock : kNoLock);
    }
  EXPECT_EQ(guard.Admit(kA, kStore, "alice", kT0 + 2, 0), QVPLogonTurn::kLocked) << "the address's lock holds";
  EXPECT_EQ(TryNow(guard, Addr(10, 0, 0, 1), "alice", 1), kOut) << "the account is still braked";
  EXPECT_EQ(guard.Admit(Addr(10, 1, 0, 1), kStore, "bob", kT0 + 2, 0), QVPLogonTurn::kLocked);
  EXPECT_EQ(TryNow(guard, kB, "alice", 2), kIn) << "the line's next turn";
}

// Memory stays bounded: 100,000 addresses each guessing a name and a
// password of one of 8,192 accounts, and every fourth a card, leave no more entries than the caps
// (20,000 with small caps), and a lock outlives any number of counting
// entries; beyond the cap on locks, the newest are kept.
TEST(LogonGuard, TheTablesAreBounded) {
  const QVPLogonGuardCaps defaults;
  const QVPLogonGuardCaps small{64, 8, 64, 8, 4};
  const struct {
    QVPLogonGuardCaps caps;
    uint32_t addresses;
  } runs[] = {{defaults, 100000}, {small, 20000}};
  for (const auto& [caps, addresses] : runs) {
    SCOPED_TRACE(caps.addresses);
    const size_t bound = caps.addresses + caps.addressLocks + caps.pairs + caps.pairLocks + caps.accounts;
    CQVLogonGuard guard(caps);
    for (uint32_t i = 0; i < kQVPLogonLockFailures; ++i) Fail(guard, kA, "alice", 0);
    for (uint32_t i = 0; i < addresses; ++i) {
      const uint32_t address = Addr(10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                    static_cast<uint8_t>(i));
      Fail(guard, address, "nobody", 1, kStore, QVPLogonFailure::kUnknownName);
      // Spread over accounts that no brake holds, so that every guess is counted.
      Fail(guard, address, ("user-" + std::to_string(i % 8192)).c_str(), 1);
      if (i % 4 == 0) Fail(guard, address, "carol", 1, kStore, QVPLogonFailure::kCardRule);
      if (i % 1000 == 0) {
        ASSERT_LE(guard.Tracked(), bound) << i;
      }
    }
    EXPECT_LE(guard.Tracked(), bound);
    EXPECT_EQ(guard.Admit(kA, kStore, "alice", kT0 + 2, 0), QVPLogonTurn::kLocked);
  }
  // Beyond the cap on locks (never within a lock's time at the built-in
  // delay), the lock that ends soonest goes first.
  CQVLogonGuard guard(small);
  auto account = [](size_t d) { return "user-" + std::to_string(d); };
  for (size_t d = 1; d <= small.pairLocks + 1; ++d)
    for (uint32_t i = 0; i < kQVPLogonLockFailures; ++i) Fail(guard, kA, account(d).c_str(), static_cast<uint32_t>(d));
  EXPECT_EQ(TryNow(guard, kA, account(1).c_str(), 20), kIn);
  for (size_t d = 2; d <= small.pairLocks + 1; ++d)
    EXPECT_EQ(guard.Admit(kA, kStore, account(d).c_str(), kT0 + 20, 0), QVPLogonTurn::kLocked) << d;
  // A good logon keeps the account's familiar address alone; counts that left the window go.
  CQVLogonGuard quiet(small);
  LogOn(quiet, kA, "alice", 0);
  EXPECT_EQ(quiet.Tracked(), 1u);
}

// On a braked account an address that is not familiar has one check at a
// time, however many connections it opens: one is checked, one waits in its
// prefix's place, the other eight are refused at once and count nothing;
// the waiting one gets the next turn; once one of them gets in, the address
// is familiar and its further checks need no turn.
TEST(LogonGuard, OneCheckAtATimeFromAnAddressOnABrakedAccount) {
  const uint32_t source = Addr(10, 0, 3, 1);
  CQVLogonGuard guard;
  FailFromMany(guard, 1, 20);
  std::atomic<int> admitted{0}, refused{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < 10; ++i)
    burst.emplace_back([&] {
      if (Checked(guard.Admit(source, kStore, "alice", kT0, 60000)))
        ++admitted;
      else
        ++refused;
    });
  auto within = [](const std::function<bool()>& done) {  // a generous bound, never a measure of speed
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for any more that would slip through
  };
  within([&] { return admitted.load() + refused.load() + guard.Waiting() >= 10; });
  EXPECT_EQ(admitted.load(), 1);
  EXPECT_EQ(guard.Waiting(), 1u);
  EXPECT_EQ(refused.load(), 8);
  // Refused after its check (a full service): it passed nothing.
  guard.Settle(source, kStore, "alice", QVPLogonFailure::kNone, kT0, false);
  within([&] { return admitted.load() > 1; });
  EXPECT_EQ(admitted.load(), 2) << "the waiting one's turn";
  for (std::thread& t : burst) t.join();
  guard.Settle(source, kStore, "alice", QVPLogonFailure::kNone, kT0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TryNow(guard, source, "alice", 0), kIn) << "familiar: no turn";
}

TEST(LogonGuard, ResultCodesThatAreFailedLogons) {
  const struct {
    uint32_t code;
    QVPLogonFailure failure;
  } cases[] = {
      {QV_SUCCESS, QVPLogonFailure::kNone},
      {QV_ERR_ACCOUNTNOTEXIST, QVPLogonFailure::kUnknownName},
      {QV_ERR_PASSWORD, QVPLogonFailure::kCredentials},
      {QV_ERR_DISABLED, QVPLogonFailure::kCredentials},
      {QV_ERR_EXPIRED, QVPLogonFailure::kCredentials},
      {QV_ERR_DENIED, QVPLogonFailure::kCredentials},
      {QV_ERR_NETWORKCARD, QVPLogonFailure::kCardRule},  // judged before the password
      {QV_ERR_IPADDRESS, QVPLogonFailure::kAddressRule},
      {QV_ERR_OVERMAX, QVPLogonFailure::kNone},
      {QV_ERR_SRVNOTRUN, QVPLogonFailure::kNone},
      {QV_ERR_MALLOC, QVPLogonFailure::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(QVPLogonFailureOf(c.code), c.failure) << c.code;
  EXPECT_TRUE(QVPIsLoopback(Addr(127, 0, 0, 1)));
  EXPECT_TRUE(QVPIsLoopback(Addr(127, 9, 8, 7)));
  EXPECT_FALSE(QVPIsLoopback(Addr(128, 0, 0, 1)));
  EXPECT_FALSE(QVPIsLoopback(Addr(10, 0, 0, 127)));
  EXPECT_EQ(QVPLogonLockoutText(Addr(192, 0, 2, 10), QVPLogonLock::kAccount),
            "192.0.2.10: 10 failed logons to this account within 10 minutes; its logons to it are refused for 10 "
            "minutes");
  EXPECT_EQ(QVPLogonLockoutText(Addr(192, 0, 2, 10), QVPLogonLock::kAddress),
            "192.0.2.10: 100 logons with unknown names within 10 minutes; its logons are refused for 10 minutes");
}

// One connection over the process's clock: the third failure closes it, the
// failure delay is slept, and the local socket is never locked.
class LogonTurnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "config");
    std::ofstream(root_ / "config/settings.ini") << "[logon]\nfailure_delay_ms=150\n";
    setenv("QORSYS_HOME", root_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
    SetTestClock(20270301, 100000);
  }
  TempFolder root_;
};

TEST_F(LogonTurnsTest, ThirdFailureClosesAndEachFailureWaits) {
  EXPECT_EQ(QVPLogonFailureDelayMs(), 150u);
  CQVLogonGuard guard;
  CQVLogonTurns turns(guard);
  turns.Reset(kA, false);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_FALSE(turns.Exhausted());
    ASSERT_TRUE(turns.Begin(kStore, "alice"));
    const uint64_t before = qvplat::MonotonicMs();
    CQVLogonTurns::Outcome out = turns.End(QVPLogonFailure::kCredentials);
    EXPECT_GE(qvplat::MonotonicMs() - before, 150u) << "a failure is answered after the delay";
    EXPECT_EQ(out.close, i == 3) << i;
  }
  EXPECT_TRUE(turns.Exhausted());
  // Good logons neither wait nor count. The delay is a minute now, so that one that waited it
  // stands out on a loaded machine too.
  std::ofstream(root_ / "config/settings.ini") << "[logon]\nfailure_delay_ms=60000\n";
  qvplat::ReloadSettings();
  ASSERT_EQ(QVPLogonFailureDelayMs(), 60000u) << "a good logon must be told from one that waits the delay";
  turns.Reset(kB, false);
  ASSERT_TRUE(turns.Begin(kStore, "alice"));
  const uint64_t before = qvplat::MonotonicMs();
  EXPECT_FALSE(turns.End(QVPLogonFailure::kNone).close);
  EXPECT_LT(qvplat::MonotonicMs() - before, 30000u) << "a good logon waited the failure delay";
}

// Whoever stops a connection does not wait out its failure delay: the delay
// (a minute here) ends when the connection is cancelled.
TEST_F(LogonTurnsTest, CancelEndsTheFailureDelay) {
  std::ofstream(root_ / "config/settings.ini") << "[logon]\nfailure_delay_ms=60000\n";
  qvplat::ReloadSettings();
  ASSERT_EQ(QVPLogonFailureDelayMs(), 60000u) << "a good logon must be told from one that waits the delay";
  CQVLogonGuard guard;
  CQVLogonTurns turns(guard);
  turns.Reset(kA, false);
  ASSERT_TRUE(turns.Begin(kStore, "alice"));
  std::atomic<bool> ended{false};
  std::thread failing([&] {
    turns.End(QVPLogonFailure::kCredentials);
    ended = true;
  });
  qvplat::SleepMs(100);
  EXPECT_FALSE(ended) << "the delay is slept";
  turns.Cancel();
  const uint64_t before = qvplat::MonotonicMs();
  failing.join();
  EXPECT_LT(qvplat::MonotonicMs() - before, 30000u) << "the delay ended with the cancel, not after its minute";
}

TEST_F(LogonTurnsTest, LockFollowsTheSetClockAndSparesTheLocalSocket) {
  std::ofstream(root_ / "config/settings.ini") << "[logon]\nfailure_delay_ms=0\n";
  qvplat::ReloadSettings();
  CQVLogonGuard guard;
  bool locked = false;
  for (int connection = 0; connection < 4; ++connection) {
    CQVLogonTurns turns(guard);
    turns.Reset(kA, false);
    while (!turns.Exhausted() && turns.Begin(kStore, "alice")) {
      const std::string lockout = turns.End(QVPLogonFailure::kCredentials).lockout;
      if (!lockout.empty()) {
        EXPECT_FALSE(locked) << "a lockout is told once";
        EXPECT_EQ(lockout, QVPLogonLockoutText(kA, QVPLogonLock::kAccount));
        locked = true;
      }
    }
  }
  EXPECT_TRUE(locked);
  CQVLogonTurns later(guard);
  later.Reset(kA, false);
  EXPECT_FALSE(later.Begin(kStore, "alice"));
  EXPECT_TRUE(later.Begin(kStore, "bob"));
  later.End(QVPLogonFailure::kNone);
  CQVLogonTurns local(guard);
  local.Reset(0, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(local.Begin(kStore, "alice"));
    local.End(QVPLogonFailure::kCredentials);
  }
  EXPECT_TRUE(local.Exhausted()) << "the local socket's connections are still closed after three";
  SetTestClock(20270301, 101000);  // ten minutes on
  later.Reset(kA, false);
  EXPECT_TRUE(later.Begin(kStore, "alice"));
  later.End(QVPLogonFailure::kNone);
}

}  // namespace
