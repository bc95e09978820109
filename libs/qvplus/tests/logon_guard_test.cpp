// The logon guard: stories of failed and good logons from addresses to names
// over a clock that the test moves, checks under way on threads of their own,
// the per-connection count, the local socket, the bound on the table and the
// failure delay.
#include "qvplus/logon_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
      ASSERT_EQ(guard.Admit(s.address, name.c_str(), kT0 + s.at, 0), s.admitted);
      if (s.what == Step::kOffer || !s.admitted) continue;
      const QVPLogonFailure failure = s.what == Step::kFail      ? QVPLogonFailure::kCredentials
                                      : s.what == Step::kUnknown ? QVPLogonFailure::kUnknownName
                                                                 : QVPLogonFailure::kNone;
      EXPECT_EQ(guard.Settle(s.address, name.c_str(), failure, kT0 + s.at), s.lock);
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
        admitted_[i] = guard_.Admit(kA, name, kT0, 60000);
        ++done_;
        if (admitted_[i]) guard_.Settle(kA, name, QVPLogonFailure::kNone, kT0);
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
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(guard.Admit(kA, "tables", kT0, 0)) << i;
    ASSERT_TRUE(guard.Admit(kA, "bob", kT0, 0)) << "another name of the address does not wait";
    guard.Settle(kA, "bob", QVPLogonFailure::kNone, kT0);
    WaitingChecks later(guard, "tables", 32);
    EXPECT_TRUE(later.AllWaiting());
    for (int i = 0; i < 10; ++i) guard.Settle(kA, "tables", c.underWayEnd, kT0);
    EXPECT_EQ(later.Admitted(), c.admitted);
  }
  // A turn that does not come within the wait is refused unchecked.
  CQVLogonGuard guard;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(guard.Admit(kA, "tables", kT0, 0));
  EXPECT_FALSE(guard.Admit(kA, "tables", kT0, 20));
  EXPECT_EQ(guard.Waiting(), 0u);
}

// Failures of one name from any number of addresses together: twenty run
// free, then the name's checks come one at a time, 1, 2, 4, 8, 8 ... seconds
// after its last failure; a good logon moves nothing, so the right password
// gets its turn; failures out of the window free the name again.
TEST(LogonGuard, ManyAddressesGuessOneNameNoFasterThanOne) {
  struct Try {
    uint32_t at;
    uint8_t from;  // 10.0.0.from
    const char* name;
    enum { kFail, kGood, kOffer } what;
    bool admitted;
    QVPLogonLock lock;
  };
  std::vector<Try> tries;
  for (uint8_t d = 1; d <= 20; ++d)
    tries.push_back({0, d, "alice", Try::kFail, true, d == 20 ? QVPLogonLock::kSlowed : kNoLock});
  const std::vector<Try> after = {
      {0, 21, "alice", Try::kOffer, false, kNoLock},  // no check before a second has passed
      {0, 21, "bob", Try::kFail, true, kNoLock},      // other names are not slowed
      {1, 22, "ALICE", Try::kFail, true, kNoLock},    // the 21st failure: the next check 2 s on
      {2, 23, "alice", Try::kOffer, false, kNoLock},
      {3, 24, "alice", Try::kFail, true, kNoLock},  // the 22nd: 4 s on
      {6, 25, "alice", Try::kOffer, false, kNoLock},
      {7, 26, "alice", Try::kGood, true, kNoLock},  // the right password gets its turn
      {7, 27, "alice", Try::kFail, true, kNoLock},  // a good logon moved nothing; the 23rd: 8 s on
      {14, 28, "alice", Try::kOffer, false, kNoLock},
      {15, 29, "alice", Try::kFail, true, kNoLock},  // the 24th: 8 s on, the spacing's bound
      {22, 30, "alice", Try::kOffer, false, kNoLock},
      {23, 31, "alice", Try::kGood, true, kNoLock},
      {23 + 600, 32, "alice", Try::kFail, true, kNoLock},  // the first twenty have left the window
      {23 + 600, 33, "alice", Try::kFail, true, kNoLock},
  };
  tries.insert(tries.end(), after.begin(), after.end());
  CQVLogonGuard guard;
  int i = 0;
  for (const Try& t : tries) {
    SCOPED_TRACE("try " + std::to_string(i++));
    const uint32_t address = Addr(10, 0, 0, t.from);
    ASSERT_EQ(guard.Admit(address, t.name, kT0 + t.at, 0), t.admitted);
    if (!t.admitted) continue;
    const QVPLogonFailure failure = t.what == Try::kFail ? QVPLogonFailure::kCredentials : QVPLogonFailure::kNone;
    EXPECT_EQ(guard.Settle(address, t.name, failure, kT0 + t.at), t.lock);
  }

  // Slowed, the checks of the name run one at a time, and only the first that
  // comes waits for the turn; the crowd behind it is refused at once.
  CQVLogonGuard slowed;
  for (uint8_t d = 1; d <= 20; ++d) {
    ASSERT_TRUE(slowed.Admit(Addr(10, 0, 0, d), "alice", kT0, 0));
    slowed.Settle(Addr(10, 0, 0, d), "alice", QVPLogonFailure::kCredentials, kT0);
  }
  ASSERT_TRUE(slowed.Admit(Addr(10, 0, 0, 40), "alice", kT0 + 1, 0));
  std::atomic<int> admitted{0};
  std::thread first([&] { admitted += slowed.Admit(Addr(10, 0, 0, 41), "alice", kT0 + 1, 60000) ? 1 : 0; });
  while (slowed.Waiting() == 0) std::this_thread::yield();
  EXPECT_FALSE(slowed.Admit(Addr(10, 0, 0, 42), "alice", kT0 + 1, 60000)) << "a second waiter is refused";
  slowed.Settle(Addr(10, 0, 0, 40), "alice", QVPLogonFailure::kNone, kT0 + 1);
  first.join();
  EXPECT_EQ(admitted.load(), 1) << "the waiting check got its turn";
}

