#include "platform/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace {

// A stop sent while the loop works stays pending until the loop looks, even
// when another thread is the one the kernel would pick.
TEST(StopSignal, PendingUntilTakenFromAnyThread) {
  qvplat::BlockStopSignals();
  EXPECT_EQ(qvplat::WaitStopSignal(0), 0);
  std::thread([] { kill(getpid(), SIGTERM); }).join();
  EXPECT_EQ(qvplat::WaitStopSignal(0), SIGTERM);
  EXPECT_EQ(qvplat::WaitStopSignal(20), 0);
  std::thread([] { kill(getpid(), SIGINT); }).join();
  EXPECT_EQ(qvplat::WaitStopSignal(1000), SIGINT);
}

}  // namespace
