#include "qvflclt/trans_worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beneath.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "platform/trusted_root.h"
#include "platform/wall_clock.h"
#include "qvfile/paths.h"
#include "qvflclt/fl_endpoint.h"
#include "qvflclt/trans_rules.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/file_info.h"
#include "qvplus/logon_guard.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/trans_stats.h"
#include "qvtimer/clock.h"
#include "trans_mirror.h"

namespace {

// Statuses of the account's online entry.
enum : unsigned long { kIdle = 0, kConnecting = 2, kDownloading = 3, kUploading = 4, kFailed = 5 };
// Waits in ticks of 200 ms.
constexpr int kTickMs = 200;
constexpr int kSlice = 50;
constexpr int kAfterRun = 5;
constexpr int kAfterConnect = 100;
constexpr int kAfterLogon = 300;
constexpr int kAfterRefusedLogon = 4500;

bool LongLogonPause(uint32_t result) { return result == 204 || result == 205 || result == 206 || result == 209; }

}  // namespace

struct FLWorkerState : IFLEndpointWorker, IFLMirrorSink {
  explicit FLWorkerState(const FLWorkerContext& c)
      : context(c), account(*c.account), name(qvm::GetField(c.account->connection.name)) {
    home = qvm::GetField(account.homepath);
    if (home.size() > 1 && home.back() == '/') home.pop_back();
  }

  // ---- the store, reached only while no stop has begun ----

  // For the store's objects that lock themselves (log, online registry, trees).
  template <class F>
  void Store(F&& f) {
    std::lock_guard<std::mutex> hold(gate);
    if (open) f();
  }

  // For the record and the day statistics, under the store's list lock. The
  // lock is only tried: a stop holds it, and the wait gives up once the stop
  // has dropped the run flag.
  template <class F>
  void Record(F&& f) {
    std::lock_guard<std::mutex> hold(gate);
    if (!open) return;
    while (!context.lock->try_lock()) {
      if (run.load() == 0) return;
      qvplat::SleepMs(1);
    }
    f(*context.account, context.days);
    context.lock->unlock();
  }

  void Status(unsigned long status, const char* text) {
    Store([&] { context.online->SetStatus(onlineId.load(), status, text); });
  }

  // The online seconds grow by a minute for every minute a run lasts.
  void CreditOnline() {
    const uint64_t now = qvplat::MonotonicMs();
    while (now - onlineMark >= 60000) {
      onlineMark += 60000;
      Record([](tagAccountFLTrans&, tagTransDayInfo* days) { QVPRptTransonline(days, 60); });
    }
  }

  // ---- IFLEndpointWorker ----

  void CountBytes(uint64_t downloaded, uint64_t uploaded) override {
    Store([&] { context.online->AddTransInfo(onlineId.load(), uploaded, downloaded); });
    Record([&](tagAccountFLTrans&, tagTransDayInfo* days) { QVPSetTransInfo(days, downloaded, uploaded); });
    CreditOnline();
  }

