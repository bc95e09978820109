// WorkerThread: a thread that takes small messages (three 32-bit words) from a
// queue of 64, hands each to OnMessage and calls OnIdle between them, pausing
// the idle pause after each idle call. The daemon's background workers derive
// from it too (as CWorkThread), so there is one copy of this loop.
//
// Stops are cooperative: Stop sets the state to 0 and waits a bounded time;
// a thread that misses the wait is detached, never killed, so whatever it
// touches (this object) must outlive it. Derived classes call Stop in their
// own destructor, before their members go. Posting is thread-safe.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"

namespace qvfile {

class WorkerThread {
 public:
  enum State : int { kStopped = 0, kRunning = 1, kHeldBack = 2 };
  static constexpr int kQueueSlots = 64;

  explicit WorkerThread(uint32_t idlePauseMs) : idlePauseMs_(idlePauseMs) {}
  virtual ~WorkerThread() { Stop(3000); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread (held back until Resume when heldBack); false, with the
  // state back at 0, when it cannot be started or a thread that missed its
  // stop wait still runs.
  bool Start(bool heldBack = false);
  void Resume();
  // State 0, then waits up to timeoutMs. True when the thread has ended.
  bool Stop(int timeoutMs);

  // Appends the message; false (the message is lost) when 64 are queued.
  bool PostMessage(uint32_t a, uint32_t b, uint32_t c);
  int QueuedMessages() const;
  int State() const { return state_.load(); }

 protected:
  // The thread's body: the message loop while the state is non-zero.
  virtual void Run();
  virtual void OnIdle() {}
  virtual int OnMessage(uint32_t, uint32_t, uint32_t) { return 0; }

  bool StopRequested() const { return state_.load() == kStopped; }
  // Turns true at Stop; long walks pass it to the platform layer.
  const std::atomic<bool>* StopFlag() const { return &stopping_; }
  // Sleeps up to ms in short steps, returning early at a stop. False when stopped.
  bool PauseMs(uint32_t ms) const;

 private:
  struct Message {
    uint32_t a, b, c;
  };
  bool TakeMessage(Message* out);

  std::atomic<int> state_{kStopped};
  std::atomic<bool> stopping_{false};
  std::atomic<int> alive_{0};  // bodies still running, a detached one included
  uint32_t idlePauseMs_;
  mutable std::mutex queueLock_;
  Message queue_[kQueueSlots] = {};
  int queued_ = 0;
  qvplat::Worker thread_;
};

}  // namespace qvfile
