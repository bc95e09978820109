// Construction, start, stop, minute and day work of the system module.
#include "qvdaemon/system_module.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core_config.h"
#include "relay_key.h"
#include "qvdaemon/cmd_pool.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/peer_updater.h"
#include "qvdaemon/update_check.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvfile/quota.h"
#include "qvflclt/fl_client.h"
#include "qvflclt/trans_worker.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvplus/install.h"
#include "qvdbclt/db_trans_worker.h"
#include "qvplus/system.h"
#include "qvtimer/clock.h"
#include "stage_upkeep.h"
#include "table_worker.h"

namespace {
std::atomic<CSystemModule*> g_module{nullptr};

// What a stop leaves to a job that outlived its bound: held here, not lost,
// for the rest of the process (the job's thread still uses it). Never freed,
// not even at exit, where the job may still run.
std::mutex g_lingeringLock;
std::vector<void*>* g_lingering = new std::vector<void*>;

template <typename T>
void KeepLingering(std::unique_ptr<T>& owned) {
  if (!owned) return;
  std::lock_guard<std::mutex> hold(g_lingeringLock);
  g_lingering->push_back(owned.release());
}

// A transfer client found a peer after logging on to it: the peer updater
// exchanges packages with it.
void FoundPeer(CPeerUpdater::ClientKind by, int direction, unsigned long* const versions, tagNetConnInfo* info) {
  CSystemModule* m = CSystemModule::Instance();
  if (!m || !m->PeerUpdater() || !versions || !info) return;
  uint32_t words[4];
  for (int k = 0; k < 4; ++k) words[k] = static_cast<uint32_t>(versions[k]);
  m->PeerUpdater()->OnPeerFound(by, static_cast<uint8_t>(direction), words, *info);
}
void FoundPeerDB(int direction, unsigned long* const versions, tagNetConnInfo* info) {
  FoundPeer(CPeerUpdater::ClientKind::Database, direction, versions, info);
}
void FoundPeerFL(int direction, unsigned long* const versions, tagNetConnInfo* info) {
  FoundPeer(CPeerUpdater::ClientKind::File, direction, versions, info);
}

}  // namespace

CSystemModule* CSystemModule::Instance() { return g_module.load(); }

CSystemModule::CSystemModule() {
  systemLog_ = std::make_unique<IQVLogCtrl>(0, "%sloginfo/system/", MAIN_PATH);
  ftpLog_ = std::make_unique<IQVLogCtrl>(0, "%sloginfo/ftpservice/", MAIN_PATH);
  g_module.store(this);
  // Until the first pass of the main loop the clock copy would be empty, and
  // every schedule check of the services would see no window.
  if (TIME_TICK.load() == 0) QVTKeepwatch();
  QVIIsUpdate(static_cast<unsigned long>(WEEK.load()), static_cast<unsigned long>(YYYYMMDD.load()),
              static_cast<unsigned long>(HHMMSS.load()));
  QVPGetNetcard(cards_);
  QVFileInitialize("quota=1;");
}

CSystemModule::~CSystemModule() {
  Stop();
  domains_.clear();
  systemLog_->Flush();
  ftpLog_->Flush();
  CSystemModule* self = this;
  g_module.compare_exchange_strong(self, nullptr);
}

void CSystemModule::Fail(std::string* error, const char* text) {
  systemLog_->Error(QV_LOG_SERVICE, 0, "system", "%s", text);
  systemLog_->Flush();
  if (error) *error = text;
}

bool CSystemModule::Start(std::string* error) { return Start(StartOptions{}, error); }

bool CSystemModule::Start(const StartOptions& options, std::string* error) {
  if (started_) return true;
  LoadConfig();

  {
    std::lock_guard<std::mutex> hold(updateCheckLock_);
    updateCheck_ = std::make_unique<CUpdateCheck>();
  }
  QVDOpenStages(*systemLog_);
  peerUpdater_ = std::make_unique<CPeerUpdater>(MAIN_PATH, cards_);
  peerUpdater_->Start();
  flService_ = std::make_unique<CQVFLService>(0, 0);
  dbService_ = std::make_unique<CQVDBService>(0, 0);
  flClient_ = std::make_unique<CQVFLClient>(0, 0, &FoundPeerFL);
  dbClient_ = std::make_unique<CQVDBClient>(&FoundPeerDB);
  if (!flService_ || !dbService_ || !flClient_ || !dbClient_) {
    Fail(error, "create system module error");
    return false;
  }
  const tagSysSetting settings = GetSettings();
  if (!(settings.access & (QVD_ACCESS_TCP | QVD_ACCESS_PIPE))) {
    Fail(error, "qor config error : no msg support");
    return false;
  }
  // A session may queue a table job from its first command: the worker runs
  // before anything listens.
  tableWorker_ = std::make_unique<CTableWorker>(&dbService_->Log());
  tableWorker_->Start();
  if (!StartListening(options, error)) {
    if (tableWorker_->Stop(10000)) tableWorker_.reset();
    return false;
  }

  char text[64];
  std::snprintf(text, sizeof text, "[ %d ] : admin console created", static_cast<int>(QVD_CLIENT_BUILD));
  systemLog_->Write(0, QV_LOG_SERVICE, 0, "system", text, 1);

  FTPResetCounters();
  {
    auto hold = LockAccounts();
    ftpDomainsStarted_ = 0;
    for (auto& domain : domains_)
      if (domain->Start("system")) ++ftpDomainsStarted_;
  }
  if (settings.access & QVD_ACCESS_FLSERVICE) flService_->Start("system");
  if (settings.access & QVD_ACCESS_DBSERVICE) dbService_->Start("system");
  flClient_->SetWorkerFactory(QVFLTransWorkerFactory());
  flClient_->Start();
  dbClient_->SetWorkerFactory(QVDBTransWorkerFactory());
  dbClient_->Start();
  startTick_ = TMTick.load();
  started_ = true;
  return true;
}

