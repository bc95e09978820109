#include <gtest/gtest.h>

#include "ftp_files_speed.h"

namespace {

// A clock that moves only when the limiter sleeps or the test says so.
struct ManualClock {
  uint64_t now = 1000;
  uint64_t slept = 0;
  FtpClock Clock() {
    return FtpClock{[this] { return now; }, [this](uint64_t ms) {
                      now += ms;
                      slept += ms;
                    }};
  }
};

TEST(FtpSpeedLimiter, HoldsTheLimitOverManyBlocks) {
  struct Case {
    uint64_t limit;
    uint64_t block;
    int blocks;
    uint64_t workMs;  // time each block takes without any limit
    uint64_t expectedMs;
  };
  const Case cases[] = {
      {1000, 65536, 100, 0, 6553},      // 6 553 600 bytes at 1000 bytes/ms
      {1000, 65536, 100, 10, 6553},     // work time counts against the budget
      {10, 1024, 50, 0, 5120},
      {1000, 65536, 100, 100, 10000},   // slower than the limit: never sleeps
  };
  for (const Case& c : cases) {
    ManualClock clock;
    CFtpSpeedLimiter limiter(clock.Clock());
    limiter.SetLimit(c.limit);
    uint64_t start = clock.now;
    for (int i = 0; i < c.blocks; ++i) {
      clock.now += c.workMs;
      limiter.Account(c.block);
    }
    EXPECT_EQ(clock.now - start, c.expectedMs) << c.limit << "/" << c.workMs;
  }
}

TEST(FtpSpeedLimiter, NoLimitNeverSleepsAndAStallBanksAtMostASecond) {
  ManualClock clock;
  CFtpSpeedLimiter limiter(clock.Clock());
  EXPECT_EQ(limiter.Account(1 << 30), 0u);
  limiter.SetLimit(100);
  limiter.Account(1000);
  EXPECT_EQ(clock.slept, 10u);
  clock.now += 60000;  // the peer stalled for a minute
  clock.slept = 0;
  for (int i = 0; i < 10; ++i) limiter.Account(100000);
  // 1 000 000 bytes at 100 bytes/ms take 10 s, of which one second was credit.
  EXPECT_EQ(clock.slept, 9000u);
  limiter.SetLimit(0);
  EXPECT_EQ(limiter.Account(1 << 30), 0u);
}

}  // namespace
