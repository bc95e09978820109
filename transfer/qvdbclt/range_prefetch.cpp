#include "qvdbclt/range_prefetch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "qvplus/result_codes.h"

struct DBRangePrefetch::Shared {
  struct Job {
    DBQueuedRange range;
    tagDBReadRequest request;
  };
  explicit Shared(Load l, size_t a) : load(std::move(l)), ahead(a ? a : 1) {}
  const Load load;
  const size_t ahead;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Job> waiting;            // queued, not yet loading
  std::deque<DBFetchedRange> loaded;  // in queue order
  bool loading = false;
  uint64_t generation = 0;  // raised by Drop: a load that was running when it came is discarded
  bool stop = false;

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return stop || (!waiting.empty() && loaded.size() < ahead); });
      if (stop) return;
      Job job = waiting.front();
      waiting.pop_front();
      loading = true;
      const uint64_t started = generation;
      hold.unlock();
      DBFetchedRange done;
      done.range = job.range;
      try {
        done.records = std::make_unique<IQVDBRecords>();
        done.result = load(job.request, done.records.get());
      } catch (const std::bad_alloc&) {
        done.result = QV_ERR_MALLOC;
      } catch (...) {
        done.result = QV_ERR_UNKNOW;
      }
      hold.lock();
      loading = false;
      if (generation == started) loaded.push_back(std::move(done));
      changed.notify_all();
    }
  }
};

DBRangePrefetch::DBRangePrefetch(Load load, size_t ahead, int stopWaitMs)
    : shared_(std::make_shared<Shared>(std::move(load), ahead)), stopWaitMs_(stopWaitMs) {}

DBRangePrefetch::~DBRangePrefetch() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stop = true;
  }
  shared_->changed.notify_all();
  helper_.Stop(stopWaitMs_);
}

void DBRangePrefetch::Queue(const DBQueuedRange& range, const tagDBReadRequest& request) {
  if (!started_) {
    std::shared_ptr<Shared> shared = shared_;
    started_ = true;
    if (!helper_.Start([shared] { shared->Run(); })) throw std::bad_alloc();  // no thread to be had
  }
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->waiting.push_back({range, request});
  }
  shared_->changed.notify_all();
}

bool DBRangePrefetch::Next(DBFetchedRange* out) {
  std::unique_lock<std::mutex> hold(shared_->lock);
  shared_->changed.wait(hold, [&] {
    return !shared_->loaded.empty() || (shared_->waiting.empty() && !shared_->loading);
  });
  if (shared_->loaded.empty()) return false;
  *out = std::move(shared_->loaded.front());
  shared_->loaded.pop_front();
  hold.unlock();
  shared_->changed.notify_all();
  return true;
}

void DBRangePrefetch::Drop() {
  std::unique_lock<std::mutex> hold(shared_->lock);
  shared_->waiting.clear();
  shared_->loaded.clear();
  ++shared_->generation;
  shared_->changed.wait(hold, [&] { return !shared_->loading; });
}

size_t DBRangePrefetch::Pending() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->waiting.size() + shared_->loaded.size() + (shared_->loading ? 1 : 0);
}
