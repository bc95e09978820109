// The session object: connect and close, the dispatcher, the registry of live
// sessions and the minute sweep.
#include "qvdaemon/cmd_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/settings.h"
#include "qvdaemon/cmd_table.h"
#include "qvdaemon/system_module.h"
#include "qvdbsrv/db_service.h"
#include "qvfile/staged_uploads.h"
#include "qvflsrv/fl_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/frame.h"
#include "qvnetctrl/traffic.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"
#include "db_client_state.h"

namespace {
// Guards g_sessions and each session's registered_ flag. MarkSessions, SweepSessions and
// LiveSessions hold it for their whole pass, so no session can leave the list while they touch it.
std::mutex g_registryLock;
// Holds raw pointers to sessions between OnConnect and OnClose. The destructor also erases its own
// entry, so the list never keeps a pointer to a destroyed session.
std::vector<CCmdSession*> g_sessions;

// The rate limits of an account's speed rules; the client's download is what
// this side sends.
void SpeedOf(const tagNetSpeed* rules, uint32_t* send, uint32_t* recv) {
  unsigned long down = 0, up = 0;
  QVICHKSpeed(rules, 64, &down, &up);
  *send = NETBytesPerMs(down);
  *recv = NETBytesPerMs(up);
}
}  // namespace

uint32_t QVDPreLogonFrameCap() {
  // The setting falls back to kQVDPreLogonFrameCap and is clamped into 256..NETMaxFrameBytes(). A
  // configured 100 yields 256, and a value above the largest frame yields that largest frame.
  int64_t v = qvplat::SettingInt("network", "prelogon_frame_bytes", kQVDPreLogonFrameCap);
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 256, NETMaxFrameBytes()));
}

CCmdSession::CCmdSession() = default;

// Erasing here as well as in OnClose covers a session destroyed with no close; erasing a pointer
// that is not listed changes nothing.
CCmdSession::~CCmdSession() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  g_sessions.erase(std::remove(g_sessions.begin(), g_sessions.end(), this), g_sessions.end());
}

CSystemModule& CCmdSession::System() { return *CSystemModule::Instance(); }

const tagCmdEntry* CCmdSession::FindCommand(uint32_t command) { return QVDFindCommand(command); }

int CCmdSession::OnConnect() {
  // A failed base connect returns 0 before any state is reset or the session is registered.
  if (!ISRVCommand::OnConnect()) return 0;
  {
    // The reset runs under copyLock_ because Dispatch and the sweep read these fields under it.
    // Otherwise a session object that connects again would keep what its previous connection left.
    std::lock_guard<std::mutex> copy(copyLock_);
    kind_ = QVDSessionKind::None;
    logonType_ = 0;
    accountId_ = 0;
    accountVersion_ = 0;
    onlineId_ = 0;
    connectTime_ = TMTick.load();
    // Starting at zero makes the first frame's count one, which is what OnRelayClient requires.
    requests_ = 0;
    relayed_ = false;
    std::memset(userName_, 0, sizeof userName_);
    std::memset(cardText_, 0, sizeof cardText_);
    refreshDue_ = false;
    refusedHomeLogged_.clear();
  }
  logonTurns_.Reset(PeerAddress(), IsLocal());
  std::lock_guard<std::mutex> hold(g_registryLock);
  // registered_ keeps a second OnConnect without an OnClose from listing the session twice.
  if (!registered_) g_sessions.push_back(this);
  registered_ = true;
  return 1;
}

void CCmdSession::OnClose() {
  {
    // Leaving the registry first stops the sweep and MarkSessions from reaching this session
    // before its identity and account copies are dropped.
    std::lock_guard<std::mutex> hold(g_registryLock);
    g_sessions.erase(std::remove(g_sessions.begin(), g_sessions.end(), this), g_sessions.end());
    registered_ = false;
  }
  {
    std::lock_guard<std::mutex> copy(copyLock_);
    LogoutIdentity();
    flAccount_.reset();
    dbAccount_.reset();
  }
  ISRVCtrl::OnClose();
}

void CCmdSession::CancelWaits() { logonTurns_.Cancel(); }

