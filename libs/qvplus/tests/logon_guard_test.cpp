// The logon guard: stories of failed and good logons from addresses to names
// over a clock that the test moves, checks under way on threads of their own,
// the per-connection count, the local socket, the bound on the table and the
// failure delay.
#include "qvplus/logon_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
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
  // A turn that does not come within the wait is refused unchecked, and
  // counted against the address as a failure: with nine under way that turn
  // out wrong, it is the tenth and locks the account for the address.
  CQVLogonGuard guard;
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "tables", kT0, 0)));
  for (int i = 0; i < 9; ++i) guard.Settle(kA, kStore, "tables", QVPLogonFailure::kCredentials, kT0);
  ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "tables", kT0, 0)));
  QVPLogonLock started = QVPLogonLock::kNone;
  EXPECT_EQ(guard.Admit(kA, kStore, "tables", kT0, 20, &started), QVPLogonTurn::kWaitedOut);
  EXPECT_EQ(started, QVPLogonLock::kAccount);
  EXPECT_EQ(guard.Waiting(), 0u);
  guard.Settle(kA, kStore, "tables", QVPLogonFailure::kNone, kT0);
  EXPECT_EQ(guard.Admit(kA, kStore, "tables", kT0, 0), QVPLogonTurn::kLocked);
}

// Failures of one account from any number of addresses together: twenty run
// free, then the addresses that failed on it get their checks one at a time,
// 1, 2, 4, 8, 8 ... seconds after the account's last failure, while an
// address without a failure on it is checked at once; a good logon moves
// nothing; other accounts, and the same name in another store, are not
// braked; failures out of the window free the account again.
TEST(LogonGuard, FailingAddressesWaitTheirTurnOthersAreCheckedAtOnce) {
  struct Try {
    uint32_t at;
    uint8_t from;  // 10.0.0.from
    const char* store;
    const char* name;
    enum { kFail, kGood, kOffer } what;
    QVPLogonTurn turn;
    QVPLogonLock lock;
  };
  constexpr QVPLogonTurn kIn = QVPLogonTurn::kChecked;
  constexpr QVPLogonTurn kOut = QVPLogonTurn::kWaitedOut;
  const char* const files = kQVPLogonStoreFiles;
  std::vector<Try> tries;
  for (uint8_t d = 1; d <= 20; ++d)
    tries.push_back({0, d, kStore, "alice", Try::kFail, kIn, d == 20 ? QVPLogonLock::kSlowed : kNoLock});
  const std::vector<Try> after = {
      {0, 1, kStore, "alice", Try::kOffer, kOut, kNoLock},  // a failed address: no check before a second
      {0, 40, kStore, "alice", Try::kGood, kIn, kNoLock},   // a fresh address is checked at once
      {0, 1, kStore, "bob", Try::kFail, kIn, kNoLock},      // other accounts are not braked
      {0, 2, files, "alice", Try::kFail, kIn, kNoLock},     // nor the same name in another store
      {0, 21, kStore, "ALICE", Try::kFail, kIn, kNoLock},   // fresh, checked; the 21st failure: 2 s on
      {1, 21, kStore, "alice", Try::kOffer, kOut, kNoLock},
      {2, 3, kStore, "alice", Try::kFail, kIn, kNoLock},  // the 22nd: 4 s on
      {3, 41, kStore, "alice", Try::kGood, kIn, kNoLock},
      {5, 4, kStore, "alice", Try::kOffer, kOut, kNoLock},
      {6, 4, kStore, "alice", Try::kGood, kIn, kNoLock},  // a good logon moves nothing
      {6, 5, kStore, "alice", Try::kFail, kIn, kNoLock},  // the 23rd: 8 s on
      {13, 6, kStore, "alice", Try::kOffer, kOut, kNoLock},
      {13, 42, kStore, "alice", Try::kGood, kIn, kNoLock},
      {14, 6, kStore, "alice", Try::kFail, kIn, kNoLock},  // the 24th: 8 s on, the spacing's bound
      {20, 7, kStore, "alice", Try::kOffer, kOut, kNoLock},
      {14 + 600, 8, kStore, "alice", Try::kFail, kIn, kNoLock},  // the first twenty have left the window
      {14 + 600, 9, kStore, "alice", Try::kFail, kIn, kNoLock},
  };
  tries.insert(tries.end(), after.begin(), after.end());
  CQVLogonGuard guard;
  int i = 0;
  for (const Try& t : tries) {
    SCOPED_TRACE("try " + std::to_string(i++));
    const uint32_t address = Addr(10, 0, 0, t.from);
    ASSERT_EQ(guard.Admit(address, t.store, t.name, kT0 + t.at, 0), t.turn);
    if (t.turn != kIn) continue;
    const QVPLogonFailure failure = t.what == Try::kFail ? QVPLogonFailure::kCredentials : QVPLogonFailure::kNone;
    EXPECT_EQ(guard.Settle(address, t.store, t.name, failure, kT0 + t.at), t.lock);
  }
}

// n failed logons to alice from 10.0.0.1 ... 10.0.0.n.
void FailFromMany(CQVLogonGuard& guard, uint8_t n) {
  for (uint8_t d = 1; d <= n; ++d) {
    ASSERT_TRUE(Checked(guard.Admit(Addr(10, 0, 0, d), kStore, "alice", kT0, 0)));
    guard.Settle(Addr(10, 0, 0, d), kStore, "alice", QVPLogonFailure::kCredentials, kT0);
  }
}

