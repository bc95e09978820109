#include "qvnetctrl/pool_service.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/descriptors.h"
#include "platform/settings.h"
#include "pool.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/pipe_path.h"
#include "qvnetctrl/srv_ctrl.h"
#include "qvnetctrl/traffic.h"

namespace {
// A pipe admits up to 255 waiting instances; the local socket's backlog stands in for them.
constexpr int kLocalBacklog = 255;
constexpr uint32_t kSocketTimeoutMs = 300000;
constexpr int kAcceptWakeMs = 500;
constexpr int kStopWaitMs = 3000;
constexpr size_t kErrTextSize = 64;
constexpr int64_t kMaxPreLogonBuiltIn = 1024;
constexpr int64_t kPerAddressBuiltIn = 64;
constexpr int64_t kFirstFrameMsBuiltIn = 10000;
constexpr int64_t kPreLogonMsBuiltIn = 30000;
constexpr uint64_t kRefusalLogEveryMs = 60 * 1000;
// The descriptor reserve (see pool_service.h): at least this many, or this share of the limit.
constexpr uint64_t kReserveLeast = 64;
constexpr uint64_t kReserveShare = 8;
// How stale the count of open descriptors may be while it is far from the ceiling.
constexpr uint64_t kRecountMs = 100;
// A stop cancels the waits of this many sessions on each of at most kMaxCancellers threads.
constexpr size_t kCancelShare = 64;
constexpr size_t kMaxCancellers = 16;
}  // namespace

IPoolService::IPoolService() : pool_(new ISRVPool(this)) {}

IPoolService::~IPoolService() {
  pool_->Destory();
  // A session thread that outlived the stop still returns to the pool: it is kept.
  if (pool_->Lingering() == 0) delete pool_;
}

int IPoolService::IOPolicy(unsigned type, void* value, int get) { return pool_->IOPolicy(type, value, get); }

int IPoolService::Create(char* errText) { return pool_->Create(errText); }

void IPoolService::Destory() { pool_->Destory(); }

void IPoolService::WaitLingering() { pool_->WaitLingering(); }

int IPoolService::BadClient() { return pool_->BadClient(); }

void IPoolService::GetCounts(uint32_t* live, uint32_t* idle) { pool_->GetCounts(live, idle); }

void IPoolService::GetPreLogonCounts(uint32_t* total, uint32_t* addresses) {
  pool_->GetPreLogonCounts(total, addresses);
}

uint16_t IPoolService::ListeningPort() { return pool_->ListeningPort(); }

int ISRVPool::IOPolicy(unsigned type, void* value, int get) {
  std::lock_guard<std::mutex> hold(lock_);
  switch (type) {
    case IPoolService::kTcpPort:
      get ? std::memcpy(value, &port_, 4) : std::memcpy(&port_, value, 4);
      return 1;
    case IPoolService::kPipeName:
      if (get) {
        std::memcpy(value, pipeName_, sizeof(pipeName_));
      } else {
        const char* name = static_cast<const char*>(value);
        qvm::SetField(pipeName_, NETKeptPipeName(name ? name : ""));
      }
      return 1;
    case IPoolService::kMaxConnections:
      get ? std::memcpy(value, &maxConnections_, 4) : std::memcpy(&maxConnections_, value, 4);
      return 1;
    case IPoolService::kFrameCap:
      get ? std::memcpy(value, &frameCap_, 4) : std::memcpy(&frameCap_, value, 4);
      return 1;
    case IPoolService::kMaxPreLogon:
      get ? std::memcpy(value, &maxPreLogonSet_, 4) : std::memcpy(&maxPreLogonSet_, value, 4);
      return 1;
    case IPoolService::kMaxPreLogonPerAddress:
      get ? std::memcpy(value, &perAddressSet_, 4) : std::memcpy(&perAddressSet_, value, 4);
      return 1;
    case IPoolService::kFirstFrameMs:
      get ? std::memcpy(value, &firstFrameSet_, 4) : std::memcpy(&firstFrameSet_, value, 4);
      return 1;
    case IPoolService::kPreLogonMs:
      get ? std::memcpy(value, &preLogonMsSet_, 4) : std::memcpy(&preLogonMsSet_, value, 4);
      return 1;
    default:
      return 0;
  }
}

