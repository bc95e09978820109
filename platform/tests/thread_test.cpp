/*
 * Covers Worker, which runs one thread at a time that stops cooperatively: the thread polls
 * StopRequested, and Stop waits up to a bound in milliseconds, or without bound for kUntilEnded. A
 * thread that outlives the wait is detached, so any state it captures must be held by shared_ptr
 * to outlive the Worker. Stop called from the worker's own thread returns false rather than
 * waiting for itself, and an exception thrown by the thread ends only that thread.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

TEST(Worker, StopsCooperatively) {
  qvplat::Worker w;
  std::atomic<int> passes{0};
  ASSERT_TRUE(w.Start([&w, &passes] {
    while (!w.StopRequested()) {
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }));
  EXPECT_FALSE(w.Start([] {}));  // one thread at a time
  // The thread runs until asked to stop, however long it takes to get going.
  for (int i = 0; i < 5000 && passes.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(w.Running());
  EXPECT_TRUE(w.Stop(2000));
  EXPECT_FALSE(w.Running());
  EXPECT_GT(passes.load(), 0);
  // A stopped worker can run again.
  ASSERT_TRUE(w.Start([] {}));
  EXPECT_TRUE(w.Stop(2000));
}

TEST(Worker, AThreadThatMissesItsWaitIsDetachedWithItsStateAlive) {
  auto state = std::make_shared<std::atomic<int>>(0);
  auto release = std::make_shared<std::atomic<bool>>(false);
  {
    qvplat::Worker w;
    ASSERT_TRUE(w.Start([state, release] {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      state->store(1);
    }));
    // The thread ignores StopRequested, so the 30 ms wait runs out and Stop returns false; the
    // Worker is then destroyed while its thread runs on.
    EXPECT_FALSE(w.Stop(30));
  }
  release->store(true);
  for (int i = 0; i < 2000 && state->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(state->load(), 1);
}

TEST(Worker, StopFromItsOwnThreadDoesNotWaitForItself) {
  auto w = std::make_shared<qvplat::Worker>();
  std::atomic<int> result{-1};
  std::atomic<bool> done{false};
  ASSERT_TRUE(w->Start([w, &result, &done] {
    // Stop here runs on the worker's own thread and returns false; the captured shared_ptr keeps
    // the Worker alive while that thread uses it.
    result = w->Stop(3000) ? 1 : 0;
    done = true;
  }));
  for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(result.load(), 0);
}

TEST(Worker, AnExceptionEndsOnlyTheThread) {
  qvplat::Worker w;
  ASSERT_TRUE(w.Start([] { throw 42; }));
  EXPECT_TRUE(w.Stop(2000));
}

TEST(Worker, AStopUntilEndedWaitsForAThreadThatTakesLongerThanAnyBound) {
  qvplat::Worker w;
  std::atomic<bool> ended{false};
  ASSERT_TRUE(w.Start([&w, &ended] {
    while (!w.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A last step that the stop does not shorten.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ended = true;
  }));
  EXPECT_TRUE(w.Stop(qvplat::Worker::kUntilEnded));
  EXPECT_TRUE(ended.load()) << "the thread ended before the stop returned";
}

}  // namespace
