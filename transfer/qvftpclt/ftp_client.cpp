#include "qvftpclt/ftp_client.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "ftp_data.h"
#include "ftp_list_parse.h"
#include "ftp_reply.h"
#include "ftp_time.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/socket.h"
#include "platform/socket_endpoints.h"
#include "platform/unique_file.h"
#include "platform/wall_clock.h"
#include "qvfile/paths.h"
#include "qvfile/staged_names.h"
#include "qvfile/safe_name.h"

// Frees the chain node by node and leaves list null, so a second release does nothing.
void IQVFTPClient::release(tagListInfo*& list) {
  while (list != nullptr) {
    tagListInfo* next = list->next;
    delete list;
    list = next;
  }
}

namespace {

// The listing's receive callback refuses data beyond this many bytes.
constexpr size_t kMaxListing = 64u * 1024 * 1024;
// Depth 0 is the folder asked for, so RemoveTree lists at most 65 levels before it fails.
constexpr int kMaxTreeDepth = 64;

// The field may fill its array with no NUL; strnlen stops at size bytes.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Only the first 64 bytes are written, two hex digits each, so control bytes or a bad encoding
// cannot break the stderr line; "ab" is logged as 6162.
void Log(const char* what, const std::string& name) {
  std::string hex;
  char b[4];
  for (unsigned char c : name.substr(0, 64)) {
    std::snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  std::fprintf(stderr, "qvftpclt: %s (bytes %s)\n", what, hex.c_str());
}

// The length 3 keeps the NUL in the set. Any of these bytes in an argument would end or split the
// command line.
bool HasLineBreak(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// The fixed 14-digit form that MFMT and MDTM take, zero padded, so month 3 is written 03.
std::string Stamp(const FtpCivilTime& t) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

class CQVFTPClient final : public IQVFTPClient {
 public:
  ~CQVFTPClient() override { CloseControl(); }

  // The record is kept for later reopens (Reestablish, a logon after a shut). everLoggedOn_ is
  // cleared so Call will not reconnect until a logon succeeds.
  int connect(tagNetConnInfo* info) override {
    socketsShut_ = false;
    if (!info) return Fail("no connection record");
    info_ = *info;
    haveInfo_ = true;
    everLoggedOn_ = false;
    return OpenControl() ? Ok() : 0;
  }

  int logon(char* error) override {
    int ok = 0;
    // A shut from AbortSockets is consumed here: the shut connection is dropped and opened again
    // from the stored record before logging on.
    if (socketsShut_.exchange(false)) CloseControl();
    if (!ctrl_.Valid() && haveInfo_ && !OpenControl()) ok = 0;
    else ok = Logon();
    if (ok) everLoggedOn_ = true;
    // The buffer gets an empty string on success, else error_, cut to kQVFtpErrorSize.
    if (error) {
      std::snprintf(error, kQVFtpErrorSize, "%s", ok ? "" : error_.c_str());
    }
    return ok;
  }

  int list(const char* path, tagListInfo*& out) override {
    out = nullptr;
    return Call([&] { return List(path, &out); });
  }

  // UINT64_MAX lets a download of any length pass the size check in Download.
  int download(const char* remote, const char* local) override { return download(remote, local, UINT64_MAX); }

  int download(const char* remote, const char* local, uint64_t listedSize) override {
    return Call([&] { return Download(remote, local, listedSize); });
  }

  int upload(const char* remote, const char* local, int64_t writeTime) override {
    return Call([&] { return Upload(remote, local, writeTime); });
  }

  int mkdir(const char* path) override { return Call([&] { return MakeFolder(path); }); }
  int remove(const char* path) override { return Call([&] { return Simple("DELE", path); }); }
  int rmdir(const char* path) override { return Call([&] { return RemoveTree(path, 0); }); }

  // QUIT's reply is waited for at most 2 s, and the connection is closed whether or not it came.
  void shutdown() override {
    if (ctrl_.Valid()) {
      FtpReply r;
      if (Send("QUIT")) ReadReplyWithin(&r, 2000);
    }
    CloseControl();
  }

  // Takes fdMutex_, so it can run while a call is under way. The descriptors are shut down, not
  // closed: ctrl_ and the DataConn still own them, and blocked reads and writes return.
  void AbortSockets() override {
    std::lock_guard<std::mutex> lock(fdMutex_);
    socketsShut_ = true;
    if (ctrlFd_ >= 0) qvplat::ShutdownBoth(ctrlFd_);
    if (dataFd_ >= 0) qvplat::ShutdownBoth(dataFd_);
  }

  const char* LastError() const override { return error_.c_str(); }
  // A bit set of what logon agreed on, plus list-only once a refused MLSD switched List to LIST.
  uint32_t Agreed() const override {
    return (modeZ_ ? kQVFtpModeZ : 0) | (utf8_ ? kQVFtpUtf8 : 0) | (useList_ ? kQVFtpListOnly : 0);
  }

 private:
  // ---- results ----
  int Ok() {
    error_.clear();
    return 1;
  }
  // Returns 0 so callers can return it directly. Trailing CR and LF are trimmed so the text fits
  // on one log line.
  int Fail(std::string text) {
    // Reply texts come from the server; none may carry the password back.
    std::string password = Field(info_.password, sizeof info_.password);
    if (!password.empty()) {
      for (size_t at; (at = text.find(password)) != std::string::npos;) text.replace(at, password.size(), "***");
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    error_ = text;
    return 0;
  }
  // With a reply (code not 0) the server's text is used, else the error the failing Send or
  // ReadReply already recorded.
  int FailReply(const char* what, const FtpReply& r) {
    return Fail(r.code ? std::string(what) + ": " + r.text : std::string(what) + ": " + error_);
  }
  // A run state of 0 stops transfers. With no run state set, this is never true.
  bool Stopped() const { return runState && runState->load() == 0; }

  // A call that finds the control connection closed by the server opens it
  // again once, logs on, and runs again.
  template <typename F>
  int Call(F op) {
    // again marks a call that already reconnected: it gets no second reconnect after op fails.
    bool again = false;
    if (!ctrl_.Valid()) {
      if (!everLoggedOn_) return Fail("not connected");
      if (!Reestablish()) return 0;
      again = true;
    }
    closedByServer_ = false;
    if (socketsShut_) {
      CloseControl();
      return Fail("the connection was shut down");
    }
    int r = op();
    // A retry happens only when op failed because the server closed the session, with no stop and
    // no shut pending.
    if (r || again || !closedByServer_ || Stopped() || socketsShut_) return r;
    std::string first = error_;
    // When the reconnect fails, the first operation's error is reported, not the reconnect's.
    if (!Reestablish()) return Fail(first);
    return op();
  }

  // Logon here also resets the agreed features, so they match the new session.
  bool Reestablish() {
    CloseControl();
    if (!OpenControl()) return false;
    return Logon() != 0;
  }

  // ---- control connection ----
  uint32_t Ms(uint32_t seconds, uint32_t fallback) const { return (seconds ? seconds : fallback) * 1000u; }
  uint32_t ConnectMs() const { return Ms(info_.connectTimeout, 30); }
  uint32_t RecvMs() const { return Ms(info_.recvTimeout, 60); }
  uint32_t SendMs() const { return Ms(info_.sendTimeout, 60); }

  bool OpenControl() {
    CloseControl();
    std::string host = Field(info_.host, sizeof info_.host);
    // Port 0 in the record means 21.
    uint16_t port = static_cast<uint16_t>(info_.port ? info_.port : 21);
    if (host.empty()) return Fail("no host") != 0;
    qvplat::UniqueFd fd = qvplat::TcpConnect(host, port, static_cast<int>(ConnectMs()));
    if (!fd.Valid()) return Fail("cannot connect to " + host + ":" + std::to_string(port)) != 0;
    qvplat::SetTimeouts(fd.Get(), SendMs(), RecvMs());
    qvplat::SetNoDelay(fd.Get());
    {
      // Published under the lock, so AbortSockets sees either no descriptor or this one.
      std::lock_guard<std::mutex> lock(fdMutex_);
      ctrl_ = std::move(fd);
      ctrlFd_ = ctrl_.Get();
    }
    // Drops any bytes of an earlier session so they are not parsed as this server's greeting.
    reader_.Reset();
    pending_.clear();
    FtpReply r;
    // 1xx replies before the greeting are skipped; the greeting must be 220.
    do {
      if (!ReadReply(&r)) return false;
    } while (r.code / 100 == 1);
    if (r.code != 220) {
      FailReply("the server refused the connection", r);
      CloseControl();
      return false;
    }
    return true;
  }

  // The published number is cleared before the socket is closed, both under the lock, so
  // AbortSockets never shuts a number that was closed and reused.
  void CloseControl() {
    std::lock_guard<std::mutex> lock(fdMutex_);
    ctrlFd_ = -1;
    ctrl_.Reset();
  }

  // The server ended the session (end of stream, 421): the call that met it
  // may open it again once. A time-out or a broken reply is no such case.
  void ServerClosed() {
    closedByServer_ = true;
    CloseControl();
  }
  void LoseControl() { CloseControl(); }

  bool Send(const std::string& line) {
    if (!ctrl_.Valid()) return Fail("not connected") != 0;
    // A reply left from before (a late 226, a 421) belongs to no command.
    char stale[1024];
    // Takes what is already readable without waiting. A read of 0 or below, other than
    // would-block, is an end of stream.
    for (;;) {
      long n = qvplat::RecvAvailable(ctrl_.Get(), stale, sizeof stale);
      if (n == qvplat::kRecvWouldBlock) break;
      if (n <= 0) {
        ServerClosed();
        return Fail("the server closed the connection") != 0;
      }
      pending_.append(stale, static_cast<size_t>(n));
    }
    // With timeout 0, ReadReplyWithin returns false once no whole reply is left. Each complete
    // reply is dropped, except a 421, which ends the session.
    while (!pending_.empty()) {
      FtpReply r;
      if (!ReadReplyWithin(&r, 0)) break;
      if (r.code == 421) {
        ServerClosed();
        return FailReply("the server closed the connection", r) != 0;
      }
    }
    // Every command line ends in CRLF.
    std::string wire = line + "\r\n";
    if (!qvplat::SendAll(ctrl_.Get(), wire.data(), wire.size())) {
      ServerClosed();
      return Fail("cannot send to the server") != 0;
    }
    return true;
  }

  bool ReadReply(FtpReply* r) { return ReadReplyWithin(r, RecvMs()); }

  // Reads one reply within timeoutMs (0: only what is already here).
  bool ReadReplyWithin(FtpReply* r, uint32_t timeoutMs) {
    // With timeoutMs 0 the deadline is now. The check below is skipped and the function returns
    // false at once, with the connection kept.
    uint64_t deadline = qvplat::MonotonicMs() + timeoutMs;
    for (;;) {
      if (!pending_.empty()) {
        size_t used = 0;
        FtpReplyReader::State s = reader_.Feed(pending_.data(), pending_.size(), &used);
        pending_.erase(0, used);
        if (s == FtpReplyReader::State::kBad) {
          LoseControl();
          return Fail("the server sent a malformed or overlong reply") != 0;
        }
        if (s == FtpReplyReader::State::kReply) {
          *r = reader_.Take();
          // Kept so List can tell why MLSD was refused after StartData has returned false.
          lastReplyCode_ = r->code;
          // A 421 is still returned as a reply, but the connection is closed and error_ set, so
          // the next Send fails.
          if (r->code == 421) {
            ServerClosed();
            Fail(r->text);
          }
          return true;
        }
      }
      if (!ctrl_.Valid()) return Fail("not connected") != 0;
      uint64_t now = qvplat::MonotonicMs();
      if (now >= deadline && timeoutMs) {
        // A late reply would leave replies out of step with commands, so the connection is closed
        // without marking it closed by the server.
        LoseControl();
        return Fail("the server did not answer in time") != 0;
      }
      if (!timeoutMs) return false;
      qvplat::Wait w = qvplat::WaitReadable(ctrl_.Get(), static_cast<int>(deadline - now));
      // The loop's top then reports the time-out; a wait error is taken as a closed connection.
      if (w == qvplat::Wait::kTimeout) continue;
      char buf[4096];
      long n = w == qvplat::Wait::kReady ? qvplat::RecvSome(ctrl_.Get(), buf, sizeof buf) : -1;
      if (n <= 0) {
        ServerClosed();
        return Fail("the server closed the connection") != 0;
      }
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // Sends a command and reads its reply; the reply's code, 0 when none came.
  int Command(const std::string& line, FtpReply* r) {
    *r = FtpReply();
    if (!Send(line) || !ReadReply(r)) return 0;
    return r->code;
  }

  // ---- names ----
  // The wire form of a path (GBK, GB18030 beyond it); false (nothing sent) for
  // line breaks or a name that has no UTF-8 form.
  bool ToWire(const std::string& gbk, std::string* wire) {
    if (HasLineBreak(gbk)) return Fail("a path holds a line break") != 0;
    // Without UTF8 the system text bytes go out unchanged.
    if (!utf8_) {
      *wire = gbk;
      return true;
    }
    if (!qvplat::SystemTextTo("UTF-8", gbk, wire)) return Fail("a path cannot be converted") != 0;
    return true;
  }

  bool FromWire(const std::string& wire, std::string* gbk) {
    if (!utf8_) {
      *gbk = wire;
      return true;
    }
    return qvplat::SystemTextFrom("UTF-8", wire, gbk);
  }

  // Every path lies below the logon folder, a leading '/' or not: the
  // server's own root is reached only when it is that folder. Sent whole, so
  // that a path stays the same after a CWD.
  bool RemotePath(const char* path, std::string* wire) {
    if (!path) return Fail("no path") != 0;
    std::string p(path);
    while (!p.empty() && p[0] == '/') p.erase(0, 1);
    p = home_ + (home_.size() > 1 && !p.empty() ? "/" : "") + p;
    return ToWire(p, wire);
  }

  // ---- logon ----
  int Logon() {
    if (!ctrl_.Valid()) return Fail("not connected");
    // Features are agreed again at each logon. timeRefused_ is kept, so a server that refused a
    // time once is not asked again.
    utf8_ = modeZ_ = useList_ = mfmt_ = mdtm_ = false;
    std::string user = Field(info_.user, sizeof info_.user);
    std::string password = Field(info_.password, sizeof info_.password);
    if (HasLineBreak(user) || HasLineBreak(password)) return Fail("the user or password holds a line break");
    FtpReply r;
    int code = Command("USER " + (user.empty() ? std::string("anonymous") : user), &r);
    // A 230 straight after USER skips PASS. Any other code than 230 fails, with the reply's text
    // or, with no reply, the recorded error.
    if (code == 331) code = Command("PASS " + password, &r);
    if (code != 230) return code ? Fail(r.text) : 0;
    // Binary type, so files travel byte for byte.
    if (Command("TYPE I", &r) / 100 != 2) return FailReply("TYPE I refused", r);
    code = Command("FEAT", &r);
    if (!code) return 0;
    bool offersZ = false, offersUtf8 = false;
    if (code == 211) {
      size_t at = 0;
      // Each line of the 211 reply is trimmed of leading spaces and matched case-insensitively on
      // a whole keyword. "MODE Z" offers Z because a Z follows from index 4.
      while (at < r.text.size()) {
        size_t end = r.text.find('\n', at);
        std::string line = r.text.substr(at, end - at);
        at = end == std::string::npos ? r.text.size() : end + 1;
        size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        line.erase(0, b);
        auto starts = [&](const char* word) {
          size_t n = std::strlen(word);
          return strncasecmp(line.c_str(), word, n) == 0 && (line.size() == n || line[n] == ' ');
        };
        if (starts("MODE") && line.size() > 5 && line.find_first_of("Zz", 4) != std::string::npos) offersZ = true;
        if (starts("UTF8")) offersUtf8 = true;
        if (starts("MFMT")) mfmt_ = true;
        if (starts("MDTM")) mdtm_ = true;
      }
    }
    if (offersZ && Command("MODE Z", &r) / 100 == 2) modeZ_ = true;
    // MODE Z may have lost the connection; logon fails then instead of going on unconnected.
    if (!ctrl_.Valid()) return 0;
    // A server that lists UTF8 names files in UTF-8 whether or not it takes
    // the OPTS (pyftpdlib answers it 501).
    if (offersUtf8) {
      Command("OPTS UTF8 ON", &r);
      if (!ctrl_.Valid()) return 0;
      utf8_ = true;
    }
    // Times are set after uploads only when MFMT or MDTM was offered and no earlier attempt was
    // refused.
    timeFlag = (mfmt_ || mdtm_) && !timeRefused_ ? 1 : 0;
    home_ = "/";
    // The path is between the first and last quotes, with a doubled quote standing for one, so
    // "/a""b" gives /a"b. home_ stays "/" unless the result begins with '/'.
    if (Command("PWD", &r) == 257) {
      size_t open = r.text.find('"'), close = r.text.rfind('"');
      std::string wire, gbk;
      if (open != std::string::npos && close > open) {
        wire = r.text.substr(open + 1, close - open - 1);
        for (size_t i; (i = wire.find("\"\"")) != std::string::npos;) wire.erase(i, 1);
        if (FromWire(wire, &gbk) && !gbk.empty() && gbk[0] == '/') home_ = gbk;
      }
    }
    if (!ctrl_.Valid()) return 0;
    return Ok();
  }

  // ---- data connections ----
  struct DataConn {
    qvplat::UniqueFd fd;
    qvplat::UniqueFd listener;
  };

  void PublishData(int fd) {
    std::lock_guard<std::mutex> lock(fdMutex_);
    dataFd_ = fd;
  }
  void CloseData(DataConn* d) {
    PublishData(-1);
    d->fd.Reset();
    d->listener.Reset();
  }

  // ftptype 1 selects port mode: it listens on the control connection's local address, port 0 so
  // the system picks, backlog 1.
  bool PrepareData(DataConn* d) {
    uint32_t peer = 0;
    if (!qvplat::SocketPeerIPv4(ctrl_.Get(), &peer)) return Fail("the control connection has no peer address") != 0;
    FtpReply r;
    if (ftptype == 1) {
      uint32_t local = 0;
      if (!qvplat::SocketLocalIPv4(ctrl_.Get(), &local)) return Fail("no local address") != 0;
      qvplat::ListenResult l = qvplat::TcpListenOn(ntohl(local), 0, 1);
      if (l.failed != qvplat::ListenResult::kOk) return Fail("cannot listen for the data connection") != 0;
      uint16_t port = qvplat::LocalPort(l.fd.Get());
      uint32_t a = ntohl(local);
      // The address bytes go high first, then the port's high and low bytes: port 5001 is sent as
      // 19,137.
      std::string cmd = "PORT " + std::to_string(a >> 24) + "," + std::to_string((a >> 16) & 255) + "," +
                        std::to_string((a >> 8) & 255) + "," + std::to_string(a & 255) + "," +
                        std::to_string(port >> 8) + "," + std::to_string(port & 255);
      if (Command(cmd, &r) / 100 != 2) return FailReply("PORT refused", r) != 0;
      d->listener = std::move(l.fd);
      return true;
    }
    uint16_t port = 0;
    // A 5xx to PASV falls back to EPSV, which must answer 229. Only a port is taken from either
    // reply.
    int code = Command("PASV", &r);
    if (code == 227) {
      if (!FtpParsePasvPort(r.text, &port)) return Fail("unreadable PASV reply") != 0;
    } else if (code / 100 == 5) {
      if (Command("EPSV", &r) != 229 || !FtpParseEpsvPort(r.text, &port)) return FailReply("EPSV refused", r) != 0;
    } else {
      return FailReply("PASV refused", r) != 0;
    }
    // The address in the reply is never used: a server could point the data
    // connection anywhere.
    char text[32];
    in_addr in{peer};
    inet_ntop(AF_INET, &in, text, sizeof text);
    d->fd = qvplat::TcpConnect(text, port, static_cast<int>(ConnectMs()));
    if (!d->fd.Valid()) return Fail("cannot open the data connection") != 0;
    PublishData(d->fd.Get());
    return true;
  }

  // Sends the transfer command and waits for its preliminary reply and, in
  // port mode, for the server's connection from the control peer.
  bool StartData(DataConn* d, const std::string& command) {
    FtpReply r;
    if (!Send(command)) return false;
    bool preliminary = false;
    uint64_t deadline = qvplat::MonotonicMs() + RecvMs();
    // Done only with both a 1xx reply and a data socket. Without a listener, or with the socket
    // already here or bytes pending, only the control connection is read.
    while (!preliminary || !d->fd.Valid()) {
      if (!pending_.empty() || d->listener.Get() < 0 || d->fd.Valid()) {
        if (!ReadReply(&r)) return false;
      } else {
        int fds[2] = {d->listener.Get(), ctrl_.Get()};
        bool ready[2] = {false, false};
        uint64_t now = qvplat::MonotonicMs();
        if (now >= deadline) return Fail("the data connection never arrived") != 0;
        qvplat::Wait w = qvplat::WaitReadableAny(fds, ready, 2, static_cast<int>(deadline - now));
        if (w == qvplat::Wait::kTimeout) return Fail("the data connection never arrived") != 0;
        if (w == qvplat::Wait::kError) return Fail("waiting for the data connection failed") != 0;
        if (ready[0]) {
          qvplat::PeerInfo who;
          qvplat::UniqueFd fd = qvplat::Accept(d->listener.Get(), 0, &who);
          uint32_t peer = 0;
          qvplat::SocketPeerIPv4(ctrl_.Get(), &peer);
          // A connection from any other address than the control peer is dropped, and waiting goes
          // on.
          if (fd.Valid() && who.ipv4 == peer) {
            d->fd = std::move(fd);
            d->listener.Reset();
            PublishData(d->fd.Get());
          }
          continue;
        }
        if (!ReadReply(&r)) return false;
      }
      if (r.code / 100 == 1) {
        preliminary = true;
        continue;
      }
      // A 2xx before the data connection means the server finished without one, so the transfer
      // failed.
      if (r.code / 100 == 2) return Fail("the data connection never arrived") != 0;
      // The reply is reported under the command's verb, such as "RETR".
      return FailReply(command.substr(0, 4).c_str(), r) != 0;
    }
    return true;
  }

  // Closes the data connection after the transfer and reads the final reply.
  int FinishData(DataConn* d, FtpDataResult result, const std::string& dataError) {
    // The data socket is closed first, so the server sees the end of an upload and sends its final
    // reply.
    CloseData(d);
    if (result == FtpDataResult::kAborted) return Abort();
    FtpReply r;
    // The final reply is read even after a data failure, keeping replies in step with commands.
    bool replied = ReadReply(&r);
    // Shut sockets end the data as if the server had finished.
    if (socketsShut_) return Fail("the connection was shut down");
    if (result != FtpDataResult::kOk) return Fail(dataError);
    if (!replied) return 0;
    if (r.code / 100 != 2) return FailReply("transfer failed", r);
    return 1;
  }

  // The server learns of the abort and the control connection stays in step:
  // every reply up to the one for ABOR is read.
  int Abort() {
    FtpReply r;
    if (Send("ABOR")) {
      // At most three replies are read; a 225 or 226 ends the wait.
      for (int i = 0; i < 3 && ReadReply(&r); ++i) {
        if (r.code == 225 || r.code == 226) {
          // After a 426 for the broken transfer this is the answer to ABOR
          // itself; a first 2xx may instead have ended the transfer, and the
          // answer to ABOR may follow.
          FtpReply more;
          // When the first reply is already a 2xx, it may have ended the transfer, so ABOR's own
          // answer is waited for another 300 ms.
          if (i == 0) ReadReplyWithin(&more, 300);
          break;
        }
      }
    }
    return Fail("the transfer was stopped");
  }

  // The stream gets the stop flag, the direction's speed limit, the receive time-out, and
  // compression when MODE Z was agreed.
  FtpDataLimits Limits(const std::atomic<uint32_t>* limit) const {
    FtpDataLimits l;
    l.runState = runState;
    l.limit = limit;
    l.timeoutMs = RecvMs();
    l.compressed = modeZ_;
    return l;
  }

  // ---- operations ----
  int List(const char* path, tagListInfo** out) {
    std::string wire;
    if (!RemotePath(path, &wire)) return 0;
    FtpReply r;
    // The folder must open first; it also becomes the current folder, which RemoveTree leaves
    // again before RMD.
    int code = Command("CWD " + wire, &r);
    if (code != 250 && code / 100 != 2) return code ? FailReply("cannot open the folder", r) : 0;
    std::string data;
    bool mlsd = false;
    // MLSD is tried unless LIST was chosen earlier; a 500, 502 or 504 to MLSD switches to LIST
    // until the next logon and tries once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      mlsd = !useList_;
      DataConn d;
      if (!PrepareData(&d)) return 0;
      if (!StartData(&d, mlsd ? "MLSD" : "LIST")) {
        bool refused = mlsd && (lastReplyCode_ == 500 || lastReplyCode_ == 502 || lastReplyCode_ == 504);
        CloseData(&d);
        if (refused && ctrl_.Valid()) {
          useList_ = true;
          continue;
        }
        return 0;
      }
      std::string err;
      data.clear();
      FtpDataResult res = streams_.Receive(d.fd.Get(), Limits(&recvLimit), [&](const char* p, size_t n) {
        if (data.size() + n > kMaxListing) return false;
        data.append(p, n);
        return true;
      }, &err);
      if (!FinishData(&d, res, err)) return 0;
      break;
    }
    // Today's date lets the LIST parser complete entries that omit the year; when local time
    // fails, the default is used.
    FtpListClock now;
    FtpCivilTime today;
    if (FtpLocalFields(qvplat::WallClockSeconds(), &today)) now = {today.year, today.month, today.day};
    tagListInfo* head = nullptr;
    tagListInfo** tail = &head;
    size_t at = 0;
    while (at < data.size()) {
      size_t end = data.find('\n', at);
      std::string line = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? data.size() : end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FtpListEntry e;
      FtpLineKind k = mlsd ? (line.empty() ? FtpLineKind::kIgnore : FtpParseMlsdLine(line, &e))
                           : FtpParseListLine(line, now, &e);
      if (k == FtpLineKind::kIgnore) continue;
      // One line that cannot be read discards the whole listing.
      if (k == FtpLineKind::kBad) {
        release(head);
        Log("listing line not understood", line);
        return Fail("the listing holds a line that is not understood");
      }
      // What is not transferred is still handed on, marked: a mirror that did
      // not see it would take a local entry of that name for an extra.
      bool skipped = k == FtpLineKind::kSkip;
      std::string name;
      if (!FromWire(e.name, &name)) {
        Log("name skipped, it is not valid UTF-8", e.name);
        skipped = true;
        name.clear();
      } else if (name.size() >= sizeof(tagListInfo::name)) {
        Log("name skipped, it is too long", name);
        skipped = true;
        name.clear();
      } else if (!QVFIsSafeName(name.c_str())) {
        Log("name skipped, it is not a safe name", name);
        skipped = true;
      }
      // The value-initialised node keeps a NUL after the name, since the name is shorter than the
      // array. The tail pointer keeps the server's order.
      tagListInfo* item = new tagListInfo{};
      item->isfolder = e.folder && !skipped ? 1 : 0;
      item->size = e.size;
      item->date = e.date;
      item->time = e.time;
      item->skipped = skipped ? 1 : 0;
      std::memcpy(item->name, name.data(), name.size());
      *tail = item;
      tail = &item->next;
    }
    *out = head;
    return Ok();
  }

  int Download(const char* remote, const char* local, uint64_t listedSize) {
    std::string wire, native;
    if (!RemotePath(remote, &wire)) return 0;
    if (!local || !QVFNativePath(local, &native)) return Fail("the local path cannot be used");
    // Made new under a name no one can know beforehand: whatever was planted
    // beside the target (a link above all) is never opened.
    std::string temp = native + std::string(kQVFFtpStageSuffix) + "XXXXXX";
    int fd = qvplat::CreateUniqueFile(&temp, 0644);
    if (fd < 0) return Fail("cannot create a temporary file beside " + native);
    // On record while it lasts: a listing leaves it out, and what a killed run
    // left is removed at the next start, never a user's file of such a name.
    const qvplat::FileIdentity staged = QVFStages().Add(fd, temp);
    // A file not on record (inode 0) is removed by name.
    auto drop = [&] {
      qvplat::CloseFile(fd);
      if (staged.inode != 0)
        QVFStages().Remove(staged, temp);
      else
        qvplat::RemoveFile(temp.c_str());
    };
    DataConn d;
    if (!PrepareData(&d) || !StartData(&d, "RETR " + wire)) {
      CloseData(&d);
      drop();
      return 0;
    }
    std::string err;
    uint64_t received = 0;
    bool tooLong = false;
    FtpDataResult res = streams_.Receive(d.fd.Get(), Limits(&recvLimit), [&](const char* p, size_t n) {
      // Compared as n > listedSize - received, so nothing overflows: listed 100, received 90, n 20
      // stops the transfer. The callback then returns false.
      if (n > listedSize - received) return !(tooLong = true);
      received += n;
      return qvplat::WriteFile(fd, p, n);
    }, &err);
    if (tooLong) err = "the server sent more than the listed size";
    if (!FinishData(&d, res, err)) {
      drop();
      return 0;
    }
    // The target appears only when the whole file arrived and the final reply was 2xx.
    if (!qvplat::RenamePath(temp.c_str(), native.c_str())) {
      drop();
      return Fail("cannot put the file in place");
    }
    qvplat::CloseFile(fd);
    // The file is the user's from here; the stage record no longer covers it.
    QVFStages().Forget(staged);
    return Ok();
  }

  int Upload(const char* remote, const char* local, int64_t writeTime) {
    std::string wire, native;
    if (!RemotePath(remote, &wire)) return 0;
    if (!local || !QVFNativePath(local, &native)) return Fail("the local path cannot be used");
    // Fails for anything but a regular file.
    int fd = qvplat::OpenRegularForRead(native.c_str());
    if (fd < 0) return Fail("cannot open the local file (a regular file is needed)");
    DataConn d;
    if (!PrepareData(&d) || !StartData(&d, "STOR " + wire)) {
      CloseData(&d);
      qvplat::CloseFile(fd);
      return 0;
    }
    std::string err;
    FtpDataResult res = streams_.Send(d.fd.Get(), Limits(&sendLimit),
                                      [&](char* p, size_t n) { return qvplat::ReadFile(fd, p, n); }, &err);
    qvplat::CloseFile(fd);
    if (!FinishData(&d, res, err)) return 0;
    // Setting the time is best effort: its result does not change the upload's.
    if (timeFlag && writeTime > 0) SetTime(wire, writeTime);
    return Ok();
  }

  // MFMT takes UTC; MDTM with a time takes the zone listings are read in.
  void SetTime(const std::string& wire, int64_t writeTime) {
    FtpCivilTime t;
    std::string cmd;
    if (mfmt_) {
      cmd = "MFMT " + Stamp(FtpUtcFields(writeTime)) + " " + wire;
    } else if (FtpLocalFields(writeTime, &t)) {
      cmd = "MDTM " + Stamp(t) + " " + wire;
    } else {
      return;
    }
    FtpReply r;
    int code = Command(cmd, &r);
    // Only a reply that refuses sets timeRefused_; no reply at all does not.
    if (code && code / 100 != 2) timeRefused_ = true;
  }

  int Simple(const char* verb, const char* path) {
    std::string wire;
    if (!RemotePath(path, &wire)) return 0;
    FtpReply r;
    int code = Command(std::string(verb) + " " + wire, &r);
    // Any 2xx succeeds; with no reply, the recorded error stands.
    if (code / 100 == 2) return Ok();
    return code ? FailReply(verb, r) : 0;
  }

  int MakeFolder(const char* path) {
    std::string wire;
    if (!RemotePath(path, &wire)) return 0;
    FtpReply r;
    int code = Command("MKD " + wire, &r);
    if (code / 100 == 2) return Ok();
    if (!code) return 0;
    std::string refusal = r.text;
    FtpReply cwd;
    // MKD refused but the folder opens: it already exists, which counts as success.
    if (Command("CWD " + wire, &cwd) / 100 == 2) return Ok();
    return Fail("MKD: " + refusal);
  }

  int RemoveTree(const char* path, int depth) {
    if (depth > kMaxTreeDepth) return Fail("the folder is nested too deeply");
    tagListInfo* entries = nullptr;
    if (!List(path, &entries)) return 0;
    std::string base(path);
    if (!base.empty() && base.back() != '/') base += '/';
    int ok = 1;
    // Stops at the first failed child; entries are freed either way.
    for (tagListInfo* e = entries; e && ok; e = e->next) {
      // A name that is not safe, or could not be handed on, is never sent
      // back: the folder then stays, and its removal fails.
      if (!QVFIsSafeName(e->name)) continue;
      std::string child = base + e->name;
      ok = e->isfolder ? RemoveTree(child.c_str(), depth + 1) : Simple("DELE", child.c_str());
    }
    release(entries);
    if (!ok) return 0;
    // Leave the folder before removing it: some servers refuse to remove the
    // current folder.
    FtpReply r;
    std::string home;
    if (!ToWire(home_, &home)) return 0;
    Command("CWD " + home, &r);
    return Simple("RMD", path);
  }

  // A copy of the record from connect, used by every reopen.
  tagNetConnInfo info_{};
  bool haveInfo_ = false;
  bool everLoggedOn_ = false;
  qvplat::UniqueFd ctrl_;
  std::mutex fdMutex_;
  // Copies of the open descriptors, read by AbortSockets under fdMutex_; -1 when none is open.
  int ctrlFd_ = -1;
  int dataFd_ = -1;
  FtpReplyReader reader_;
  // Bytes received on the control connection that are not yet parsed into a reply.
  std::string pending_;
  std::string error_;
  // The logon folder in system text, converted for each command by ToWire.
  std::string home_ = "/";
  int lastReplyCode_ = 0;
  bool closedByServer_ = false;
  std::atomic<bool> socketsShut_{false};
  FtpDataStreams streams_;
  bool utf8_ = false, modeZ_ = false, useList_ = false, mfmt_ = false, mdtm_ = false, timeRefused_ = false;
};

}  // namespace

std::unique_ptr<IQVFTPClient> QVFTPCreateClient() { return std::make_unique<CQVFTPClient>(); }