int ISRVPool::Create(char* errText) {
  Destory();
  if (errText) *errText = '\0';
  auto fail = [&](const char* format, int error) {
    if (errText) std::snprintf(errText, kErrTextSize, format, error);
    Destory();
    return 0;
  };
  uint32_t port;
  std::string pipeName;
  {
    std::lock_guard<std::mutex> hold(lock_);
    port = port_;
    pipeName = qvm::GetField(pipeName_);
    int64_t limit = maxPreLogonSet_ ? maxPreLogonSet_
                                    : qvplat::SettingInt("network", "max_prelogon_connections", kMaxPreLogonBuiltIn);
    maxPreLogon_ = static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, UINT32_MAX));
    limit = perAddressSet_ ? perAddressSet_
                           : qvplat::SettingInt("network", "max_prelogon_per_address", kPerAddressBuiltIn);
    perAddress_ = static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, UINT32_MAX));
    limit = firstFrameSet_ ? firstFrameSet_ : qvplat::SettingInt("network", "first_frame_ms", kFirstFrameMsBuiltIn);
    firstFrameMs_ = static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, UINT32_MAX));
    limit = preLogonMsSet_ ? preLogonMsSet_ : qvplat::SettingInt("network", "prelogon_ms", kPreLogonMsBuiltIn);
    preLogonMs_ = static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, UINT32_MAX));
    preLogonByAddress_.clear();
    preLogonByPrefix_.clear();
  }
  if ((port == 0 || port > 0xFFFF) && pipeName.empty()) return 0;

  if (port != 0) {
    if (port > 0xFFFF) return fail("bind error:%d", EINVAL);
    qvplat::ListenResult r = qvplat::TcpListen(static_cast<uint16_t>(port), qvplat::MaxListenBacklog());
    if (r.failed == qvplat::ListenResult::kSocket) return fail("socket error:%d", r.error);
    if (r.failed != qvplat::ListenResult::kOk) return fail("bind error:%d", r.error);
    boundPort_ = qvplat::LocalPort(r.fd.Get());
    tcpListen_ = std::move(r.fd);
  }
  if (!pipeName.empty()) {
    std::string path, why;
    if (!NETPipePath(pipeName, &path, &why)) return fail("bind error:%d", EINVAL);
    qvplat::ListenResult r = qvplat::LocalListen(path, 0660, kLocalBacklog);
    if (r.failed == qvplat::ListenResult::kSocket) return fail("socket error:%d", r.error);
    if (r.failed != qvplat::ListenResult::kOk) return fail("bind error:%d", r.error);
    pipePath_ = path;
    pipeListen_ = std::move(r.fd);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
  }
  if (tcpListen_.Valid()) {
    if (!StartListener(&tcpThread_, tcpListen_.Get(), false)) return fail("CreateThread Error:%d", EAGAIN);
    owner_->listenersStarted |= IPoolService::kTcpStarted;
  }
  if (pipeListen_.Valid()) {
    if (!StartListener(&pipeThread_, pipeListen_.Get(), true)) return fail("CreateThread Error:%d", EAGAIN);
    owner_->listenersStarted |= IPoolService::kPipeStarted;
  }
  return 1;
}

bool ISRVPool::StartListener(qvplat::Worker* worker, int fd, bool local) {
  // The loop holds the stop flag itself, taken while the worker surely exists.
  return worker->Start([this, fd, local, worker] { ListenLoop(fd, local, worker->StopFlag()); });
}

