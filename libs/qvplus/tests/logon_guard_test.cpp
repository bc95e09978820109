// The logon guard: stories of failed and good logons from addresses over a
// clock that the test moves, the per-connection count, the local socket, the
// bound on the table and the failure delay.
#include "qvplus/logon_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

// One step of a story: at t seconds after kT0, a logon from an address that
// either fails, succeeds or is only offered (expected refused unchecked).
struct Step {
  uint32_t at;
  uint32_t address;
  enum { kFail, kGood, kOffer } what;
  bool admitted;   // Admit's answer
  bool lockedNow;  // Settle's answer (failures only)
};

struct Story {
  const char* what;
  std::vector<Step> steps;
};

// n failures of an address at one time, each admitted, the last locking when lockAtLast.
std::vector<Step> Failures(uint32_t n, uint32_t at, uint32_t address, bool lockAtLast) {
  std::vector<Step> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back({at, address, Step::kFail, true, lockAtLast && i + 1 == n});
  return out;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LogonGuard, Stories) {
  const Story stories[] = {
      {"nine failures leave the address open", Failures(9, 0, kA, false) + std::vector<Step>{{5, kA, Step::kGood, true, false}}},
      {"the tenth failure locks, and then even a good password is refused unchecked",
       Failures(10, 0, kA, true) + std::vector<Step>{{1, kA, Step::kOffer, false, false}}},
      {"the lock lasts ten minutes from the tenth failure",
       Failures(10, 100, kA, true) + std::vector<Step>{{100 + 599, kA, Step::kOffer, false, false},
                                                      {100 + 600, kA, Step::kGood, true, false}}},
      {"after the lock the address starts afresh",
       Failures(10, 0, kA, true) + Failures(9, 700, kA, false) +
           std::vector<Step>{{701, kA, Step::kFail, true, true}}},
      {"failures older than ten minutes drop out of the window",
       Failures(9, 0, kA, false) + Failures(1, 600, kA, false) + Failures(8, 650, kA, false) +
           std::vector<Step>{{900, kA, Step::kFail, true, true}}},
      {"ten failures a second short of ten minutes lock",
       Failures(9, 0, kA, false) + std::vector<Step>{{599, kA, Step::kFail, true, true}}},
      {"good logons between the failures buy no guesses",
       Failures(5, 0, kA, false) + std::vector<Step>{{1, kA, Step::kGood, true, false}} + Failures(5, 2, kA, true)},
      {"each address counts alone", Failures(10, 0, kA, true) + std::vector<Step>{{1, kB, Step::kGood, true, false}}},
      {"refusals during the lock do not lengthen it",
       Failures(10, 0, kA, true) + std::vector<Step>{{300, kA, Step::kOffer, false, false},
                                                    {599, kA, Step::kOffer, false, false},
                                                    {600, kA, Step::kGood, true, false}}},
  };
  for (const Story& story : stories) {
    CQVLogonGuard guard;
    int i = 0;
    for (const Step& s : story.steps) {
      SCOPED_TRACE(std::string(story.what) + ", step " + std::to_string(i++));
      ASSERT_EQ(guard.Admit(s.address, kT0 + s.at), s.admitted);
      if (s.what == Step::kOffer || !s.admitted) continue;
      EXPECT_EQ(guard.Settle(s.address, s.what == Step::kFail, kT0 + s.at), s.lockedNow);
    }
  }
}

// Checks under way count: ten connections that all got in first lock the address
// for the eleventh, whatever the ten turn out to be.
TEST(LogonGuard, ChecksUnderWayCountAgainstTheAddress) {
  CQVLogonGuard guard;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(guard.Admit(kA, kT0)) << i;
  EXPECT_FALSE(guard.Admit(kA, kT0));
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(guard.Settle(kA, true, kT0));
  EXPECT_FALSE(guard.Admit(kA, kT0)) << "nine failures and one check under way";
  EXPECT_FALSE(guard.Settle(kA, false, kT0));
  EXPECT_TRUE(guard.Admit(kA, kT0)) << "the tenth was good: one more guess";
  EXPECT_TRUE(guard.Settle(kA, true, kT0));
}

