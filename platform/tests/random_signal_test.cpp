#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <thread>

#include "platform/random.h"
#include "platform/stop_signal.h"

namespace {

TEST(RandomBytesTest, FillsWholeBuffersThatDiffer) {
  for (size_t n : {1, 16, 257, 1 << 20}) {  // also more than one getrandom call returns at once
    SCOPED_TRACE(n);
    std::string a(n, '\0'), b(n, '\0');
    ASSERT_TRUE(qvplat::RandomBytes(a.data(), n));
    ASSERT_TRUE(qvplat::RandomBytes(b.data(), n));
    if (n >= 16) {
      EXPECT_NE(a, b);
      EXPECT_NE(a, std::string(n, '\0'));
    }
  }
}

TEST(StopSignalTest, TermAndIntArriveAsAWaitNotAnEnd) {
  qvplat::BlockStopSignals();
  for (int sig : {SIGTERM, SIGINT}) {
    // Sent to the process from another thread, as kill(1) would.
    std::thread sender([sig] { kill(getpid(), sig); });
    EXPECT_EQ(qvplat::WaitStopSignal(), sig);
    sender.join();
  }
}

}  // namespace
