// Record sets loaded ahead on a helper thread: handed out in queue order, never
// more than the bound ahead of the owner, forgotten on Drop, and a helper that
// outlives its owner's wait stays safe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "qvdbclt/range_prefetch.h"
#include "qvplus/result_codes.h"

namespace {

using namespace std::chrono_literals;

DBQueuedRange Range(int64_t from) { return {from, from, 1, false}; }
tagDBReadRequest Request(int64_t from) {
  tagDBReadRequest r{};
  r.from = r.to = from;
  return r;
}

TEST(RangePrefetch, HandsOutInQueueOrderWithEachLoadsResult) {
  // Early ranges load slowest, so a helper that handed out what finished first would reorder them.
  DBRangePrefetch prefetch(
      [](const tagDBReadRequest& r, IQVDBRecords*) -> unsigned long {
        std::this_thread::sleep_for(std::chrono::milliseconds(10 - r.from));
        return r.from == 4 ? QV_ERR_NETWORK : 0;
      },
      3);
  for (int64_t i = 0; i < 10; ++i) prefetch.Queue(Range(i), Request(i));
  std::vector<std::pair<int64_t, unsigned long>> seen;
  DBFetchedRange got;
  while (prefetch.Next(&got)) seen.emplace_back(got.range.from, got.result);
  ASSERT_EQ(seen.size(), 10u);
  for (int64_t i = 0; i < 10; ++i)
    EXPECT_EQ(seen[i], std::make_pair(i, i == 4 ? static_cast<unsigned long>(QV_ERR_NETWORK) : 0ul));
  EXPECT_FALSE(prefetch.Next(&got)) << "nothing queued";
}

TEST(RangePrefetch, LoadsAtMostTheBoundAheadOfTheOwner) {
  std::atomic<int> loads{0};
  DBRangePrefetch prefetch(
      [&](const tagDBReadRequest&, IQVDBRecords*) -> unsigned long {
        ++loads;
        return 0;
      },
      2);
  for (int64_t i = 0; i < 8; ++i) prefetch.Queue(Range(i), Request(i));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(loads.load(), 2) << "two loaded sets wait, the third load has not started";
  DBFetchedRange got;
  ASSERT_TRUE(prefetch.Next(&got));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(loads.load(), 3);
  EXPECT_EQ(prefetch.Pending(), 7u);
}

TEST(RangePrefetch, DropForgetsWhatWasNotHandedOut) {
  std::atomic<int> loads{0};
  DBRangePrefetch prefetch(
      [&](const tagDBReadRequest&, IQVDBRecords*) -> unsigned long {
        ++loads;
        std::this_thread::sleep_for(20ms);
        return 0;
      },
      1);
  for (int64_t i = 0; i < 6; ++i) prefetch.Queue(Range(i), Request(i));
  DBFetchedRange got;
  ASSERT_TRUE(prefetch.Next(&got));
  prefetch.Drop();
  EXPECT_EQ(prefetch.Pending(), 0u);
  EXPECT_FALSE(prefetch.Next(&got));
  const int before = loads.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(loads.load(), before) << "nothing loads after the drop";
  prefetch.Queue(Range(9), Request(9));
  ASSERT_TRUE(prefetch.Next(&got));
  EXPECT_EQ(got.range.from, 9) << "a range queued after the drop is the next one";
}

TEST(RangePrefetch, ALoadThatThrowsEndsItsRangeWithAResult) {
  DBRangePrefetch prefetch(
      [](const tagDBReadRequest& r, IQVDBRecords*) -> unsigned long {
        if (r.from == 0) throw std::bad_alloc();
        throw 7;
      },
      2);
  prefetch.Queue(Range(0), Request(0));
  prefetch.Queue(Range(1), Request(1));
  DBFetchedRange got;
  ASSERT_TRUE(prefetch.Next(&got));
  EXPECT_EQ(got.result, static_cast<unsigned long>(QV_ERR_MALLOC));
  ASSERT_TRUE(prefetch.Next(&got));
  EXPECT_EQ(got.result, static_cast<unsigned long>(QV_ERR_UNKNOW));
}

TEST(RangePrefetch, AHelperThatMissesTheWaitKeepsItsOwnState) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    DBRangePrefetch prefetch(
        [release, started, finished](const tagDBReadRequest&, IQVDBRecords*) -> unsigned long {
          started->store(true);
          while (!release->load()) std::this_thread::sleep_for(5ms);
          finished->store(true);
          return 0;
        },
        1, 50);
    prefetch.Queue(Range(0), Request(0));
    // On a busy machine the helper may take a while to pick the range up.
    for (int i = 0; i < 2000 && !started->load(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(started->load());
  }  // the wait ends after 50 ms with the load still running
  release->store(true);
  for (int i = 0; i < 2000 && !finished->load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(finished->load());
  std::this_thread::sleep_for(20ms);  // the helper stores its result into the queues it shares
}

}  // namespace