TEST(LogonGuard, TheTableIsBoundedAndForgetsTheLongestSilent) {
  CQVLogonGuard guard(4);
  for (uint8_t d = 1; d <= 4; ++d) {
    ASSERT_TRUE(guard.Admit(Addr(10, 0, 0, d), kT0));
    guard.Settle(Addr(10, 0, 0, d), true, kT0);
  }
  // The first address is heard from again, so the second is the longest silent.
  ASSERT_TRUE(guard.Admit(Addr(10, 0, 0, 1), kT0 + 1));
  guard.Settle(Addr(10, 0, 0, 1), true, kT0 + 1);
  for (uint8_t d = 5; d < 200; ++d) {
    ASSERT_TRUE(guard.Admit(Addr(10, 0, 0, d), kT0 + 2));
    guard.Settle(Addr(10, 0, 0, d), true, kT0 + 2);
    EXPECT_LE(guard.Tracked(), 4u);
  }
  // Addresses whose logons all went well are not kept at all.
  CQVLogonGuard quiet(4);
  ASSERT_TRUE(quiet.Admit(kA, kT0));
  quiet.Settle(kA, false, kT0);
  EXPECT_EQ(quiet.Tracked(), 0u);
}

TEST(LogonGuard, ResultCodesThatAreFailedLogons) {
  const struct {
    uint32_t code;
    bool failed;
  } cases[] = {
      {QV_SUCCESS, false},          {QV_ERR_ACCOUNTNOTEXIST, true}, {QV_ERR_PASSWORD, true},
      {QV_ERR_DISABLED, true},      {QV_ERR_EXPIRED, true},         {QV_ERR_DENIED, true},
      {QV_ERR_NETWORKCARD, false},  {QV_ERR_IPADDRESS, false},      {QV_ERR_OVERMAX, false},
      {QV_ERR_SRVNOTRUN, false},    {QV_ERR_MALLOC, false},
  };
  for (const auto& c : cases) EXPECT_EQ(QVPLogonCredentialsRefused(c.code), c.failed) << c.code;
  EXPECT_TRUE(QVPIsLoopback(Addr(127, 0, 0, 1)));
  EXPECT_TRUE(QVPIsLoopback(Addr(127, 9, 8, 7)));
  EXPECT_FALSE(QVPIsLoopback(Addr(128, 0, 0, 1)));
  EXPECT_FALSE(QVPIsLoopback(Addr(10, 0, 0, 127)));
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
    ASSERT_TRUE(turns.Begin());
    const uint64_t before = qvplat::MonotonicMs();
    CQVLogonTurns::Outcome out = turns.End(true);
    EXPECT_GE(qvplat::MonotonicMs() - before, 150u) << "a failure is answered after the delay";
    EXPECT_EQ(out.close, i == 3) << i;
  }
  EXPECT_TRUE(turns.Exhausted());
  // Good logons neither wait nor count.
  turns.Reset(kB, false);
  ASSERT_TRUE(turns.Begin());
  const uint64_t before = qvplat::MonotonicMs();
  EXPECT_FALSE(turns.End(false).close);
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
    while (!turns.Exhausted() && turns.Begin()) locked = turns.End(true).lockedNow || locked;
  }
  EXPECT_TRUE(locked);
  CQVLogonTurns later(guard);
  later.Reset(kA, false);
  EXPECT_FALSE(later.Begin());
  CQVLogonTurns local(guard);
  local.Reset(0, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(local.Begin());
    local.End(true);
  }
  EXPECT_TRUE(local.Exhausted()) << "the local socket's connections are still closed after three";
  SetTestClock(20270301, 101000);  // ten minutes on
  later.Reset(kA, false);
  EXPECT_TRUE(later.Begin());
  later.End(false);
}

}  // namespace