// The caller holds copyLock_. The service that admitted a file or database client hears of its
// logout, while a named session of neither kind gives back one live console. Every identity field
// then returns to its anonymous value, and the rate limits and frame cap return to those of a
// connection that has not logged on.
void CCmdSession::LogoutIdentity() {
  CSystemModule* m = CSystemModule::Instance();
  const QVDSessionKind kind = kind_.load();
  uint32_t id = accountId_;
  int64_t online = onlineId_.load();
  if (kind == QVDSessionKind::FileClient) {
    if (m && m->FLService()) m->FLService()->OnLogout(id, online, userName_);
  } else if (kind == QVDSessionKind::DBClient) {
    if (m && m->DBService()) m->DBService()->OnLogout(id, online, userName_);
  } else if (userName_[0] != '\0' && m) {
    // Lowers liveConsoles by one but never below zero. A failed exchange reloads live, and at zero
    // the loop ends without a change.
    uint32_t live = m->liveConsoles.load();
    while (live > 0 && !m->liveConsoles.compare_exchange_weak(live, live - 1)) {
    }
  }
  kind_ = QVDSessionKind::None;
  logonType_ = 0;
  accountId_ = 0;
  accountVersion_ = 0;
  onlineId_ = 0;
  std::memset(userName_, 0, sizeof userName_);
  refreshDue_ = false;
  limitsDue_ = false;
  // Its unfinished uploads wait for the client's reconnect.
  QVFUploads().Release(uploadOwner_);
  uploadOwner_ = 0;
  homeRoot_.reset();
  homeRootKey_.clear();
  dbState_.reset();  // closes the database connection
  SetRateLimits(0, 0);
  // Back to the small frames of an anonymous connection.
  SetFrameCap(QVDPreLogonFrameCap());
}

// The raise granted with a logon; LogoutIdentity puts the pre-logon cap back.
void CCmdSession::RaiseFrameCap() { SetFrameCap(NETMaxFrameBytes()); }

// Six bytes become twelve uppercase hex digits, e.g. 0x0A then 0xFF print as 0AFF. snprintf cuts
// the text to the size of cardText_.
void CCmdSession::SetCardText(const uint8_t card[6]) {
  std::snprintf(cardText_, sizeof cardText_, "%02X%02X%02X%02X%02X%02X", card[0], card[1], card[2], card[3], card[4],
                card[5]);
}

// Sets the limits at once, as a caller on the connection's own thread may; the sweep goes through
// RefreshAccountCopy(false) instead.
void CCmdSession::ApplySpeed(const tagNetSpeed* rules) {
  uint32_t send = 0, recv = 0;
  SpeedOf(rules, &send, &recv);
  SetRateLimits(send, recv);
}

// Reloads a client's account copy from its service at accountVersion_. It fails on a service
// error, a disabled account, or today at or past expiry, so an expiry equal to today already
// fails. A session of any other kind returns true unchanged.
bool CCmdSession::RefreshAccountCopy(bool ownThread) {
  CSystemModule* m = CSystemModule::Instance();
  if (!m) return false;
  const uint32_t today = static_cast<uint32_t>(YYYYMMDD.load());
  const tagNetSpeed* speed = nullptr;
  if (kind_ == QVDSessionKind::FileClient && flAccount_ && m->FLService()) {
    if (m->FLService()->GetAccountInfo(accountId_, flAccount_.get(), accountVersion_) != QV_SUCCESS) return false;
    if (flAccount_->disabled || today >= flAccount_->expiry) return false;
    speed = flAccount_->netspeed;
  } else if (kind_ == QVDSessionKind::DBClient && dbAccount_ && m->DBService()) {
    if (m->DBService()->UpdateInfo(accountId_, dbAccount_.get(), accountVersion_) != QV_SUCCESS) return false;
    if (dbAccount_->disabled || today >= dbAccount_->expiry) return false;
    speed = dbAccount_->netspeed;
  }
  if (speed) {
    uint32_t send = 0, recv = 0;
    SpeedOf(speed, &send, &recv);
    if (ownThread) {
      SetRateLimits(send, recv);
    } else {
      // The connection's own thread uses the limits; it takes them at its next request.
      dueSendLimit_ = send;
      dueRecvLimit_ = recv;
      limitsDue_ = true;
    }
  }
  return true;
}

void CCmdSession::LogAdmin(IQVLogCtrl& log, unsigned level, unsigned event, const char* text) {
  log.Write(level, event, accountId_, userName_, text, 1);
}

