#include "platform/thread.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace qvplat {

Worker::~Worker() { Stop(); }

bool Worker::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable()) return false;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<Done>();
  try {
    thread_ = std::thread([body = std::move(body), done]() {
      try {
        body();
      } catch (...) {
        // A worker's body never throws past its top; anything left is swallowed here.
      }
      std::lock_guard<std::mutex> finished(done->lock);
      done->finished = true;
      done->cv.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  done_ = done;
  return true;
}

bool Worker::Stop(int timeoutMs) {
  std::thread thread;
  std::shared_ptr<Done> done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_->store(true);
    if (!thread_.joinable()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
      done_.reset();
      return false;
    }
    thread = std::move(thread_);
    done = std::move(done_);
  }
  bool finished;
  {
    std::unique_lock<std::mutex> hold(done->lock);
    if (timeoutMs < 0) {
      done->cv.wait(hold, [&] { return done->finished; });
      finished = true;
    } else {
      finished = done->cv.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return done->finished; });
    }
  }
  if (finished) {
    thread.join();
  } else {
    // Said where the process's own lines go: a part whose thread ignores its
    // stop is otherwise seen only as a stop that took its bound. A caller that
    // chose not to wait (0) counts what it left itself.
    if (timeoutMs > 0)
      std::fprintf(stderr, "qvplat: a worker thread still running after the stop (bound %d ms), left to end\n",
                   timeoutMs);
    thread.detach();
  }
  return finished;
}

bool Worker::Running() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread_.joinable() || !done_) return false;
  std::lock_guard<std::mutex> finished(done_->lock);
  return !done_->finished;
}

}  // namespace qvplat