bool CSystemModule::StartListening(const StartOptions& options, std::string* error) {
  std::string keyWhy;
  // Without its key no relay is taken; everything else serves as before.
  if (!QVDLoadRelayKey(&keyWhy)) systemLog_->Error(QV_LOG_SERVICE, 0, "system", "relay key: %s", keyWhy.c_str());
  pool_ = std::make_unique<CCmdPool>();
  if (!pool_) {
    Fail(error, "create msg command error");
    return false;
  }
  const tagSysSetting settings = GetSettings();
  const std::string pipe = (settings.access & QVD_ACCESS_PIPE) ? qvm::GetField(settings.pipe) : std::string();
  std::string why;
  bool ok = false;
  if (!(settings.access & QVD_ACCESS_TCP)) {
    ok = pool_->Listen(0, pipe, &why);
  } else if (options.tcpPort == 0) {
    // Any free port: ask the system for one, then listen on it; another
    // program may take it in between, so try again a few times.
    for (int attempt = 0; attempt < 20 && !ok; ++attempt) {
      uint32_t port = QVDFreeTcpPort();
      ok = port != 0 && pool_->Listen(port, pipe, &why);
    }
  } else {
    uint32_t port = options.tcpPort > 0 ? static_cast<uint32_t>(options.tcpPort) : settings.port;
    ok = pool_->Listen(port, pipe, &why);
  }
  if (!ok) {
    Fail(error, why.empty() ? "create msg command error" : why.c_str());
    pool_.reset();
    return false;
  }
  listenersStarted_ = static_cast<uint32_t>(pool_->listenersStarted);
  return true;
}

void CSystemModule::Stop() {
  if (!started_) return;
  started_ = false;
  if (tableWorker_) tableWorker_->RequestStop();
  // No new connections and every session closed before the services go away,
  // so no handler can reach a deleted service. The pool stops accepting first,
  // then ends every session's waits (a logon's turn, a failure delay), those of
  // connections accepted a moment ago included, and waits for their threads.
  // A handler that the stop could not cut short (a long query, a slow disk)
  // still reaches the services, the pool and this module, so the stop waits
  // for it to the end: the daemon's stop runs under a bound after which the
  // process ends without freeing anything (qordaemon's StopInOrder).
  if (pool_) {
    pool_->Destory();
    pool_->WaitLingering();
  }
  dbClient_.reset();
  flClient_.reset();
  // The jobs log to the database service's log: the worker goes first. A job
  // still running after the bound (an ALTER cannot be interrupted) keeps the
  // service, log and all, for the rest of the process.
  bool jobsEnded = true;
  if (tableWorker_) jobsEnded = tableWorker_->Stop(10000);
  if (jobsEnded) tableWorker_.reset();
  if (flService_) flService_->Stop("system");
  flService_.reset();
  if (dbService_) dbService_->Stop("system");
  if (jobsEnded) {
    dbService_.reset();
  } else {
    KeepLingering(tableWorker_);
    KeepLingering(dbService_);
  }
  pool_.reset();
  {
    std::lock_guard<std::mutex> hold(updateCheckLock_);
    updateCheck_.reset();
  }
  // A pass that misses the bound is left to end on its own, its state kept.
  if (peerUpdater_ && !peerUpdater_->Stop(3000)) KeepLingering(peerUpdater_);
  peerUpdater_.reset();
  {
    auto hold = LockAccounts();
    for (auto& domain : domains_) domain->Stop("system");
  }
  SaveConfig();
  domains_.clear();
  systemLog_->Write(0, QV_LOG_SERVICE, 0, "system", "admin console shut down", 1);
  systemLog_->Flush();
  ftpLog_->Flush();
}

uint16_t CSystemModule::TcpPort() const { return pool_ ? pool_->ListeningPort() : 0; }