// Braked, the failing addresses' checks wait in the order they came, however
// many; a fresh address does not wait behind them.
TEST(LogonGuard, WaitingChecksGoInTheOrderTheyCame) {
  CQVLogonGuard guard;
  FailFromMany(guard, 20);
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.emplace_back([&, i] {
      const uint32_t address = Addr(10, 0, 0, static_cast<uint8_t>(1 + i));
      if (!Checked(guard.Admit(address, kStore, "alice", kT0, 30000))) return;
      {
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(i);
      }
      guard.Settle(address, kStore, "alice", QVPLogonFailure::kNone, kT0);
    });
    while (guard.Waiting() < static_cast<size_t>(i + 1)) std::this_thread::yield();
  }
  EXPECT_TRUE(Checked(guard.Admit(Addr(10, 0, 1, 1), kStore, "alice", kT0, 0))) << "a fresh address waits not";
  guard.Settle(Addr(10, 0, 1, 1), kStore, "alice", QVPLogonFailure::kNone, kT0);
  for (std::thread& t : waiting) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// Checks under way count against the free failures: after 15 failures, ten
// logons at once from ten fresh addresses get 5 checks while none is
// settled; once those failed the account is braked, and the crowd of fresh
// addresses gets one check at a time, as one connection after another would.
TEST(LogonGuard, AParallelBurstGetsNoMoreChecksThanTheFreeFailuresLeft) {
  CQVLogonGuard guard;
  FailFromMany(guard, 15);
  std::atomic<int> admitted{0};
  std::vector<uint32_t> inCheck;
  std::mutex lock;
  std::vector<std::thread> burst;
  for (uint8_t d = 1; d <= 10; ++d)
    burst.emplace_back([&, d] {
      const uint32_t address = Addr(10, 0, 2, d);
      if (!Checked(guard.Admit(address, kStore, "alice", kT0, 30000))) return;
      std::lock_guard<std::mutex> hold(lock);
      inCheck.push_back(address);
      ++admitted;
    });
  auto within = [](const std::function<bool()>& done) {  // a generous bound, never a measure of speed
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for any more that would slip through
  };
  auto failAll = [&] {
    std::lock_guard<std::mutex> hold(lock);
    for (uint32_t address : inCheck) guard.Settle(address, kStore, "alice", QVPLogonFailure::kCredentials, kT0);
    inCheck.clear();
  };
  within([&] { return static_cast<size_t>(admitted.load()) + guard.Waiting() >= 10; });
  const int first = admitted.load();
  EXPECT_EQ(first, 5) << "checked before any settled";
  for (int round = 0; first == 5 && round < 5; ++round) {
    const int before = admitted.load();
    failAll();
    within([&] { return admitted.load() > before; });
    EXPECT_EQ(admitted.load(), before + 1) << "braked: one check at a time, round " << round;
  }
  within([&] {
    failAll();
    return admitted.load() == 10;
  });
  failAll();
  for (std::thread& t : burst) t.join();
  EXPECT_EQ(admitted.load(), 10) << "every fresh address had its check";
}

// An address or card rule tried no password: its refusals count against no
// account, however many, and the right password from a good address goes on.
TEST(LogonGuard, RuleRefusalsCountAgainstNoAccount) {
  CQVLogonGuard guard;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(Checked(guard.Admit(kA, kStore, "alice", kT0, 0))) << i;
    EXPECT_EQ(guard.Settle(kA, kStore, "alice", QVPLogonFailure::kRule, kT0), kNoLock);
  }
  EXPECT_TRUE(Checked(guard.Admit(kB, kStore, "alice", kT0, 0)));
  guard.Settle(kB, kStore, "alice", QVPLogonFailure::kNone, kT0);
  EXPECT_EQ(guard.Tracked(), 0u);
}

TEST(LogonGuard, TheTableIsBoundedAndForgetsTheLongestSilent) {
  CQVLogonGuard guard(4);
  for (uint8_t d = 5; d < 200; ++d) {
    const std::string name = "alice" + std::to_string(d);
    ASSERT_TRUE(Checked(guard.Admit(Addr(10, 0, 0, d), kStore, name.c_str(), kT0 + 2, 0)));
    guard.Settle(Addr(10, 0, 0, d), kStore, name.c_str(), QVPLogonFailure::kCredentials, kT0 + 2);
    EXPECT_LE(guard.Tracked(), 4u);
  }
  // Addresses whose logons all went well are not kept at all.
  CQVLogonGuard quiet(4);
  ASSERT_TRUE(Checked(quiet.Admit(kA, kStore, "alice", kT0, 0)));
  quiet.Settle(kA, kStore, "alice", QVPLogonFailure::kNone, kT0);
  EXPECT_EQ(quiet.Tracked(), 0u);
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
      {QV_ERR_NETWORKCARD, QVPLogonFailure::kRule},  // judged before the password
      {QV_ERR_IPADDRESS, QVPLogonFailure::kRule},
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
  // Good logons neither wait nor count.
  turns.Reset(kB, false);
  ASSERT_TRUE(turns.Begin(kStore, "alice"));
  const uint64_t before = qvplat::MonotonicMs();
  EXPECT_FALSE(turns.End(QVPLogonFailure::kNone).close);
  EXPECT_LT(qvplat::MonotonicMs() - before, 150u);
}

// Whoever stops a connection does not wait out its failure delay: the delay
// (a minute here) ends when the connection is cancelled.
TEST_F(LogonTurnsTest, CancelEndsTheFailureDelay) {
  std::ofstream(root_ / "config/settings.ini") << "[logon]\nfailure_delay_ms=60000\n";
  qvplat::ReloadSettings();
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