void ISRVPool::ListenLoop(int listenFd, bool local, std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load()) {
    if (!local) {
      // Connections closed to make room still hold a thread and a socket each: a
      // flood waits in the system's accept queue, which costs the process nothing.
      std::unique_lock<std::mutex> hold(lock_);
      if (!WaitForClosing(hold, *stop)) break;
    }
    qvplat::PeerInfo peer;
    qvplat::UniqueFd fd = qvplat::Accept(listenFd, kAcceptWakeMs, &peer);
    if (!fd.Valid()) {
      // Out of descriptors: give closing connections a moment rather than spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) usleep(10000);
      continue;
    }
    if (stop->load()) break;
    if (!local && !DescriptorRoom()) {
      std::lock_guard<std::mutex> hold(lock_);
      LogRefusal("refused: the descriptors left are the daemon's own reserve");
      continue;  // the socket closes with fd
    }
    if (!local) qvplat::SetNoDelay(fd.Get());
    qvplat::SetTimeouts(fd.Get(), kSocketTimeoutMs);
    uint32_t cap;
    ISRVCtrl::Bounds bounds;
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++liveCount_;
      // The local socket counts in no limit: root's console always gets in.
      if (!local &&
          ((maxConnections_ != 0 && liveCount_ >= maxConnections_) || !MakePreLogonRoom(peer.ipv4, nullptr))) {
        --liveCount_;
        continue;  // refused: the socket closes with fd
      }
      if (!local) CountPreLogon(peer.ipv4, 1);
      cap = frameCap_;
      bounds.firstFrameMs = firstFrameMs_;
      // Only a pool that knows logged-on connections (by their frame cap) can bound the time before logon.
      bounds.preLogonCap = frameCap_;
      bounds.preLogonMs = frameCap_ ? preLogonMs_ : 0;
    }
    ISRVCtrl* object = TakeObject();
    if (!object) {
      std::lock_guard<std::mutex> hold(lock_);
      --liveCount_;
      if (!local) CountPreLogon(peer.ipv4, -1);
      continue;
    }
    object->Attach(std::move(fd), local, peer, bounds);
    object->SetFrameCap(cap ? cap : NETMaxFrameBytes());
    // The session starts afresh before the pool may close it: a close or a
    // cancel from then on is never undone by the start.
    const bool connected = object->OnConnect() != 0;
    bool stopping = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping = !running_;
      if (stopping) {
        --liveCount_;
        if (!local) CountPreLogon(peer.ipv4, -1);
      } else {
        object->countedPreLogon_ = !local;
        object->closedForRoom_ = false;
        live_.push_back(object);
      }
    }
    if (stopping) {
      // The stop has taken the live list already: this one is the listener's to end.
      delete object;
      break;
    }
    // A refused connection is closed and the object returned by its own thread.
    if (!connected) object->MarkClose();
    object->StartServing();
  }
}

bool ISRVPool::WaitForClosing(std::unique_lock<std::mutex>& hold, const std::atomic<bool>& stop) {
  while (closing_ >= kMaxClosing) {
    if (stop.load() || !running_) return false;
    closingEnded_.wait_for(hold, std::chrono::milliseconds(kAcceptWakeMs));
  }
  return !stop.load();
}

bool ISRVPool::DescriptorRoom() {
  const uint64_t limit = qvplat::DescriptorLimit();
  if (limit == 0) return true;
  const uint64_t reserve = std::min<uint64_t>(std::max<uint64_t>(kReserveLeast, limit / kReserveShare), limit / 2);
  const uint64_t ceiling = limit - reserve;
  const uint64_t now = qvplat::MonotonicMs();
  uint64_t open = static_cast<uint64_t>(descriptorsCounted_) + acceptedSinceCount_;
  if (open >= ceiling || now - countedAtMs_ >= kRecountMs) {
    const long counted = qvplat::OpenDescriptors();
    if (counted < 0) {
      // The walk found no descriptor for itself: the accepted one took the last.
      if (errno == EMFILE || errno == ENFILE) return false;
      // Otherwise the running estimate stands until the next count succeeds.
    } else {
      descriptorsCounted_ = counted;
      acceptedSinceCount_ = 0;
      countedAtMs_ = now;
      open = static_cast<uint64_t>(counted);
    }
  }
  if (open >= ceiling) return false;
  ++acceptedSinceCount_;
  return true;
}