bool CCmdSession::Dispatch(char* body) {
  // Every row the frame layer holds came from FindCommand, so it is a command row.
  const tagCmdRow& row = static_cast<const tagCmdRow&>(*CurrentRow());
  if (!CSystemModule::Instance()) return false;
  // Held for the whole request: the minute sweep never rewrites the account
  // copy under a running handler.
  std::lock_guard<std::mutex> copy(copyLock_);
  // Counted before any check, so the first frame of a connection sees requests_ equal to one.
  ++requests_;
  if (refreshDue_.exchange(false) && !RefreshAccountCopy(true)) return false;
  if (limitsDue_.exchange(false)) SetRateLimits(dueSendLimit_.load(), dueRecvLimit_.load());

  const QVDSessionKind kind = kind_.load();
  // What arrived, and never less than the row's size: the frame layer zero-fills up to it.
  const qvm::BodyReader request(body, std::max<size_t>(BodyLength(), row.bodySize));
  // Console and Any rows that fail their gate return false with no reply. Client rows reached by
  // the wrong kind answer with the row's refusal form.
  switch (row.logon) {
    case QVDLogon::None:
      break;
    case QVDLogon::Console:
      if (!IsConsole()) return false;
      break;
    case QVDLogon::Any:
      if (!IsConsole() && kind == QVDSessionKind::None) return false;
      break;
    case QVDLogon::FileClient:
      if (kind != QVDSessionKind::FileClient) return Refuse(row, QVDVerdict::Refused, request);
      break;
    case QVDLogon::DBClient:
      if (kind != QVDSessionKind::DBClient) return Refuse(row, QVDVerdict::Refused, request);
      break;
  }
  // Only console rows have their rights judged. A refusal is logged with the command number before
  // its reply.
  if (row.logon == QVDLogon::Console) {
    const QVDVerdict verdict = Judge(row.rights, request);
    if (verdict != QVDVerdict::Allowed) {
      char text[96];
      std::snprintf(text, sizeof text, "REFUSED [ %u ] : %s", row.command, GetErrorMsg(QV_ERR_DENIED));
      LogAdmin(System().SystemLog(), QV_LOG_ERROR, QV_LOG_ADMIN, text);
      return Refuse(row, verdict, request);
    }
  }
  // The handler reads from its own copy, so request keeps its position.
  qvm::BodyReader in = request;
  return (this->*(row.handle))(in);
}

bool CCmdSession::Refuse(const tagCmdRow& row, QVDVerdict verdict, const qvm::BodyReader& body) {
  const tagRefusal& form = row.refusal;
  // A form of size zero sends nothing and returns false.
  if (form.size == 0) return false;
  // The reply starts as form.size zero bytes. With codeAt 4, echoFrom 0, echoTo 0 and echoWidth 4,
  // an 8-byte reply carries the request's first four bytes at offset 0 and the code at offset 4.
  std::vector<char> reply(form.size, '\0');
  if (form.codeAt >= 0) {
    // A domain the console cannot see answers like one that does not exist.
    const uint32_t code = verdict == QVDVerdict::Unseen ? QV_ERR_ACCOUNTNOTEXIST : QV_ERR_DENIED;
    std::memcpy(reply.data() + form.codeAt, &code, sizeof code);
  }
  if (form.echoWidth) {
    qvm::BodyReader echo = body;
    // The body is at least the row's size, so an echo inside the request layout reads zeros where
    // the client sent less.
    echo.Skip(form.echoFrom);
    echo.ReadBytes(reply.data() + form.echoTo, form.echoWidth);
  }
  return Reply(reply.data(), reply.size());
}

bool CCmdSession::OnNotSupported(qvm::BodyReader&) { return ReplyCode(QV_ERR_NOTSUPPORT); }

// ---------------------------------------------------------------- registry

void CCmdSession::MarkSessions(QVDSessionKind kind, int64_t onlineId) {
  // An onlineId of zero marks every session of the kind; any other value marks only sessions with
  // that online id.
  std::lock_guard<std::mutex> hold(g_registryLock);
  for (CCmdSession* s : g_sessions)
    if (s->kind_.load() == kind && (onlineId == 0 || s->onlineId_.load() == onlineId)) s->MarkClose();
}

void CCmdSession::SweepSessions() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  for (CCmdSession* s : g_sessions) {
    if (s->kind_.load() == QVDSessionKind::None) continue;
    // try_to_lock keeps the sweep, which holds the registry lock, from waiting behind a running
    // handler.
    std::unique_lock<std::mutex> copy(s->copyLock_, std::try_to_lock);
    if (!copy.owns_lock()) {
      // A handler reads the copy now; the session refreshes it before its next request.
      s->refreshDue_ = true;
      continue;
    }
    // ownThread is false because the sweep does not run on the connection's thread, so new limits
    // wait for Dispatch; a failed refresh marks the session to close.
    if (!s->RefreshAccountCopy(false)) s->MarkClose();
  }
}


// Counts sessions between OnConnect and OnClose or destruction.
size_t CCmdSession::LiveSessions() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  return g_sessions.size();
}
