#include "qvnetctrl/srv_ctrl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "pool.h"
#include "qvmemory/alloc.h"
#include "qvnetctrl/traffic.h"

namespace {
// How often a serving thread looks at the idle rule and the stop flag while it waits.
constexpr int kWakeMs = 250;
// A receive buffer or kept reply block above this is given back when its connection goes quiet.
constexpr uint32_t kKeepBuffer = (1u << 20) + kNETBodySlack;
}  // namespace

ISRVCtrl::ISRVCtrl() : frameCap_(NETMaxFrameBytes()) {}

ISRVCtrl::~ISRVCtrl() {
  StopIo(3000);
  try {
    OnClose();
  } catch (...) {
  }
  QVMFree(recvBuffer_);
}

int ISRVCtrl::OnCreate(void* pool) {
  pool_ = static_cast<ISRVPool*>(pool);
  sendSlot_.reset(new (std::nothrow) QVMData);
  if (!sendSlot_) return 0;
  lastActivity_ = NETMinuteTick();
  if (!io_.Start([this] {
        // An object whose thread ended at a stop is still there: its pool may
        // be waiting for this end (one that a stop gave up on is never freed before it).
        if (IoThread() && pool_) pool_->IoEnded(this);
      })) {
    sendSlot_.reset();
    return 0;
  }
  return 1;
}

int ISRVCtrl::OnConnect() {
  sendLimit_ = recvLimit_ = 0;
  received_ = 0;
  closeMark_ = false;
  lastActivity_ = NETMinuteTick();
  return 1;
}

void ISRVCtrl::OnClose() {
  std::lock_guard<std::mutex> hold(stateLock_);
  if (fd_ >= 0) {
    qvplat::UniqueFd closing(fd_);
    fd_ = -1;
  }
  if (state_ != kEnd) state_ = kIdle;
  received_ = 0;
}

int ISRVCtrl::SendData(QVMData* frame) {
  sendSlot_->Attach(frame);
  return 1;
}

void ISRVCtrl::SetRateLimits(uint32_t sendLimit, uint32_t recvLimit) {
  sendLimit_ = sendLimit;
  recvLimit_ = recvLimit;
}

void ISRVCtrl::SetFrameCap(uint32_t bytes) {
  const bool wasLoggedOn = LoggedOn();
  frameCap_ = std::min(bytes, NETMaxFrameBytes());
  if (wasLoggedOn && !LoggedOn()) preLogonSinceMs_ = qvplat::MonotonicMs();
  if (pool_) pool_->FrameCapChanged(this, frameCap_);
}

void ISRVCtrl::Attach(qvplat::UniqueFd fd, bool local, const qvplat::PeerInfo& peer, const Bounds& bounds) {
  std::lock_guard<std::mutex> hold(stateLock_);
  fd_ = fd.Release();
  local_ = local;
  bounds_ = bounds;
  attachedMs_ = qvplat::MonotonicMs();
  preLogonSinceMs_ = attachedMs_;
  frameArrived_ = false;
  peerAddress_ = peer.ipv4;
  std::memset(peerText_, 0, sizeof(peerText_));
  peer.text.copy(peerText_, sizeof(peerText_) - 1);
}

bool ISRVCtrl::SpeakFor(uint32_t address, const char* text) {
  if (pool_ && !pool_->PeerChanged(this, address)) return false;
  if (!pool_) {
    peerAddress_ = address;
    local_ = false;
  }
  std::memset(peerText_, 0, sizeof(peerText_));
  std::strncpy(peerText_, text ? text : "", sizeof(peerText_) - 1);
  return true;
}

// Notifying under the lock matters: once the lock is released the I/O thread may
// serve a short connection and delete its object, condition variable and all.
void ISRVCtrl::StartServing() {
  std::lock_guard<std::mutex> hold(stateLock_);
  if (state_ == kEnd) return;
  state_ = kServing;
  stateChanged_.notify_all();
}

void ISRVCtrl::RequestStop() {
  io_.RequestStop();
  std::lock_guard<std::mutex> hold(stateLock_);
  state_ = kEnd;
  qvplat::ShutdownBoth(fd_);
  stateChanged_.notify_all();
}

void ISRVCtrl::CloseFromPool() {
  MarkClose();
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    qvplat::ShutdownBoth(fd_);
  }
  CancelWaits();
}

bool ISRVCtrl::StopIo(int timeoutMs) {
  RequestStop();
  return io_.Stop(timeoutMs);
}

bool ISRVCtrl::IoThread() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(stateLock_);
      stateChanged_.wait(hold, [this] { return state_ == kEnd || (state_ == kServing && fd_ >= 0); });
      if (state_ == kEnd) return true;
    }
    Serve();
    try {
      OnClose();
    } catch (...) {
    }
    closeMark_ = false;
    ResetReceiveBuffer();
    sendSlot_->Release();
    replyBlock_.Release();
    nextRead_ = 0;
    unitFollows_ = false;
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      if (state_ == kEnd) return true;
    }
    if (pool_ && pool_->Return(this) == ISRVPool::kDestroy) {
      // Eight idle objects are kept already; this one ends with its own thread,
      // which must not wait for itself.
      io_.Stop(0);
      delete this;
      return false;
    }
  }
}