bool ISRVPool::MakePreLogonRoom(uint32_t address, const ISRVCtrl* except) {
  if (perAddress_ != 0) {
    auto found = preLogonByAddress_.find(address);
    if (found != preLogonByAddress_.end() && found->second >= perAddress_) {
      const bool made = CloseOldestOfAddress(address, except);
      LogRefusal(made ? "closed to make room: too many connections from one address have not logged on "
                        "([network] max_prelogon_per_address)"
                      : "refused: too many connections from one address have not logged on "
                        "([network] max_prelogon_per_address)");
      if (!made) return false;
    }
  }
  if (maxPreLogon_ != 0 && preLogonCount_ >= maxPreLogon_) {
    const bool made = CloseOldestOfFullestPrefix(address, except);
    LogRefusal(made ? "closed to make room: too many connections have not logged on "
                      "([network] max_prelogon_connections)"
                    : "refused: too many connections have not logged on ([network] max_prelogon_connections)");
    if (!made) return false;
  }
  return true;
}

uint32_t ISRVPool::PreLogonPrefix(uint32_t address) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  const uint32_t host = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
  return host >> (32 - kPreLogonPrefixBits);
}

bool ISRVPool::CloseOldestOfAddress(uint32_t address, const ISRVCtrl* except) {
  for (ISRVCtrl* object : live_) {
    if (!object->countedPreLogon_ || object == except || object->PeerAddress() != address) continue;
    CloseForRoom(object);
    return true;
  }
  return false;
}

bool ISRVPool::CloseOldestOfFullestPrefix(uint32_t address, const ISRVCtrl* except) {
  // The oldest overall would be a user waiting his prefix's turn in a braked
  // account's line: a flood from other prefixes would flush him before it came.
  // Thinning the fullest prefix costs such a flood its own connections instead.
  const uint32_t newcomer = PreLogonPrefix(address);
  auto held = [&](uint32_t prefix, uint32_t count) { return count + (prefix == newcomer ? 1 : 0); };
  // Judged over the connections that can be closed: a counted one not yet
  // live, or the one excepted, must not make its prefix the fullest and
  // leave nothing to close. The oldest wins a tie (live_ is in age order).
  ISRVCtrl* chosen = nullptr;
  uint32_t most = 0;
  for (ISRVCtrl* object : live_) {
    if (!object->countedPreLogon_ || object == except) continue;
    const uint32_t prefix = PreLogonPrefix(object->PeerAddress());
    auto found = preLogonByPrefix_.find(prefix);
    const uint32_t count = held(prefix, found == preLogonByPrefix_.end() ? 0 : found->second);
    if (count > most) {
      chosen = object;
      most = count;
    }
  }
  if (!chosen) return false;
  CloseForRoom(chosen);
  return true;
}

void ISRVPool::CloseForRoom(ISRVCtrl* object) {
  // It leaves the count now: the room is the newcomer's even before its thread notices.
  CountPreLogon(object->PeerAddress(), -1);
  object->countedPreLogon_ = false;
  object->closedForRoom_ = true;
  ++closing_;
  // A logon waiting its turn or sleeping its failure delay would keep the
  // thread and the socket for seconds: both end now.
  object->CloseFromPool();
}

void ISRVPool::CountPreLogon(uint32_t address, int step) {
  const uint32_t prefix = PreLogonPrefix(address);
  if (step > 0) {
    ++preLogonCount_;
    ++preLogonByAddress_[address];
    ++preLogonByPrefix_[prefix];
    return;
  }
  if (preLogonCount_ > 0) --preLogonCount_;
  auto found = preLogonByAddress_.find(address);
  if (found != preLogonByAddress_.end() && --found->second == 0) preLogonByAddress_.erase(found);
  auto ofPrefix = preLogonByPrefix_.find(prefix);
  if (ofPrefix != preLogonByPrefix_.end() && --ofPrefix->second == 0) preLogonByPrefix_.erase(ofPrefix);
}