  void ShowProgress(const char* path, uint64_t size, uint64_t done, uint32_t progress) override {
    Store([&] {
      // As the consoles' online pages read them: bytes done, the file's size, the folders and files left.
      context.online->SetCurrInfo(onlineId.load(), path, static_cast<uint32_t>(done), static_cast<uint32_t>(done >> 32),
                                  static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), progress);
    });
  }

  // During a run, the name of the home folder opened for it (HeldHome).
  const char* HomePath() override { return runHome.empty() ? home.c_str() : runHome.c_str(); }

  void FoundPeer(int direction, unsigned long* versions, tagNetConnInfo* connection) override {
    if (context.foundPeer) Store([&] { context.foundPeer(direction, versions, connection); });
  }

  void LogError(const char* text) override {
    Store([&] { context.log->Error(QV_LOG_SERVICE, account.id, name.c_str(), "%s", text); });
  }

  void PeerConnection(bool lost) override {
    const std::string peer = ServerText();
    if (lost) {
      const std::string text = "the connection to the peer " + peer + " is lost; reconnecting...";
      LogError(text.c_str());
      Status(kConnecting, text.c_str());
      return;
    }
    Log(0, QV_LOG_SERVICE, ("the connection to the peer " + peer + " is made again").c_str());
    const bool upload = account.mode >= 2;
    Status(upload ? kUploading : kDownloading, upload ? "uploading..." : "downloading...");
  }

  // Once per pass for each name: the passes after a mirror meet the same names.
  void NameNotCarried(const char* text) override { NamesNotCarried(text, 1); }

  void NamesNotCarried(const char* text, uint32_t count) override {
    if (notCarried.emplace(text, count).second) LogError(text);
  }

  // ---- IFLMirrorSink ----

  void Remark(const char* text) override { Store([&] { context.online->SetRemark(onlineId.load(), text); }); }

  void Log(unsigned type, unsigned event, const char* text) override {
    Store([&] { context.log->Write(type, event, account.id, name.c_str(), text, 1); });
  }

  void Transferred(const char* path, bool upload) override {
    // The statistics know files by the home's own name.
    std::string named = path;
    if (!runHome.empty() && named.compare(0, runHome.size(), runHome) == 0) named = home + named.substr(runHome.size());
    const char* localPath = named.c_str();
    Record([&](tagAccountFLTrans&, tagTransDayInfo* days) { QVPSetTransNum(days, upload ? 0 : 1, upload ? 1 : 0); });
    Store([&] {
      context.today->UpdateInfo(account.id, localPath, 0, 1, 1);
      context.year->UpdateInfo(account.id, localPath, 0, 1, 1);
      context.online->AddTransCount(onlineId.load(), upload ? 1 : 0, upload ? 0 : 1);
    });
    CreditOnline();
  }

  // ---- the runs and the consoles' requests ----

  // A console's start: a run at once when none is open, else one more right
  // after the open run, which may have passed the folders of the changes the
  // operator wants carried (after a run that failed, once the retry's back-off
  // is over). Under control.
  void AskForRunLocked() {
    kicks.fetch_add(1);
    if (runOpen) {
      runAgain = true;
      return;
    }
    int idle = 0;
    runState.compare_exchange_strong(idle, 2);
  }

  // A console's stop: ends the open run and takes back a start asked during
  // it. Under control.
  void StopRunLocked() {
    runAgain = false;
    runState.store(0);
  }

  // Whether a run is due by the window or a console's start; when one is, it
  // is open from here. Decided under control, so that a stop that comes
  // meanwhile is never turned into a window's run.
  bool OpenRunIfDue() {
    std::lock_guard<std::mutex> hold(control);
    if (QVICHKPeriod(account.period, QVFL_PERIODS, static_cast<unsigned long>(runState.load()),
                     account.lastaccess) == 0)
      return false;
    runOpen = true;
    int idle = 0;
    runState.compare_exchange_strong(idle, 1);
    return true;
  }

  // Closes the open run however the loop leaves it. A whole run is over
  // (run state 0); a start asked during the run makes the next one come at
  // once, unless a stop came after it.
  struct RunClose {
    explicit RunClose(FLWorkerState* state) : state(state) {}
    ~RunClose() {
      std::lock_guard<std::mutex> hold(state->control);
      state->runOpen = false;
      if (whole) state->runState.store(0);
      if (state->runAgain) {
        state->runAgain = false;
        state->runState.store(2);
      }
    }
    RunClose(const RunClose&) = delete;
    RunClose& operator=(const RunClose&) = delete;
    FLWorkerState* state;
    bool whole = false;
  };

  // ---- the thread ----

  void Hook(CQVFLTransWorker::RunPoint point) {
    if (runHook) runHook(point);
  }

  // Waits ticks of 200 ms; a change of the run state or an operator start ends
  // the wait early. False when the run flag dropped.
  bool Wait(int ticks) {
    const int state = runState.load();
    const uint32_t kick = kicks.load();
    for (long i = 0; i < static_cast<long>(ticks) * (kTickMs / kSlice); ++i) {
      if (run.load() == 0) return false;
      if (runState.load() != state || kicks.load() != kick) break;
      qvplat::SleepMs(kSlice);
    }
    return run.load() != 0;
  }

  std::string ServerText() const {
    const tagNetConnInfo& c = account.connection;
    char text[400];
    switch (account.endpoint) {
      case QVFL_PEER:
        INETClient::GetSrvString(&c, text, 9981);
        break;
      case QVFL_PATH:
        std::snprintf(text, sizeof text, "FILE:%s", qvm::GetField(c.localPath).c_str());
        break;
      default:
        if (c.port == 21)
          std::snprintf(text, sizeof text, "FTP://%s", qvm::GetField(c.host).c_str());
        else
          std::snprintf(text, sizeof text, "FTP://%s:%u", qvm::GetField(c.host).c_str(), c.port);
    }
    return text;
  }

  // A home folder on a share is used only while the share is mounted: its
  // mount point alone is an empty folder of this machine.
  bool ShareReady() const {
    if (account.louser[0] == '\0') return true;
    std::string native;
    return QVFNativePath(home.c_str(), &native) && qvplat::IsOnOwnMount(native.c_str());
  }

  // The remark of a pass that met names it could not carry: a warning with
  // their count and as many as the remark holds (the account's log has every one).
  std::string NotCarriedText() const {
    static constexpr std::string_view kWarning = "warning: ";
    uint64_t count = 0;
    std::vector<std::string> lines;
    for (const auto& [line, names] : notCarried) {
      count += names;
      lines.push_back(line);
    }
    return std::string(kWarning) +
           FLNotCarriedText(count, lines, sizeof(tagOnlineInfo::remark) - 1 - kWarning.size());
  }

  // A refused logon goes to the account's log with what the peer answered;
  // the refusals in a row tell the peer's lock of this address from a wrong
  // password once the lock's limit is passed.
  std::string LogonRefused(const char* error) {
    const uint32_t code = endpoint->m_lastResult;
    const uint64_t now = qvplat::MonotonicMs();
    while (!refusals.empty() && now - refusals.front() > kQVPLogonWindowSeconds * 1000ull) refusals.pop_front();
    std::string text = error;
    if (account.endpoint == QVFL_PEER && code != 0) {
      text = FLLogonRefusalText(code, error, static_cast<uint32_t>(refusals.size()));
      if (code == QV_ERR_PASSWORD)
        refusals.push_back(now);
      else
        refusals.clear();
    }
    // No answer at all is no refusal.
    std::string line = "logon to " + ServerText() + (code == QV_ERR_NETWORK ? " failed" : " refused");
    if (code != 0 && account.endpoint == QVFL_PEER) line += " (" + std::to_string(code) + ")";
    line += ": " + text;
    Store([&] { context.log->Error(QV_LOG_LOGON, account.id, name.c_str(), "%s", line.c_str()); });
    return text;
  }

  // The home folder, made when missing, opened as the operator named it: a
  // link another user planted on the way, or a way to the install folder,
  // refuses the run (logged with where the folder now leads). -1 then.
  int OpenHome() {
    std::string native, leadsTo;
    if (!QVFNativePath(home.c_str(), &native)) return -1;
    const int fd = qvplat::CreateTrustedFolder(native.c_str(), &leadsTo);
    if (fd >= 0) return fd;
    const std::string text = "home folder [" + home + "] refused: it now leads to [" +
                             (leadsTo.empty() ? std::string(std::strerror(errno)) : leadsTo) + "]";
    Status(kFailed, text.c_str());
    LogError(text.c_str());
    return -1;
  }

  // The home folder opened for one run: its descriptor's name is runHome
  // until the run ends.
  struct HeldHome {
    HeldHome(FLWorkerState* state, int fd) : state(state), fd(fd) {
      if (fd >= 0) state->runHome = qvplat::BeneathRoot::DescriptorPath(fd);
    }
    ~HeldHome() {
      state->runHome.clear();
      if (fd >= 0) qvplat::CloseFile(fd);
    }
    HeldHome(const HeldHome&) = delete;
    HeldHome& operator=(const HeldHome&) = delete;
    FLWorkerState* state;
    int fd;
  };

  int32_t Today() const {
    const int32_t date = YYYYMMDD.load();
    return date ? date : static_cast<int32_t>(FLEntryDate(qvplat::WallClockSeconds()));
  }

  // One mirror of the start path over the connected endpoint. *leftAlone gets
  // the folders it could not mirror; with any, the mirror is incomplete and
  // the passes after it do not run.
  FLPass Mirror(const FLDeleteFlags& flags, const std::string& start, std::string* leftAlone) {
    // The run works below the home folder opened for it, never by its name again.
    tagAccountFLTrans run = account;
    if (!runHome.empty()) qvm::SetField(run.homepath, runHome);
    FLMirror mirror(run, *endpoint, runState, flags, *this, Today());
    leftAlone->clear();
    notCarried.clear();
    auto incomplete = [&] {
      for (const std::string& folder : mirror.LeftAlone()) *leftAlone += (leftAlone->empty() ? "" : ", ") + folder;
      return !leftAlone->empty();
    };
    if (flags.localBefore) {
      const FLPass done = mirror.DeleteLocal(start, true);
      if (done != FLPass::kDone) return done;
    }
    unsigned long down = 0, up = 0;
    QVICHKSpeed(account.netspeed, QVFL_SPEEDS, &down, &up);
    endpoint->SetSpeed(down, up);
    endpoint->ResetCounters();
    FLPass done;
    if (account.mode >= 2) {
      Status(kUploading, "uploading...");
      done = mirror.MakeRemotePath(start) ? mirror.Upload(start) : FLPass::kFailed;
    } else {
      Status(kDownloading, "downloading...");
      done = mirror.Download(start);
    }
    endpoint->ResetCounters();
    if (done != FLPass::kDone || incomplete()) return done;
    if (flags.remoteAfter && (done = mirror.DeleteRemote(start)) != FLPass::kDone) return done;
    if (flags.localAfter && (done = mirror.DeleteLocal(start, false)) != FLPass::kDone) return done;
    incomplete();
    return FLPass::kDone;
  }

  void Body() {
    Store([&] { onlineId.store(context.online->OnLogon(name.c_str(), nullptr, nullptr)); });
    const FLDeleteFlags flags = FLDeriveDeleteFlags(account.delinfo, QVFL_DELETES);
    Status(kIdle, "idle...");
    const std::string unsafe = FLUnsafePaths(account);
    if (!unsafe.empty()) {
      // Such an account would mirror into, or delete in, folders outside its tree.
      Status(kFailed, unsafe.c_str());
      LogError(("the account does not run: " + unsafe).c_str());
      while (Wait(kAfterRefusedLogon)) {
      }
      return;
    }
    const std::string start = FLStartPath(account.startpath);
    const bool upload = account.mode >= 2;
    int backOff = 0;
    int failures = 0;
    uint32_t kick = kicks.load();
    char error[kQVFLErrorSize];
    while (run.load()) {
      endpoint->Shutdown();
      if (!Wait(backOff)) break;
      backOff = kAfterRun;
      if (kicks.load() != kick) {  // an operator start retries at once
        kick = kicks.load();
        failures = 0;
      }
      if (!OpenRunIfDue()) {
        Hook(CQVFLTransWorker::RunPoint::kNoRunDue);
        continue;
      }
      Hook(CQVFLTransWorker::RunPoint::kRunDue);
      RunClose close(this);
      Record([](tagAccountFLTrans&, tagTransDayInfo* days) { QVPRptTranslogin(days); });
      Status(kConnecting, "connecting...");
      const std::string server = ServerText();
      Store([&] { context.online->SetSrvurl(onlineId.load(), server.c_str()); });
      if (!ShareReady()) {
        Status(kFailed, "the home folder's share is not mounted");
        backOff = kAfterConnect;
        continue;
      }
      HeldHome held(this, OpenHome());
      if (runHome.empty()) {
        backOff = kAfterConnect;
        continue;
      }
      if (!upload) qvplat::CloseFile(qvplat::MakeFoldersBeneath(held.fd, start));
      error[0] = '\0';
      if (!endpoint->Connect(&account.connection, error)) {
        backOff = kAfterConnect;
        Status(kFailed, error);
        continue;
      }
      onlineMark = qvplat::MonotonicMs();
      Remark("logon...");
      error[0] = '\0';
      if (!endpoint->Logon(error, upload ? 1 : 0)) {
        backOff = LongLogonPause(endpoint->m_lastResult) ? kAfterRefusedLogon : kAfterLogon;
        Status(kFailed, LogonRefused(error).c_str());
        continue;
      }
      refusals.clear();
      std::string leftAlone;
      const FLPass done = Mirror(flags, start, &leftAlone);
      Hook(CQVFLTransWorker::RunPoint::kPassesOver);
      CreditOnline();
      if (done == FLPass::kStopped) {
        // Stopped before the mirror was whole: no after pass, lastaccess stays.
        failures = 0;
        Status(kIdle, "idle...");
        continue;
      }
      if (done == FLPass::kFailed) {
        // Consecutive failures wait 1 s, doubling up to a minute.
        backOff = std::min(kAfterRun << std::min(failures, 6), kAfterLogon);
        ++failures;
        const std::string text = endpoint->m_peerLost
                                     ? "the mirror failed, the peer " + ServerText() + " is lost; it is retried"
                                     : std::string("the mirror failed; it is retried");
        Status(kFailed, text.c_str());
        LogError(("the run ended before the mirror was whole: " + text).c_str());
        continue;
      }
      failures = 0;
      close.whole = true;
      unsigned long tick = 0;
      Store([&] { context.online->SetAccessTime(onlineId.load(), &tick); });
      account.lastaccess = static_cast<uint32_t>(tick);
      Record([&](tagAccountFLTrans& stored, tagTransDayInfo*) { stored.lastaccess = static_cast<uint32_t>(tick); });
      // A run that had to leave folders alone is over all the same: another
      // at once would meet the same folders. Its status keeps them in view.
      // Names that cannot be carried leave a run that carried all the rest
      // complete: they are a warning of an idle account.
      if (!leftAlone.empty())
        Status(kFailed, ("the mirror is incomplete, folders left alone: " + leftAlone).c_str());
      else if (!notCarried.empty())
        Status(kIdle, NotCarriedText().c_str());
      else
        Status(kIdle, "idle...");
    }
    endpoint->Shutdown();
  }

  FLWorkerContext context;
  tagAccountFLTrans account;  // the copy the thread works on
  const std::string name;
  std::string home;
  std::string runHome;  // see HeldHome
  std::atomic<int> run{0};
  std::atomic<int> runState{0};
  std::atomic<uint32_t> kicks{0};
  std::mutex control;     // the consoles' requests, and a run's opening and close
  bool runOpen = false;   // under control: from a run's opening to its close
  bool runAgain = false;  // under control: a start came while the run was open
  std::atomic<uint64_t> onlineId{0};
  std::mutex gate;    // held while the thread uses something of the store
  bool open = true;   // under gate; false once a stop has begun
  std::unique_ptr<CQVFLEndpoint> endpoint;
  uint64_t onlineMark = 0;  // thread only
  // Thread only: this pass's lines of names that could not be carried, and
  // how many names each stands for.
  std::map<std::string, uint32_t> notCarried;
  std::deque<uint64_t> refusals;  // thread only: when the logons refused with 203 in a row were
  std::function<void(CQVFLTransWorker::RunPoint)> runHook;  // set before the thread starts (tests only)
};

