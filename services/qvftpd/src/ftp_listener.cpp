#include "ftp_listener.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "ftp_domain_store.h"
#include "ftp_logon.h"
#include "ftp_session.h"
#include "platform/settings.h"
#include "platform/socket_endpoints.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"

namespace {

constexpr size_t kQueueLimit = 64;
// The listener's longest sleep: its queue and its once-a-second work wait at
// most this long.
constexpr int kListenWaitMs = 100;
constexpr int64_t kDefaultMaxPrelogon = 1024;
// Twice the frame listeners' share: an FTP client opens a control connection
// per parallel transfer, and a gateway may carry many such clients. The
// domain's maxonline below it needs no share: there a newcomer closes only a
// waiting connection that is silent or one of a crowd (see WaitingToClose).
constexpr int64_t kDefaultPrelogonPerAddress = 128;
// A waiting connection that sent nothing for this long may give its place to
// a newcomer at maxonline; a person typing a password between USER and PASS
// sends his lines sooner.
constexpr uint32_t kSilentForRoomSeconds = 5;

size_t SettingCount(const char* key, int64_t fallback) {
  return static_cast<size_t>(std::max<int64_t>(0, qvplat::SettingInt("ftp", key, fallback)));
}

}  // namespace

CFtpListener::CFtpListener(CQVFTPService& service) : service_(service) {}

CFtpListener::~CFtpListener() {
  {
    // Every session's waits end now, in parallel, so that the listener's
    // thread is not held by one it is closing itself; a session it accepts
    // from now on is stopped before it joins the list.
    std::lock_guard<std::mutex> hold(listLock_);
    closing_ = true;
    for (const std::shared_ptr<CFtpSession>& session : sessions_) session->RequestStop();
  }
  // The listener's own thread uses this object to its end; once it has ended,
  // no session starts any more.
  worker_.Stop(qvplat::Worker::kUntilEnded);
  socket_.Reset();
  // Every session thread has been told to stop by now, also those let go
  // before (their stop came with the letting go).
  {
    std::unique_lock<std::mutex> hold(threadsLock_);
    threadsEnded_.wait(hold, [this] { return sessionThreads_ == 0; });
  }
  RemoveAll();
}

void CFtpListener::SessionThreadBegins() {
  std::lock_guard<std::mutex> hold(threadsLock_);
  ++sessionThreads_;
}

void CFtpListener::SessionThreadEnded() {
  std::lock_guard<std::mutex> hold(threadsLock_);
  --sessionThreads_;
  // Under the lock: the destructor may free the listener the moment it is released.
  threadsEnded_.notify_all();
}

bool CFtpListener::Start(std::string* error) {
  // Start runs under the facade's own lock: the record comes from the store.
  tagFtpDomain domain = service_.Store().SnapshotDomain();
  qvplat::ListenResult r = qvplat::TcpListenOn(domain.bindAddress, domain.port, qvplat::MaxListenBacklog());
  char text[64];
  if (r.failed == qvplat::ListenResult::kSocket) {
    std::snprintf(text, sizeof text, "create socket error:%d", r.error);
    *error = text;
    return false;
  }
  if (r.failed != qvplat::ListenResult::kOk) {
    std::snprintf(text, sizeof text, "bind Error:%d", r.error);
    *error = text;
    return false;
  }
  socket_ = std::move(r.fd);
  port_ = qvplat::LocalPort(socket_.Get());
  maxPrelogon_ = SettingCount("max_prelogon_connections", kDefaultMaxPrelogon);
  prelogonPerAddress_ = SettingCount("max_prelogon_per_address", kDefaultPrelogonPerAddress);
  if (!worker_.Start([this] { Run(); })) {
    socket_.Reset();
    *error = "CreateThread Error";
    return false;
  }
  return true;
}

void CFtpListener::Post(const Message& m) {
  std::lock_guard<std::mutex> hold(queueLock_);
  if (queue_.size() >= kQueueLimit) return;  // the once-a-second pass finds finished sessions anyway
  queue_.push_back(m);
}

void CFtpListener::CloseAllSessions() { Post({kCloseAll, nullptr, 0}); }

void CFtpListener::CloseSession(uint32_t onlineId) { Post({kCloseOnline, nullptr, onlineId}); }

