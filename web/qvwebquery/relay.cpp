#include "qvwebquery/relay.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <vector>

#include "daemon_link.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "qvnetctrl/frame.h"
#include "session_id.h"

namespace {

constexpr size_t kAnswerLength = 16;
constexpr size_t kIdLength = relay::kSessionIdLength;
constexpr size_t kFrameStart = kIdLength + sizeof(tagNetHeader);
// Idle sweeper periods after which a session goes: unused since it was opened, or used.
constexpr uint64_t kUnusedPeriods = 2;
constexpr uint64_t kUsedPeriods = 180;

struct Session {
  char id[kIdLength];
  // Held for a whole exchange: calls on one session run one at a time.
  std::mutex callLock;
  bool closed = false;  // under callLock
  // Guards closing fd against Stop shutting it down from another thread; the
  // exchange reads fd under callLock, which every close also holds.
  std::mutex fdLock;
  qvplat::UniqueFd fd;
  // Under the list lock:
  uint32_t users = 0;  // calls that found the session and have not finished
  bool used = false;
  uint64_t lastTouchMs = 0;

  // With callLock held: marks the session closed and closes its connection.
  void CloseConnection() {
    closed = true;
    std::lock_guard<std::mutex> hold(fdLock);
    fd.Reset();
  }
};

using SessionPtr = std::shared_ptr<Session>;

}  // namespace

struct CQVWebRelay::State {
  RelayConfig config;
  std::function<uint64_t()> clock;
  uint64_t periodMs;
  std::shared_ptr<RelayBlockPool> pool = RelayBlockPool::Create();

  mutable std::mutex listLock;
  std::list<SessionPtr> sessions;  // newest first
  bool stopping = false;           // under listLock

  std::mutex wakeLock;
  std::condition_variable wake;
  bool stopSweeper = false;  // under wakeLock

  uint64_t Now() const { return clock ? clock() : qvplat::MonotonicMs(); }

  // The answer of fixed form: first byte, then zeros. kRelayFailed without memory.
  long Answer(RelayBlock* va, char first = 0) {
    *va = pool->Take(kAnswerLength);
    if (va->Empty()) return kRelayFailed;
    va->Data()[0] = first;
    return kRelayDone;
  }

  long Open(RelayBlock* va, uint32_t client);
  SessionPtr Find(const char* id);
  void Finish(const SessionPtr& session);
  void Unlink(const SessionPtr& session);
  // With callLock held: marks the session closed, unlinks it and closes its connection.
  void CloseLocked(const SessionPtr& session);
  void Sweep();
  void Stop();
};

long CQVWebRelay::State::Open(RelayBlock* va, uint32_t client) {
  {
    std::lock_guard<std::mutex> hold(listLock);
    if (stopping) return Answer(va);
  }
  qvplat::UniqueFd fd = relay::OpenDaemonLink(config, client, *pool);
  if (!fd.Valid()) return Answer(va, '1');
  SessionPtr session;
  try {
    session = std::make_shared<Session>();
  } catch (const std::bad_alloc&) {
    return Answer(va, '2');
  }
  session->fd = std::move(fd);
  RelayBlock answer = pool->Take(kAnswerLength);
  if (answer.Empty()) return kRelayFailed;
  {
    std::lock_guard<std::mutex> hold(listLock);
    if (stopping) return Answer(va);
    // Drawn again on the (unlikely) clash with a live session.
    for (;;) {
      if (!relay::NewSessionId(session->id)) return Answer(va);
      bool clash = std::any_of(sessions.begin(), sessions.end(), [&](const SessionPtr& s) {
        return std::memcmp(s->id, session->id, kIdLength) == 0;
      });
      if (!clash) break;
    }
    session->lastTouchMs = Now();
    sessions.push_front(session);
  }
  std::memcpy(answer.Data(), session->id, kIdLength);
  *va = std::move(answer);
  return kRelayDone;
}

SessionPtr CQVWebRelay::State::Find(const char* id) {
  std::lock_guard<std::mutex> hold(listLock);
  for (const SessionPtr& s : sessions) {
    if (std::memcmp(s->id, id, kIdLength) != 0) continue;
    ++s->users;
    s->used = true;
    s->lastTouchMs = Now();
    return s;
  }
  return nullptr;
}

void CQVWebRelay::State::Finish(const SessionPtr& session) {
  std::lock_guard<std::mutex> hold(listLock);
  --session->users;
  session->lastTouchMs = Now();
}

void CQVWebRelay::State::Unlink(const SessionPtr& session) {
  std::lock_guard<std::mutex> hold(listLock);
  sessions.remove(session);
}

