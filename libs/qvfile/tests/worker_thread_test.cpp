/*
 * Tests the worker thread base through a subclass that records the sum of each message's three
 * values under a mutex and counts idle calls. Because the thread is started held back, the queue
 * fills to its 64 slots undrained. After Resume the test polls for up to about five seconds until
 * every message is seen in post order, waits for an idle call, and checks that a stopped thread
 * starts again.
 */
#include "worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {

class Recorder : public qvfile::WorkerThread {
 public:
  Recorder() : WorkerThread(1) {}
  ~Recorder() override { Stop(3000); }
  std::vector<uint32_t> Seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  std::atomic<int> idles{0};

 protected:
  // Since the test posts (i, 0, 0), each recorded sum equals i, and that is what the order check
  // compares.
  int OnMessage(uint32_t a, uint32_t b, uint32_t c) override {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(a + b + c);
    return 0;
  }
  void OnIdle() override { ++idles; }

 private:
  std::mutex lock_;
  std::vector<uint32_t> seen_;
};

TEST(WorkerThread, QueueHoldsSixtyFourMessagesInOrder) {
  Recorder r;
  ASSERT_TRUE(r.Start(true));  // held back: nothing is taken yet
  EXPECT_EQ(r.State(), qvfile::WorkerThread::kHeldBack);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_TRUE(r.PostMessage(i, 0, 0));
  EXPECT_FALSE(r.PostMessage(1000, 0, 0));  // the 65th is lost
  EXPECT_EQ(r.QueuedMessages(), 64);
  r.Resume();
  for (int i = 0; i < 5000 && r.Seen().size() < 64; ++i) qvplat::SleepMs(1);
  std::vector<uint32_t> seen = r.Seen();
  ASSERT_EQ(seen.size(), 64u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(seen[i], i);
  for (int i = 0; i < 5000 && r.idles.load() == 0; ++i) qvplat::SleepMs(1);
  EXPECT_GT(r.idles.load(), 0);
  EXPECT_TRUE(r.Stop(3000));
  EXPECT_EQ(r.State(), qvfile::WorkerThread::kStopped);
  EXPECT_TRUE(r.Start());  // a stopped thread can run again
  EXPECT_TRUE(r.Stop(3000));
}

}  // namespace