CQVFLTransWorker::CQVFLTransWorker(const FLWorkerContext& context)
    : state_(std::make_shared<FLWorkerState>(context)) {}

CQVFLTransWorker::~CQVFLTransWorker() { Stop(); }

bool CQVFLTransWorker::Start() {
  FLWorkerState& s = *state_;
  s.endpoint.reset();
  s.endpoint = QVFLCreateEndpoint(s.account, &s, &s.runState);
  if (!s.endpoint) return false;
  s.run.store(1);
  if (!thread_.Start([state = state_] { state->Body(); })) {
    s.run.store(0);
    return false;
  }
  return true;
}

void CQVFLTransWorker::Stop() {
  FLWorkerState& s = *state_;
  if (!s.endpoint) return;
  s.run.store(0);
  {
    std::lock_guard<std::mutex> hold(s.control);
    s.StopRunLocked();
  }
  {
    std::lock_guard<std::mutex> hold(s.gate);
    s.open = false;
  }
  s.endpoint->Abort();
  thread_.Stop(3000);
  uint64_t id = s.onlineId.load();
  if (id) s.context.online->Logout(id, nullptr);
  s.onlineId.store(0);
}

uint64_t CQVFLTransWorker::OnlineId() const { return state_->onlineId.load(); }

void CQVFLTransWorker::SetSpeed(unsigned long downSpeed, unsigned long upSpeed) {
  if (state_->endpoint) state_->endpoint->SetSpeed(downSpeed, upSpeed);
}

void CQVFLTransWorker::RunControl(bool start) {
  FLWorkerState& s = *state_;
  std::lock_guard<std::mutex> hold(s.control);
  if (start)
    s.AskForRunLocked();
  else
    s.StopRunLocked();
}

void CQVFLTransWorker::SetRunHook(std::function<void(RunPoint)> hook) { state_->runHook = std::move(hook); }

FLWorkerFactory QVFLTransWorkerFactory() {
  return [](const FLWorkerContext& context) -> std::unique_ptr<IFLTransferWorker> {
    return std::make_unique<CQVFLTransWorker>(context);
  };
}