void CQVWebRelay::State::CloseLocked(const SessionPtr& session) {
  if (session->closed) return;
  Unlink(session);
  session->CloseConnection();
}

void CQVWebRelay::State::Sweep() {
  std::vector<SessionPtr> expired;
  {
    std::lock_guard<std::mutex> hold(listLock);
    uint64_t now = Now();
    for (auto it = sessions.begin(); it != sessions.end();) {
      Session& s = **it;
      uint64_t limit = (s.used ? kUsedPeriods : kUnusedPeriods) * periodMs;
      if (s.users == 0 && now > s.lastTouchMs && now - s.lastTouchMs > limit) {
        expired.push_back(*it);
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Connections close outside the list lock; no call holds these sessions (users
  // was 0 under the lock and they can no longer be found).
  for (const SessionPtr& s : expired) {
    std::lock_guard<std::mutex> call(s->callLock);
    s->CloseConnection();
  }
  pool->Trim();
}

void CQVWebRelay::State::Stop() {
  std::list<SessionPtr> all;
  {
    std::lock_guard<std::mutex> hold(listLock);
    stopping = true;
    all.swap(sessions);
  }
  // First wake every call blocked on the daemon, then close each session once its
  // call has given it up.
  for (const SessionPtr& s : all) {
    std::lock_guard<std::mutex> hold(s->fdLock);
    if (s->fd.Valid()) qvplat::ShutdownBoth(s->fd.Get());
  }
  for (const SessionPtr& s : all) {
    std::lock_guard<std::mutex> call(s->callLock);
    s->CloseConnection();
  }
}

CQVWebRelay::CQVWebRelay(const RelayConfig& config, RelayOptions options) : state_(std::make_shared<State>()) {
  state_->config = config;
  state_->clock = std::move(options.clockMs);
  state_->periodMs = options.sweepPeriodMs ? options.sweepPeriodMs : 1;
  if (options.runSweeper) {
    // The body keeps the state alive: a sweeper that misses its stop bound is
    // detached, not killed.
    std::shared_ptr<State> state = state_;
    sweeper_.Start([state] {
      for (;;) {
        {
          std::unique_lock<std::mutex> hold(state->wakeLock);
          if (state->wake.wait_for(hold, std::chrono::milliseconds(state->periodMs),
                                   [&] { return state->stopSweeper; }))
            return;
        }
        state->Sweep();
      }
    });
  }
}

CQVWebRelay::~CQVWebRelay() { Stop(); }

void CQVWebRelay::Stop() {
  {
    std::lock_guard<std::mutex> hold(state_->wakeLock);
    state_->stopSweeper = true;
  }
  state_->wake.notify_all();
  sweeper_.Stop(3000);
  state_->Stop();
}

void CQVWebRelay::Sweep() { state_->Sweep(); }

size_t CQVWebRelay::SessionCount() const {
  std::lock_guard<std::mutex> hold(state_->listLock);
  return state_->sessions.size();
}

RelayBlockPool& CQVWebRelay::Pool() const { return *state_->pool; }

long CQVWebRelay::Exchange(const void* vr, size_t n, RelayBlock* va, uint32_t client) {
  try {
    va->Release();
    State& state = *state_;
    const char* bytes = static_cast<const char*>(vr);
    if (n < kIdLength) return state.Answer(va);
    static const char kZeroId[kIdLength] = {};
    if (std::memcmp(bytes, kZeroId, kIdLength) == 0) return state.Open(va, client);

    SessionPtr session = state.Find(bytes);
    if (!session) return state.Answer(va);
    RelayBlock reply;
    bool exchanged = false;
    {
      std::lock_guard<std::mutex> call(session->callLock);
      if (!session->closed && n >= kFrameStart) {
        tagNetHeader header;
        std::memcpy(&header, bytes + kIdLength, sizeof(header));
        // A frame whose body differs from its header's length would leave the
        // daemon waiting for bytes or reading the next call's as this body.
        if (NETHeaderFits(header, NETMaxFrameBytes()) && NETWireLength(header) == n - kFrameStart)
          exchanged = relay::ExchangeFrame(session->fd.Get(), bytes + kIdLength, n - kIdLength, *state.pool, &reply);
      }
      if (!exchanged) state.CloseLocked(session);
    }
    state.Finish(session);
    if (!exchanged) return state.Answer(va);
    *va = std::move(reply);
    return kRelayDone;
  } catch (...) {
    va->Release();
    return kRelayFailed;
  }
}