std::string CSystemModule::PipeSocketPath() const {
  if (!(listenersStarted_ & IPoolService::kPipeStarted)) return {};
  std::string path, why;
  tagSysSetting copy = const_cast<CSystemModule*>(this)->GetSettings();
  if (!QVDPipeSocketPath(qvm::GetField(copy.pipe), &path)) return {};
  return path;
}

void CSystemModule::OnMinute() {
  {
    auto hold = LockAccounts();
    for (auto& domain : domains_) domain->OwnLog().Flush();
  }
  systemLog_->Flush();
  ftpLog_->Flush();
  if (flService_) flService_->Log().Flush();
  if (flClient_) flClient_->m_log.Flush();
  if (dbService_) dbService_->Log().Flush();
  if (dbClient_) dbClient_->m_log.Flush();

  SaveConfig();
  CCmdSession::SweepSessions();
  QVDStageMinute(*systemLog_);

  if (flService_) flService_->OnMinute();
  if (flClient_) flClient_->OnMinute();
  if (dbService_) dbService_->OnMinute();
  if (dbClient_) dbClient_->OnMinute();

  // The scheduled update check: once a day, on its weekday (or after a change
  // of month), from its time on.
  const uint32_t today = static_cast<uint32_t>(YYYYMMDD.load());
  bool due = false;
  {
    auto hold = LockAccounts();
    if (lastUpdateCheck_ != today &&
        (settings_.updateWeekday == 0 || settings_.updateWeekday == static_cast<uint8_t>(WEEK.load()) ||
         lastUpdateCheck_ / 100 != today / 100) &&
        static_cast<uint32_t>(HHMMSS.load()) >= settings_.updateTime) {
      lastUpdateCheck_ = today;
      due = true;
    }
  }
  if (due) RequestUpdateCheck("schedule");

  bool restart = false;
  {
    std::lock_guard<std::mutex> hold(updateCheckLock_);
    if (updateCheck_ && updateCheck_->RestartRequested()) {
      updateCheck_->ClearRestartRequest();
      restart = true;
    }
  }
  if (restart) {
    // A new server package is pending: the updater installs it while the daemon is down.
    runFlag.store(false);
    handOver.store(true);
  }
}

void CSystemModule::OnNewDay() {
  if (dbService_) dbService_->OnNewDay();
  if (dbClient_) dbClient_->OnNewDay();
  if (flService_) flService_->OnNewDay();
  if (flClient_) flClient_->OnNewDay();
}

void CSystemModule::RequestUpdateCheck(const char* why) {
  updateCheckRequests.fetch_add(1);
  char text[96];
  std::snprintf(text, sizeof text, "update check requested (%s)", why ? why : "");
  systemLog_->Write(0, QV_LOG_SERVICE, 0, "system", text, 0);
  std::lock_guard<std::mutex> hold(updateCheckLock_);
  if (updateCheck_ && !updateCheck_->Start(cards_, MAIN_PATH))
    systemLog_->Write(0, QV_LOG_SERVICE, 0, "system", "update check not started: no update server is set", 0);
}

uint32_t CSystemModule::UpdateQueries() {
  std::lock_guard<std::mutex> hold(updateCheckLock_);
  return updateCheck_ ? updateCheck_->Queries() : 0;
}

tagSysSetting CSystemModule::GetSettings() {
  auto hold = LockAccounts();
  return settings_;
}

void CSystemModule::SetSettings(const tagSysSetting& settings) {
  // Only the bits the start reads count: the stored default is -1 (every bit)
  // while a console writes the four it knows, so an unchanged Submit must not
  // look like a change of the listeners.
  constexpr uint32_t kStartBits = QVD_ACCESS_TCP | QVD_ACCESS_PIPE | QVD_ACCESS_FLSERVICE | QVD_ACCESS_DBSERVICE;
  bool moved;
  tagSysSetting copy = settings;
  qvm::TerminateField(copy.pipe);
  qvm::SetField(copy.pipe, QVDListenPipe(qvm::GetField(copy.pipe)));
  {
    auto hold = LockAccounts();
    moved = settings_.port != copy.port || ((settings_.access ^ copy.access) & kStartBits) != 0 ||
            strcasecmp(settings_.pipe, copy.pipe) != 0;
    settings_ = copy;
  }
  QVISetLogEnv(static_cast<long>(copy.logKeep), static_cast<long>(copy.logLevel));
  if (moved) {
    // New listeners need a new process: the main loop hands over to the updater.
    runFlag.store(false);
    restartMark.store(true);
    handOver.store(true);
  }
  QVISetUpdate(1);
}

void CSystemModule::SetAccessBit(uint32_t bit, bool on) {
  {
    auto hold = LockAccounts();
    settings_.access = on ? (settings_.access | bit) : (settings_.access & ~bit);
  }
  QVISetUpdate(1);
}