void ISRVCtrl::Serve() {
  for (;;) {
    if (closeMark_ || io_.StopRequested()) return;
    if (LastActivity() + 3 < NETMinuteTick()) return;  // idle for more than 3 minute ticks
    // A connection that never sends a whole frame holds a place of those not logged on;
    // one that trickles bytes, or frames that never log on, would hold it as long.
    const uint64_t now = qvplat::MonotonicMs();
    if (!frameArrived_ && bounds_.firstFrameMs != 0 && now - attachedMs_ >= bounds_.firstFrameMs) return;
    if (bounds_.preLogonMs != 0 && !LoggedOn() && now - preLogonSinceMs_ >= bounds_.preLogonMs) return;
    if (sendSlot_->Length() && !SendPending()) return;
    if (nextRead_ == 0) return;
    if (held_ < nextRead_) {
      if (!ReceiveUnit()) return;
      if (held_ < nextRead_) continue;
    }
    // Closed to make room meanwhile: what arrived is not looked at.
    if (closeMark_) return;
    // Before logon, a peer that has gone can use no answer: its unit (a logon,
    // most likely) costs no check and no wait. A flood of connections that
    // send and close at once thus drains as fast as it is accepted.
    if (bounds_.preLogonCap != 0 && !local_ && !LoggedOn() && qvplat::PeerClosed(fd_)) return;
    if (!HandleUnit()) return;
    unitFollows_ = sendSlot_->Length() == 0;
    lastActivity_ = NETMinuteTick();
  }
}

bool ISRVCtrl::HandleUnit() {
  received_ = held_;
  // The session may read past a short unit up to the body buffer size: only that
  // tail is cleared, never the bytes that the unit itself overwrote.
  uint64_t room = std::min<uint64_t>(NETBodyRoom(held_, bodyBufferSize_), recvCapacity_);
  if (room > held_) std::memset(recvBuffer_ + held_, 0, room - held_);
  unsigned used;
  try {
    used = OnRecv(recvBuffer_, 1);
  } catch (...) {
    return false;
  }
  if (closeMark_) return false;
  if (used >= held_) {
    held_ = 0;
  } else if (used > 0) {
    std::memmove(recvBuffer_, recvBuffer_ + used, held_ - used);
    held_ -= used;
  }
  return true;
}

bool ISRVCtrl::Feed(const void* data, size_t n) {
  const char* from = static_cast<const char*>(data);
  while (n > 0) {
    if (closeMark_ || nextRead_ == 0) return false;
    if (!EnsureReceiveBuffer(NETBodyRoom(nextRead_, bodyBufferSize_))) return false;
    size_t take = std::min<size_t>(n, nextRead_ - held_);
    std::memcpy(recvBuffer_ + held_, from, take);
    held_ += static_cast<uint32_t>(take);
    from += take;
    n -= take;
    if (held_ >= nextRead_ && !HandleUnit()) return false;
  }
  return !closeMark_;
}

bool ISRVCtrl::SendPending() {
  uint64_t start = qvplat::MonotonicMs();
  uint32_t n = sendSlot_->Length();
  if (!qvplat::SendAll(fd_, sendSlot_->Buffer(), n)) return false;
  NETRateWait(start, n, sendLimit_);
  net_dn_bytes += n;
  lastActivity_ = NETMinuteTick();
  // Fresh pages for every large reply cost more than the bytes themselves.
  replyBlock_.Attach(sendSlot_.get());
  return true;
}

char* ISRVCtrl::ReplyBuffer(QVMData* frame, unsigned long n) {
  if (replyBlock_.Capacity() <= n) {
    replyBlock_.Release();
    return frame->GetBuf(n);
  }
  frame->Attach(&replyBlock_);
  return frame->Resize(n);
}

// Waits a short while for bytes of the current unit; false when the connection must close.
bool ISRVCtrl::ReceiveUnit() {
  if (!EnsureReceiveBuffer(NETBodyRoom(nextRead_, bodyBufferSize_))) return false;
  if (unitFollows_) {
    unitFollows_ = false;
    const uint64_t start = qvplat::MonotonicMs();
    const long got = qvplat::RecvWaiting(fd_, recvBuffer_ + held_, nextRead_ - held_);
    if (got > 0) return Received(start, got);
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
  }
  switch (qvplat::WaitReadable(fd_, kWakeMs)) {
    case qvplat::Wait::kTimeout:
      // A large buffer stays while frames keep coming (fresh pages cost more than
      // the bytes), and goes back once the connection has been quiet for a wait.
      if (held_ == 0 && recvCapacity_ > kKeepBuffer) ResetReceiveBuffer();
      if (replyBlock_.Capacity() > kKeepBuffer) replyBlock_.Release();
      return true;
    case qvplat::Wait::kError: return false;
    case qvplat::Wait::kReady: break;
  }
  const uint64_t start = qvplat::MonotonicMs();
  const long got = qvplat::RecvSome(fd_, recvBuffer_ + held_, nextRead_ - held_);
  if (got <= 0) return false;
  return Received(start, got);
}

bool ISRVCtrl::Received(uint64_t start, long got) {
  NETRateWait(start, static_cast<uint64_t>(got), recvLimit_);
  net_up_bytes += got;
  held_ += static_cast<uint32_t>(got);
  lastActivity_ = NETMinuteTick();
  return true;
}

bool ISRVCtrl::EnsureReceiveBuffer(uint64_t size) {
  if (recvCapacity_ >= size) return true;
  unsigned long capacity = 0;
  char* grown = QVMAlloc(size, &capacity);
  if (!grown) return false;
  if (held_) std::memcpy(grown, recvBuffer_, held_);
  QVMFree(recvBuffer_);
  recvBuffer_ = grown;
  recvCapacity_ = static_cast<uint32_t>(capacity);
  return true;
}

void ISRVCtrl::ResetReceiveBuffer() {
  QVMFree(recvBuffer_);
  recvCapacity_ = 0;
  held_ = 0;
}