void CFtpListener::SessionFinished(CFtpSession* session) { Post({kCloseSession, session, 0}); }

void CFtpListener::Remove(SessionList::iterator it) {
  std::shared_ptr<CFtpSession> session = *it;
  {
    std::lock_guard<std::mutex> hold(listLock_);
    sessions_.erase(it);
    sessionCount_.store(sessions_.size());
  }
  session->Stop();
}

void CFtpListener::RemoveAll() {
  while (!sessions_.empty()) Remove(sessions_.begin());
}

void CFtpListener::RemoveFinished() {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    auto next = std::next(it);
    if ((*it)->Finished()) Remove(it);
    it = next;
  }
}

void CFtpListener::HandleMessages() {
  std::deque<Message> batch;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    batch.swap(queue_);
  }
  for (const Message& m : batch) {
    if (m.what == kCloseAll) {
      RemoveAll();
      continue;
    }
    // A finished session is found by its flag below; its message only wakes
    // the pass. (Matching by address could hit a newer session that reuses
    // the memory of one already removed.)
    if (m.what != kCloseOnline) continue;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      // The caller knows the low 32 bits of the id; widening them with their
      // sign would miss every id from 2^31 on.
      uint64_t id = (*it)->OnlineIdAtomic();
      if (id != 0 && static_cast<uint32_t>(id) == static_cast<uint32_t>(m.onlineId)) {
        Remove(it);
        break;
      }
    }
  }
  RemoveFinished();
}

void CFtpListener::EverySecond() {
  CFtpDomainManager& store = service_.Store();
  if (!recordedDate_) recordedDate_ = YYYYMMDD.load();
  auto config = std::make_unique<tagFtpConfig>();
  store.GetConfig(config.get());
  const uint32_t now = TIME_TICK.load();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    auto next = std::next(it);
    uint32_t last = (*it)->LastActivity();
    if (config->active && last != 0 && now > last && now - last > config->active * 60) {
      Remove(it);
    } else if (uint32_t user = (*it)->DueOnlineReport(now)) {
      store.ReportOnline(user, 60);
    }
    it = next;
  }
  if (++seconds_ > 60) {
    seconds_ = 0;
    store.SaveTodayCounts();
  }
  int32_t today = YYYYMMDD.load();
  if (today != recordedDate_) {
    store.OnDateChange();
    recordedDate_ = today;
  }
}

CFtpListener::SessionList::iterator CFtpListener::OldestWaiting(bool byAddress, uint32_t address,
                                                                size_t* waiting) {
  *waiting = 0;
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const CFtpSession& session = **it;
    if (session.Finished() || session.OnlineIdAtomic() != 0) continue;
    if (byAddress && session.PeerKey() != address) continue;
    ++*waiting;
    oldest = it;  // newest first: the last one found has waited longest
  }
  return oldest;
}

void CFtpListener::CloseForRoom(SessionList::iterator it, const char* bound, size_t waiting) {
  Remove(it);
  // Each closed connection would otherwise cost a log line; a flood is
  // summed up once a minute.
  ++closedForRoom_;
  const uint32_t now = TIME_TICK.load();
  if (lastPrelogonLog_ != 0 && now - lastPrelogonLog_ < 60) return;
  char text[160];
  std::snprintf(text, sizeof text, "%zu connections wait for their logon: %u more closed to make room (%s)", waiting,
                closedForRoom_, bound);
  service_.Log(QV_LOG_ERROR, QV_LOG_SERVICE, 0, "", text, 0);
  lastPrelogonLog_ = now ? now : 1;
  closedForRoom_ = 0;
}

bool CFtpListener::MakeRoom(uint32_t address, uint32_t maxonline) {
  size_t waiting = 0;
  // Sessions that ended by themselves hold no place.
  RemoveFinished();
  if (prelogonPerAddress_) {
    auto oldest = OldestWaiting(true, address, &waiting);
    if (waiting >= prelogonPerAddress_) CloseForRoom(oldest, "[ftp] max_prelogon_per_address", waiting);
  }
  if (maxPrelogon_) {
    auto oldest = OldestWaiting(false, 0, &waiting);
    if (waiting >= maxPrelogon_) CloseForRoom(oldest, "[ftp] max_prelogon_connections", waiting);
  }
  // More than one goes when maxonline was lowered while the domain ran.
  while (maxonline && sessions_.size() >= maxonline) {
    auto closing = WaitingToClose(address, &waiting);
    if (closing == sessions_.end()) return false;  // the places are logged-on sessions' or busy logons'
    CloseForRoom(closing, "maxonline", waiting);
  }
  return true;
}