void ISRVPool::LogRefusal(const char* what) {
  ++refusedSinceLog_;
  uint64_t now = qvplat::MonotonicMs();
  if (!refusalLogged_ || now - lastRefusalLogMs_ >= kRefusalLogEveryMs) {
    std::fprintf(stderr, "qvnetctrl: %u connection(s) %s\n", refusedSinceLog_, what);
    refusedSinceLog_ = 0;
    lastRefusalLogMs_ = now;
    refusalLogged_ = true;
  }
}

void ISRVPool::FrameCapChanged(ISRVCtrl* object, uint32_t cap) {
  std::lock_guard<std::mutex> hold(lock_);
  if (object->IsLocal() || object->closedForRoom_ || std::find(live_.begin(), live_.end(), object) == live_.end())
    return;
  bool preLogon = cap <= (frameCap_ ? frameCap_ : NETMaxFrameBytes());
  if (preLogon == object->countedPreLogon_) return;
  object->countedPreLogon_ = preLogon;
  CountPreLogon(object->PeerAddress(), preLogon ? 1 : -1);
}

bool ISRVPool::PeerChanged(ISRVCtrl* object, uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  if (object->closedForRoom_ || std::find(live_.begin(), live_.end(), object) == live_.end()) return false;
  const bool counted = object->countedPreLogon_;
  if (counted) CountPreLogon(object->PeerAddress(), -1);
  if (!MakePreLogonRoom(address, object)) {
    if (counted) CountPreLogon(object->PeerAddress(), 1);
    return false;
  }
  CountPreLogon(address, 1);
  object->countedPreLogon_ = true;
  object->peerAddress_ = address;
  object->local_ = false;
  return true;
}

ISRVCtrl* ISRVPool::TakeObject() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!idle_.empty()) {
      ISRVCtrl* object = idle_.back();
      idle_.pop_back();
      return object;
    }
  }
  if (!owner_->factory) return nullptr;
  ISRVCtrl* object = owner_->factory();
  if (!object) return nullptr;
  if (!object->OnCreate(this)) {
    delete object;
    return nullptr;
  }
  return object;
}

ISRVPool::Fate ISRVPool::Return(ISRVCtrl* object) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find(live_.begin(), live_.end(), object);
  if (!running_ || it == live_.end()) return kOrphan;
  live_.erase(it);
  --liveCount_;
  if (object->countedPreLogon_) CountPreLogon(object->PeerAddress(), -1);
  object->countedPreLogon_ = false;
  if (object->closedForRoom_) {
    object->closedForRoom_ = false;
    if (closing_ > 0) --closing_;
    closingEnded_.notify_all();
  }
  if (idle_.size() < kMaxIdle) {
    idle_.push_back(object);
    return kKept;
  }
  return kDestroy;
}

