// A console's start or stop that comes while a mirror run is under way. The
// real worker mirrors a path endpoint; the requests are made from the worker's
// own thread once the run's passes are over, when a file of the peer changes
// too, so only a run after this one can carry the change. The account has no
// transfer window: every run is one a console asked for. What the worker did
// is read from where its thread goes next: another run, or an idle look.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mirror_fixture.h"

namespace {

using RunPoint = CQVFLTransWorker::RunPoint;

class RunRequests : public MirrorFixture {
 protected:
  void SetUp() override {
    MirrorFixture::SetUp();
    client_->SetWorkerFactory([this](const FLWorkerContext& context) -> std::unique_ptr<IFLTransferWorker> {
      auto worker = std::make_unique<CQVFLTransWorker>(context);
      worker->SetRunHook([this](RunPoint point) { OnRunPoint(point); });
      return worker;
    });
  }

  // The worker's thread.
  void OnRunPoint(RunPoint point) {
    std::function<void()> request;
    if (point == RunPoint::kPassesOver) {
      std::lock_guard<std::mutex> hold(lock_);
      request.swap(atPassesOver_);
    }
    if (request) request();
    {
      std::lock_guard<std::mutex> hold(lock_);
      points_.push_back(point);
    }
    pointsGrew_.notify_all();
  }

  size_t PointsSoFar() {
    std::lock_guard<std::mutex> hold(lock_);
    return points_.size();
  }

  // What the thread went through from the first run due after points_[from]
  // up to its next idle look, as "run", "over" and "idle"; what it has so far
  // when no idle look comes in minutes.
  std::string UntilIdle(size_t from) {
    std::unique_lock<std::mutex> hold(lock_);
    std::string seen;
    pointsGrew_.wait_for(hold, std::chrono::minutes(3), [&] {
      seen.clear();
      bool running = false;
      for (size_t i = from; i < points_.size(); ++i) {
        if (points_[i] == RunPoint::kRunDue) running = true;
        if (!running) continue;
        seen += seen.empty() ? "" : ",";
        seen += points_[i] == RunPoint::kRunDue ? "run" : points_[i] == RunPoint::kPassesOver ? "over" : "idle";
        if (points_[i] == RunPoint::kNoRunDue) return true;
      }
      return false;
    });
    return seen;
  }

  int64_t OnlineId() {
    for (int waited = 0; waited < 30000; waited += 10) {
      tagOnlineInfo rows[8];
      const unsigned long n = client_->m_online.GetList(rows, 8);
      for (unsigned long i = 0; i < n; ++i)
        if (qvm::GetField(rows[i].user) == "mirror") return static_cast<int64_t>(rows[i].id);
      qvplat::SleepMs(10);
    }
    return 0;
  }

  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::mutex lock_;
  std::condition_variable pointsGrew_;
  std::vector<RunPoint> points_;
  std::function<void()> atPassesOver_;  // made once, when the next run's passes are over
};

TEST_F(RunRequests, ARequestDuringARunDecidesWhetherAnotherRunFollows) {
  using Ask = std::function<void(CQVFLClient*, int64_t)>;
  const Ask start = [](CQVFLClient* c, int64_t id) { c->OnControl(0, id); };
  const Ask stop = [](CQVFLClient* c, int64_t id) { c->OnControl(1, id); };
  const Ask runAll = [](CQVFLClient* c, int64_t) { c->OnControl(2, 0); };
  const Ask stopAll = [](CQVFLClient* c, int64_t) { c->OnControl(3, 0); };
  const std::string oneMoreRun = "run,over,run,over,idle", noMoreRun = "run,over,idle";
  const struct {
    const char* what;
    std::vector<Ask> asks;  // in this order, while the run is under way
    const std::string& then;
  } cases[] = {
      {"start (action 0)", {start}, oneMoreRun},
      {"run every account (action 2)", {runAll}, oneMoreRun},
      {"two starts", {start, start}, oneMoreRun},
      {"a stop, then a start", {stop, start}, oneMoreRun},
      {"a start, then a stop", {start, stop}, noMoreRun},
      {"a start, then a stop of every account (action 3)", {start, stopAll}, noMoreRun},
      {"a stop", {stop}, noMoreRun},
  };

  const std::string remoteFile = remote_ + "/f.txt", localFile = local_ + "/f.txt";
  PutFile(remoteFile, "v0", now_ - 86400);
  Store(PathAccount(0, local_, remote_));
  const int64_t id = OnlineId();
  ASSERT_NE(id, 0) << "the account's worker";
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Content(remoteFile);
    const std::string changed = "v" + std::to_string(++version);
    {
      std::lock_guard<std::mutex> hold(lock_);
      atPassesOver_ = [&, changed] {
        PutFile(remoteFile, changed, now_ - 86400 + 600 * version);
        for (const Ask& ask : c.asks) ask(client_.get(), id);
      };
    }
    const size_t from = PointsSoFar();
    client_->OnControl(0, id);
    EXPECT_EQ(UntilIdle(from), c.then);
    EXPECT_EQ(Content(localFile), &c.then == &oneMoreRun ? changed : before);
  }
}

}  // namespace