TEST(LogonGuard, TheTableIsBoundedAndForgetsTheLongestSilent) {
  CQVLogonGuard guard(4);
  for (uint8_t d = 5; d < 200; ++d) {
    const std::string name = "alice" + std::to_string(d);
    ASSERT_TRUE(guard.Admit(Addr(10, 0, 0, d), name.c_str(), kT0 + 2, 0));
    guard.Settle(Addr(10, 0, 0, d), name.c_str(), QVPLogonFailure::kCredentials, kT0 + 2);
    EXPECT_LE(guard.Tracked(), 4u);
  }
  // Addresses whose logons all went well are not kept at all.
  CQVLogonGuard quiet(4);
  ASSERT_TRUE(quiet.Admit(kA, "alice", kT0, 0));
  quiet.Settle(kA, "alice", QVPLogonFailure::kNone, kT0);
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
      {QV_ERR_NETWORKCARD, QVPLogonFailure::kCredentials},  // answered as a wrong password
      {QV_ERR_IPADDRESS, QVPLogonFailure::kCredentials},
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
    ASSERT_TRUE(turns.Begin("alice"));
    const uint64_t before = qvplat::MonotonicMs();
    CQVLogonTurns::Outcome out = turns.End(QVPLogonFailure::kCredentials);
    EXPECT_GE(qvplat::MonotonicMs() - before, 150u) << "a failure is answered after the delay";
    EXPECT_EQ(out.close, i == 3) << i;
  }
  EXPECT_TRUE(turns.Exhausted());
  // Good logons neither wait nor count.
  turns.Reset(kB, false);
  ASSERT_TRUE(turns.Begin("alice"));
  const uint64_t before = qvplat::MonotonicMs();
  EXPECT_FALSE(turns.End(QVPLogonFailure::kNone).close);
  EXPECT_LT(qvplat::MonotonicMs() - before, 150u);
}

TEST_F(LogonTurnsTest, LockFollowsTheSetClockAndSparesTheLocalSocket) {
  std::ofstream(root_ / "config/settings.ini") << "[logon]\nfailure_delay_ms=0\n";
  qvplat::ReloadSettings();
  CQVLogonGuard guard;
  bool locked = false;
  for (int connection = 0; connection < 4; ++connection) {
    CQVLogonTurns turns(guard);
    turns.Reset(kA, false);
    while (!turns.Exhausted() && turns.Begin("alice")) {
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
  EXPECT_FALSE(later.Begin("alice"));
  EXPECT_TRUE(later.Begin("bob"));
  later.End(QVPLogonFailure::kNone);
  CQVLogonTurns local(guard);
  local.Reset(0, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(local.Begin("alice"));
    local.End(QVPLogonFailure::kCredentials);
  }
  EXPECT_TRUE(local.Exhausted()) << "the local socket's connections are still closed after three";
  SetTestClock(20270301, 101000);  // ten minutes on
  later.Reset(kA, false);
  EXPECT_TRUE(later.Begin("alice"));
  later.End(QVPLogonFailure::kNone);
}

}  // namespace