void ISRVPool::Destory() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
    closingEnded_.notify_all();
  }
  // Accepting ends first: no connection starts after the closing below.
  // Shutting a listening socket down wakes its thread out of poll at once.
  tcpThread_.RequestStop();
  pipeThread_.RequestStop();
  qvplat::ShutdownBoth(tcpListen_.Get());
  qvplat::ShutdownBoth(pipeListen_.Get());
  uint32_t lingering = 0;
  if (!tcpThread_.Stop(kStopWaitMs)) ++lingering;
  if (!pipeThread_.Stop(kStopWaitMs)) ++lingering;
  tcpListen_.Reset();
  if (pipeListen_.Valid()) {
    pipeListen_.Reset();
    ::unlink(pipePath_.c_str());
  }
  pipePath_.clear();
  boundPort_ = 0;
  owner_->listenersStarted = 0;

  std::vector<ISRVCtrl*> objects;
  {
    std::lock_guard<std::mutex> hold(lock_);
    objects.swap(live_);
    objects.insert(objects.end(), idle_.begin(), idle_.end());
    idle_.clear();
    liveCount_ = 0;
    closing_ = 0;
    preLogonCount_ = 0;
    preLogonByAddress_.clear();
    preLogonByPrefix_.clear();
  }
  // The objects are this stop's alone now: no thread gives its own back to the
  // pool, so none is deleted under the loops below. Every wait of every
  // connection ends, those begun since any earlier cancel included: the
  // listener has stopped, so none begins after this.
  for (ISRVCtrl* object : objects) object->RequestStop();
  CancelAll(objects);
  // With every wait cancelled the threads end one after another; the stop
  // waits while they do, and gives up once none has ended for the bound. A
  // thread still inside a handler then keeps its object (and this pool, which
  // it returns to): deleting them under the running thread would be worse
  // than the leak.
  bool progressing = true;
  for (ISRVCtrl* object : objects) {
    if (object->StopIo(progressing ? kStopWaitMs : 0)) {
      delete object;
    } else {
      progressing = false;
      ++lingering;
      std::lock_guard<std::mutex> hold(lingerLock_);
      lingeringObjects_.push_back(object);
    }
  }
  lingering_ += lingering;
  if (lingering) std::fprintf(stderr, "qvnetctrl: %u thread(s) still running after the stop, left to end\n", lingering);
}

void ISRVPool::IoEnded(ISRVCtrl* object) {
  // Under the lock: a waiter may delete the object the moment it is released.
  std::lock_guard<std::mutex> hold(lingerLock_);
  object->ioEnded_ = true;
  lingerEnded_.notify_all();
}

void ISRVPool::WaitLingering() {
  std::vector<ISRVCtrl*> ended;
  {
    std::unique_lock<std::mutex> hold(lingerLock_);
    lingerEnded_.wait(hold, [this] {
      return std::all_of(lingeringObjects_.begin(), lingeringObjects_.end(),
                         [](const ISRVCtrl* object) { return object->ioEnded_; });
    });
    ended.swap(lingeringObjects_);
  }
  for (ISRVCtrl* object : ended) delete object;
  lingering_ -= static_cast<uint32_t>(ended.size());
}

void ISRVPool::CancelAll(const std::vector<ISRVCtrl*>& objects) {
  // A session's cancel may wake every wait of a shared table (a logon brake),
  // so cancelling many one after another costs the square of their number.
  // Cancellers side by side overlap those wake-ups.
  const size_t share = kCancelShare;
  std::vector<std::thread> helpers;
  size_t from = 0;
  while (objects.size() - from > share && helpers.size() + 1 < kMaxCancellers) {
    try {
      helpers.emplace_back([&objects, from, share] {
        for (size_t i = from; i < from + share; ++i) objects[i]->CancelWaits();
      });
    } catch (...) {
      break;  // no thread to be had: this one does the rest
    }
    from += share;
  }
  for (size_t i = from; i < objects.size(); ++i) objects[i]->CancelWaits();
  for (std::thread& helper : helpers) helper.join();
}

int ISRVPool::BadClient() {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t tick = NETMinuteTick();
  for (ISRVCtrl* object : live_)
    if (object->LastActivity() + 15 < tick) return 1;
  return 0;
}

void ISRVPool::GetCounts(uint32_t* live, uint32_t* idle) {
  std::lock_guard<std::mutex> hold(lock_);
  if (live) *live = static_cast<uint32_t>(live_.size());
  if (idle) *idle = static_cast<uint32_t>(idle_.size());
}

void ISRVPool::GetPreLogonCounts(uint32_t* total, uint32_t* addresses) {
  std::lock_guard<std::mutex> hold(lock_);
  if (total) *total = preLogonCount_;
  if (addresses) *addresses = static_cast<uint32_t>(preLogonByAddress_.size());
}

uint16_t ISRVPool::ListeningPort() { return boundPort_; }
