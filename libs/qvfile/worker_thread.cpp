/*
 * Runs a message loop on its own thread. Start launches it, optionally held back until Resume. Run
 * takes messages oldest first from a fixed queue of kQueueSlots entries and hands each to
 * OnMessage. When the queue is empty it calls OnIdle and then pauses, polling StopRequested every
 * 10 ms. Stop marks the state stopped before stopping the thread, and alive_ counts a running body
 * so that Start refuses while one is still active.
 */
#include "worker_thread.h"

#include <algorithm>

#include "platform/clock.h"

namespace qvfile {

bool WorkerThread::Start(bool heldBack) {
  if (alive_.load() != 0) return false;
  stopping_.store(false);
  state_.store(heldBack ? kHeldBack : kRunning);
  // The count rises before the thread starts, so the body's decrement can never come first.
  alive_.fetch_add(1);
  bool started = thread_.Start([this] {
    while (state_.load() == kHeldBack) qvplat::SleepMs(10);
    try {
      if (state_.load() != kStopped) Run();
    } catch (...) {
      // A handler's failure ends the thread, never the process.
    }
    alive_.fetch_sub(1);
  });
  if (!started) alive_.fetch_sub(1);
  if (!started) state_.store(kStopped);
  return started;
}

void WorkerThread::Resume() {
  int held = kHeldBack;
  state_.compare_exchange_strong(held, kRunning);
}

bool WorkerThread::Stop(int timeoutMs) {
  state_.store(kStopped);
  stopping_.store(true);
  return thread_.Stop(timeoutMs);
}

bool WorkerThread::PostMessage(uint32_t a, uint32_t b, uint32_t c) {
  std::lock_guard<std::mutex> hold(queueLock_);
  if (queued_ >= kQueueSlots) return false;
  queue_[queued_++] = {a, b, c};
  return true;
}

int WorkerThread::QueuedMessages() const {
  std::lock_guard<std::mutex> hold(queueLock_);
  return queued_;
}

bool WorkerThread::TakeMessage(Message* out) {
  std::lock_guard<std::mutex> hold(queueLock_);
  if (queued_ == 0) return false;
  *out = queue_[0];
  // The rest of the queue shifts down one slot so index 0 stays the oldest message; the cost grows
  // with the queue length.
  std::copy(queue_ + 1, queue_ + queued_, queue_);
  --queued_;
  return true;
}

bool WorkerThread::PauseMs(uint32_t ms) const {
  constexpr uint32_t kStep = 10;
  for (uint32_t slept = 0; slept < ms; slept += kStep) {
    if (StopRequested()) return false;
    qvplat::SleepMs(std::min(kStep, ms - slept));
  }
  return !StopRequested();
}

void WorkerThread::Run() {
  while (!StopRequested()) {
    Message m;
    if (TakeMessage(&m)) {
      OnMessage(m.a, m.b, m.c);
      continue;
    }
    OnIdle();
    PauseMs(idlePauseMs_);
  }
}

}  // namespace qvfile