CFtpListener::SessionList::iterator CFtpListener::WaitingToClose(uint32_t address, size_t* waiting) {
  // Waiting places per address, the newcomer's included: a crowd that comes
  // back closes its own connections first.
  std::unordered_map<uint32_t, size_t> places;
  ++places[address];
  *waiting = 0;
  for (const std::shared_ptr<CFtpSession>& session : sessions_)
    if (!session->Finished() && session->OnlineIdAtomic() == 0) {
      ++places[session->PeerKey()];
      ++*waiting;
    }
  const uint32_t now = TIME_TICK.load();
  auto chosen = sessions_.end();
  size_t chosenPlaces = 0;
  uint32_t chosenActivity = 0;
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const CFtpSession& session = **it;
    if (session.Finished() || session.OnlineIdAtomic() != 0) continue;
    const uint32_t activity = session.LastActivity();
    const size_t held = places[session.PeerKey()];
    const bool silent = now - activity >= kSilentForRoomSeconds && activity <= now;
    // Of an address holding more than one place, the most: its users share
    // its fate; a lone waiting connection that is busy keeps its place.
    if (!silent && held < 2) continue;
    if (chosen == sessions_.end() || held > chosenPlaces || (held == chosenPlaces && activity <= chosenActivity)) {
      chosen = it;
      chosenPlaces = held;
      chosenActivity = activity;
    }
  }
  // Only the address (or one of the addresses) holding most places may lose a busy connection.
  if (chosen != sessions_.end() && chosenPlaces >= 2) {
    size_t most = 0;
    for (const auto& [peer, n] : places) most = std::max(most, n);
    if (chosenPlaces < most) return sessions_.end();
  }
  return chosen;
}

void CFtpListener::AcceptOne() {
  qvplat::PeerInfo peer;
  qvplat::UniqueFd fd = qvplat::Accept(socket_.Get(), 0, &peer);
  if (!fd.Valid()) return;
  qvplat::SetNoDelay(fd.Get());
  qvplat::SetTimeouts(fd.Get(), 30000);
  unsigned char address[4];
  std::memcpy(address, &peer.ipv4, 4);
  auto config = std::make_unique<tagFtpConfig>();
  service_.Store().GetConfig(config.get());
  // The IP rules come first: an address they refuse closes no one's
  // connection to make room for itself.
  uint32_t slot = 0;
  unsigned long result = service_.Online().CHKAccess(nullptr, address, config->ipaccess, 64, 0);
  if (result == QV_ERR_IPADDRESS) slot = kFtpSlotIpDenied;
  if (result == QV_ERR_OVERMAX) slot = kFtpSlotOverMax;
  if (!slot && !MakeRoom(peer.ipv4, config->maxonline)) slot = kFtpSlotOverMax;
  if (slot) {
    std::string refusal = "421 " + service_.Store().Message(slot);
    qvplat::SendAll(fd.Get(), refusal.data(), refusal.size());
    return;
  }
  auto session = std::make_shared<CFtpSession>(*this, service_, std::move(fd), address);
  if (!session->Start()) return;
  {
    std::lock_guard<std::mutex> hold(listLock_);
    if (!closing_) {
      sessions_.push_front(session);
      sessionCount_.store(sessions_.size());
      return;
    }
  }
  session->Stop();  // accepted while the listener closes: it ends with the others
}

void CFtpListener::Run() {
  while (!worker_.StopRequested()) {
    service_.Store().SaveIfDue();
    uint32_t tick = TIME_TICK.load();
    if (tick != lastTick_) {
      lastTick_ = tick;
      EverySecond();
    }
    HandleMessages();
    if (qvplat::WaitReadable(socket_.Get(), kListenWaitMs) == qvplat::Wait::kReady) AcceptOne();
  }
}
