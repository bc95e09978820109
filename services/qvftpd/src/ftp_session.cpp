#include "ftp_session.h"

#include <cstring>

#include "ftp_commands.h"
#include "ftp_domain_store.h"
#include "ftp_listener.h"
#include "ftp_logon.h"
#include "ftp_reply_text.h"
#include "platform/child_process.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/online.h"
#include "qvtimer/clock.h"

namespace {

// An idle session sleeps in poll this long; a stop wakes it at once (the
// listener shuts its socket down), so the bound only caps a missed wake-up.
constexpr int kIdleWaitMs = 10000;
// While a passive data connection waits, the client's connect is taken soon.
constexpr int kPassiveWaitMs = 20;

}  // namespace

CFtpSession::CFtpSession(CFtpListener& listener, CQVFTPService& service, qvplat::UniqueFd socket,
                         const unsigned char address[4])
    : listener_(listener), service_(service), socket_(std::move(socket)), lastActivity_(TIME_TICK.load()),
      lastReport_(TIME_TICK.load()) {
  std::memcpy(address_, address, 4);
  uint32_t peer;
  std::memcpy(&peer, address, 4);
  logonTurns_.Reset(peer, false);
  vfs_ = std::make_unique<CFtpVirtualFS>(*this);
  data_ = std::make_unique<CFtpDataConn>(*this);
}

CFtpSession::~CFtpSession() {
  int pid = child_.exchange(-1);
  if (pid > 0) qvplat::EndChild(pid, 1000);
  Logout();
  // The data connection goes before the control socket it checks against.
  data_.reset();
  vfs_.reset();
}

uint32_t CFtpSession::DueOnlineReport(uint32_t now) {
  uint32_t last = lastReport_.load();
  if (now <= last || now - last <= 60) return 0;
  lastReport_.store(now);
  return userId_.load();
}

bool CFtpSession::Start() {
  std::shared_ptr<CFtpSession> self = shared_from_this();
  CFtpListener& listener = listener_;
  listener.SessionThreadBegins();
  const bool started = worker_.Start([self, &listener]() mutable {
    self->Run();
    // The session may end right here, when the listener has let it go; its
    // end still uses the domain, which the listener keeps until the count.
    self.reset();
    listener.SessionThreadEnded();
  });
  if (!started) listener.SessionThreadEnded();
  return started;
}

uint32_t CFtpSession::PeerKey() const {
  uint32_t key;
  std::memcpy(&key, address_, 4);
  return key;
}

void CFtpSession::RequestStop() {
  worker_.RequestStop();
  // The cancel stays: a logon that the thread begins after it is refused at
  // once, and so is its failure delay.
  logonTurns_.Cancel();
  std::lock_guard<std::mutex> hold(socketLock_);
  if (socket_.Valid()) qvplat::ShutdownBoth(socket_.Get());
}

void CFtpSession::Stop() {
  RequestStop();
  worker_.Stop(3000);
  int pid = child_.exchange(-1);
  if (pid > 0) qvplat::EndChild(pid, 1000);
  std::lock_guard<std::mutex> hold(logonLock_);
  stopped_ = true;
  LogoutLocked();
}

void CFtpSession::EndSelf() {
  if (finished_.exchange(true) || worker_.StopRequested()) return;
  listener_.SessionFinished(this);
}

FtpControlInput CFtpSession::ControlInput() {
  FtpControlInput in;
  in.data = input_.Data();
  in.fill = input_.FillPointer();
  in.capacity = kFtpControlBuffer;
  return in;
}

void CFtpSession::Send(const std::string& bytes) {
  // A failed send is not answered: the next receive ends the session.
  if (socket_.Valid()) qvplat::SendAll(socket_.Get(), bytes.data(), bytes.size());
}

void CFtpSession::Reply(std::string_view line) {
  // Every echo of client text passes here, so no reply can carry a line end
  // the client smuggled in.
  std::string text = FtpCleanReply(line);
  text += "\r\n";
  Send(text);
}

void CFtpSession::ReplyCode(int code, uint32_t slot) {
  Send(std::to_string(code) + " " + service_.Store().Message(slot));
}

void CFtpSession::Run() {
  Send("220 " + service_.Store().Message(kFtpSlotReady));
  std::string line;
  while (!worker_.StopRequested() && !finished_.load()) {
    bool listening = data_->GetState() == CFtpDataConn::kListening;
    qvplat::Wait w = qvplat::WaitReadable(socket_.Get(), listening ? kPassiveWaitMs : kIdleWaitMs);
    if (worker_.StopRequested()) break;
    if (w == qvplat::Wait::kError) {
      EndSelf();
      break;
    }
    if (w == qvplat::Wait::kReady) {
      long n = input_.FreeSize() ? qvplat::RecvSome(socket_.Get(), input_.FreeSpace(), input_.FreeSize()) : 0;
      if (n <= 0) {
        EndSelf();
        break;
      }
      FTPAddTraffic(n, 0, 0, 0);
      input_.Added(static_cast<size_t>(n));
      while (!worker_.StopRequested() && !finished_.load() && input_.NextLine(&line)) HandleLine(line);
    }
    if (listening || data_->GetState() == CFtpDataConn::kListening) data_->Poll();
  }
  if (finished_.load() && !worker_.StopRequested()) CloseOwnConnection();
}

