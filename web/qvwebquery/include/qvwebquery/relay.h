// The web query relay: HTTP clients that can only make SOAP calls reach the daemon
// through it. Every call carries bytes "vr" and gets bytes "va" back:
//   8 zero bytes (and anything after)   open a session: va = 8-letter id + 8 zero
//                                       bytes; '1' + 15 zeros when the daemon cannot
//                                       be reached, '2' + 15 zeros without memory
//   id + one request frame              va = the daemon's reply frame
//   id alone (or id + under 16 bytes)   closes the session; va = 16 zero bytes
//   anything else (fewer than 8 bytes, an unknown id, a frame whose body length
//   differs from its header's, a failed exchange)
//                                       va = 16 zero bytes; a known session closes
// Each session owns one connection to the daemon, whose first frame names the
// HTTP client that opened the session (so the daemon judges its logons by the
// client's address, never by the relay's). Calls on one session run one at
// a time in arrival order of their lock; calls on different sessions run in
// parallel. A sweeper thread closes sessions left idle: an unused one after two
// to three sweeper periods, a used one after 180 to 181.
//
// Thread-safe. Non-copyable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/thread.h"
#include "qvwebquery/block_pool.h"
#include "qvwebquery/relay_config.h"

// What a call returns: the answer is in va, or the call failed inside (va empty).
constexpr long kRelayDone = 0;
constexpr long kRelayFailed = 1;

struct RelayOptions {
  // Milliseconds of a steady clock; null: the platform's monotonic clock. Tests
  // set their own to move idle time on without waiting.
  std::function<uint64_t()> clockMs;
  uint32_t sweepPeriodMs = 60000;
  // False: no sweeper thread; the owner calls Sweep itself.
  bool runSweeper = true;
};

class CQVWebRelay {
 public:
  explicit CQVWebRelay(const RelayConfig& config, RelayOptions options = {});
  ~CQVWebRelay();  // Stop
  CQVWebRelay(const CQVWebRelay&) = delete;
  CQVWebRelay& operator=(const CQVWebRelay&) = delete;

  // One call: vr of n bytes in, va out (a block of the relay's pool). client:
  // the HTTP client's IPv4 address (network order; 0 when unknown, which the
  // daemon treats as an address of another machine).
  long Exchange(const void* vr, size_t n, RelayBlock* va, uint32_t client = 0);

  // One sweeper wake: closes every idle session whose time is up (sessions in a
  // call are passed over) and returns the pool's free blocks to the heap.
  void Sweep();

  // Stops the sweeper (waiting up to 3 s), wakes calls blocked on the daemon and
  // closes every session. Later calls answer 16 zero bytes. Idempotent.
  void Stop();

  size_t SessionCount() const;
  // True when no session is open (the component may be unloaded).
  bool CanUnload() const { return SessionCount() == 0; }
  RelayBlockPool& Pool() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  qvplat::Worker sweeper_;
};

// The two classes that web servers call; both behave identically.
class QORQuery {
 public:
  explicit QORQuery(CQVWebRelay& relay) : relay_(relay) {}
  QORQuery(const QORQuery&) = delete;
  QORQuery& operator=(const QORQuery&) = delete;
  long Query(const void* vr, size_t n, RelayBlock* va, uint32_t client = 0) {
    return relay_.Exchange(vr, n, va, client);
  }

 private:
  CQVWebRelay& relay_;
};

class NetProxy {
 public:
  explicit NetProxy(CQVWebRelay& relay) : relay_(relay) {}
  NetProxy(const NetProxy&) = delete;
  NetProxy& operator=(const NetProxy&) = delete;
  long swap(const void* vr, size_t n, RelayBlock* va, uint32_t client = 0) {
    return relay_.Exchange(vr, n, va, client);
  }

 private:
  CQVWebRelay& relay_;
};
