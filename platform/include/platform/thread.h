// Worker threads that stop cooperatively. No thread is ever killed: a stop
// raises a flag (and the owner wakes any blocking call, e.g. by shutting down
// its socket); the join waits a bounded time, and a thread that misses it is
// detached. Whatever such a thread still uses must outlive it: its body holds
// a shared_ptr to that state, which is why Start takes the body by value.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvplat {

class Worker {
 public:
  Worker() = default;
  ~Worker();  // stops with the default bound (3000 ms)
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs body on a new thread. The body should return soon after StopRequested()
  // turns true. False when a thread is already running or cannot be started.
  bool Start(std::function<void()> body);

  void RequestStop() { stop_->store(true); }
  bool StopRequested() const { return stop_->load(); }
  // The flag itself, for bodies that must not touch the Worker (it may be gone).
  std::shared_ptr<std::atomic<bool>> StopFlag() const { return stop_; }

  // Requests a stop and waits up to timeoutMs. True when the thread ended (and was
  // joined); false when it was detached still running. Calling it from the worker's
  // own thread detaches without waiting. kUntilEnded waits for the end however
  // long it takes: only for a body whose every wait the stop ends.
  static constexpr int kUntilEnded = -1;
  bool Stop(int timeoutMs = 3000);

  bool Running() const;

 private:
  struct Done {
    std::mutex lock;
    std::condition_variable cv;
    bool finished = false;
  };
  // Guards thread_ and done_: the new thread may call Stop before Start has returned.
  mutable std::mutex lock_;
  std::thread thread_;
  std::shared_ptr<Done> done_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qvplat