void CFtpSession::CloseOwnConnection() {
  // A client that waits for the close after QUIT gets it now, not when the
  // listener next comes round; the logon ends first, so that the client may
  // log on again at once under a session limit.
  Logout();
  data_->Reset();
  std::lock_guard<std::mutex> hold(socketLock_);
  socket_.Reset();
}

void CFtpSession::HandleLine(const std::string& line) {
  // Heard from now: a logon that waits for its turn is no silent connection.
  lastActivity_.store(TIME_TICK.load());
  FtpCommandLine command = FtpSplitCommandLine(line);
  service_.Online().SetSrvurl(onlineId_.load(), command.command.c_str());
  int row = FtpFindCommand(command.command);
  const char* argument = command.hasArgument ? command.argument.c_str() : nullptr;
  if (!onlineId_.load() && !FtpCommandOpenBeforeLogon(row))
    ReplyCode(530, kFtpSlotLoginFirst);
  else
    FtpDispatch(*this, row, argument);
  lastActivity_.store(TIME_TICK.load());
}

void CFtpSession::OnUser(const char* name) {
  const char* given = name ? name : "";
  FtpUserAccepted accepted = FtpAcceptUser(service_, given, YYYYMMDD.load());
  if (accepted.slot) return ReplyCode(530, accepted.slot);
  // A new USER starts a new logon: the old one must not go on under the new name.
  Logout();
  userName_ = given;
  if (userName_.size() > 63) userName_.resize(63);
  if (accepted.passwordKind == 2) return Logon(nullptr);
  Reply("331 password required for " + userName_);
}

void CFtpSession::OnPass(const char* password) {
  if (userName_.empty()) return ReplyCode(503, kFtpSlotLoginFirst);
  Logon(password ? password : "");
}

void CFtpSession::Logout() {
  std::lock_guard<std::mutex> hold(logonLock_);
  LogoutLocked();
}

void CFtpSession::LogoutLocked() {
  uint64_t id = onlineId_.load();
  if (!id) return;
  FtpLogout(service_, id, userName_.c_str(), address_);
  onlineId_.store(0);
  userId_ = 0;
}

void CFtpSession::Logon(const char* password) {
  // A second logon on the same connection first ends the first one, so that
  // its registry entry and the session count do not linger.
  Logout();
  FtpLogonResult result;
  if (logonTurns_.Begin(QVPFtpLogonStore(service_.Domain().id).c_str(), userName_.c_str()))
    result = FtpLogonCheck(service_, listener_.LogonLock(), userName_.c_str(), password, address_, YYYYMMDD.load());
  // A refused password (or a name that has gone) is a failed logon; an
  // address rule, judged before the password, costs the connection a failure
  // too, but not the address: it cannot change from try to try. The delay is
  // slept here, on this session's thread. Only a logon that got in makes its
  // address familiar to the account (not one refused for a session limit).
  QVPLogonFailure failure = QVPLogonFailure::kNone;
  if (!result.userId && result.slot == kFtpSlotIpDenied) {
    const std::string why = "logon refused by an address rule: " + FtpAddressText(address_);
    service_.Log(2, QV_LOG_LOGON, 0, userName_.c_str(), why.c_str(), 1);
    failure = QVPLogonFailure::kAddressRule;
  }
  if (!result.userId && result.slot == kFtpSlotLoginIncorrect)
    failure = result.unknownName ? QVPLogonFailure::kUnknownName : QVPLogonFailure::kCredentials;
  const CQVLogonTurns::Outcome guard = logonTurns_.End(failure, result.userId != 0);
  if (!guard.lockout.empty()) service_.Log(2, QV_LOG_LOGON, 0, userName_.c_str(), guard.lockout.c_str(), 1);
  if (!result.userId) {
    ReplyCode(530, result.slot);
    if (guard.close) EndSelf();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(logonLock_);
    onlineId_.store(result.onlineId);
    userId_ = result.userId;
    if (stopped_) {
      // Stopped meanwhile: the logon must not outlive the session.
      LogoutLocked();
      return;
    }
  }
  vfs_->Logon(userId_);
  ReplyCode(230, kFtpSlotReady);
  service_.Online().SetRemark(onlineId_.load(), "/");
}

bool CFtpSession::RunProgram(int program, const std::string& name, const qvplat::ProgramIdentity& as) {
  int pid = qvplat::SpawnProgramAt(program, {name}, as);
  if (pid < 0) return false;
  child_.store(pid);
  for (;;) {
    int code = 0;
    qvplat::ChildState state = qvplat::WaitChild(pid, 100, &code);
    if (state != qvplat::ChildState::kRunning) {
      child_.store(-1);
      return state == qvplat::ChildState::kExited;
    }
    bool end = worker_.StopRequested();
    if (!end && qvplat::WaitReadable(socket_.Get(), 0) == qvplat::Wait::kReady) {
      // Commands sent meanwhile wait in the buffer; a closed connection ends the program.
      long n = input_.FreeSize() ? qvplat::RecvSome(socket_.Get(), input_.FreeSpace(), input_.FreeSize()) : 0;
      if (n > 0)
        input_.Added(static_cast<size_t>(n));
      else {
        end = true;
        EndSelf();
      }
    }
    if (end) {
      if (child_.exchange(-1) > 0) qvplat::EndChild(pid, 1000);
      return false;
    }
  }
}
