// CFtpDataConn: the passive data connection of one session and the loops that
// move files and listings over it. PASV listens on a fresh port; the client's
// connection is taken by Poll (from the session loop) or by Wait (before a
// transfer), and only from the address of the control connection's peer:
// other connections are closed and the wait goes on. Each transfer uses the
// connection once and resets it.
// Data moves in 64 KiB blocks (uploads without a speed limit take up to
// 256 KiB that the socket holds at once); the only pauses are those a speed
// limit needs.
// Not thread-safe: one session thread uses it.
#pragma once
#include <cstdint>
#include <string>

#include "ftp_files_speed.h"
#include "platform/socket.h"

class FtpBeneath;
class IFtpSessionIO;
class QVMData;

// How a transfer ended; the caller's reply and counting follow from it.
enum class FtpTransferEnd {
  kDone,        // every byte moved: 226
  kAborted,     // ABOR, lost control connection or account gone: 426 (then 226 for ABOR)
  kFailed,      // already answered with its own error reply (550 ..., 426 ...)
};

class CFtpDataConn {
 public:
  enum State { kNone = 0, kListening = 1, kConnected = 2 };

  explicit CFtpDataConn(IFtpSessionIO& session, FtpClock clock = FtpClock::System());
  ~CFtpDataConn();
  CFtpDataConn(const CFtpDataConn&) = delete;
  CFtpDataConn& operator=(const CFtpDataConn&) = delete;

  // PASV and P@SW: listens and replies 227 (or 421 when no socket can be made).
  void Pasv();
  // Takes a pending connection without waiting (each pass of the session loop).
  void Poll();
  // Before a transfer: true once connected; false at once without PASV, or
  // after waitMs without an acceptable connection, or soon after the
  // session's stop.
  bool Wait(uint32_t waitMs = 15000);
  void Reset();

  // REST: the offset of the next transfer (cleared by it and by PASV).
  void SetRestart(int64_t offset) { restart_ = offset; }
  int64_t Restart() const { return restart_; }
  State GetState() const { return state_; }

  // The loops. Each answers its own failures; kDone and kAborted are left to
  // the caller's final reply. The file is the entry found beneath its mapped
  // folder; realPath names it for the statistics.
  FtpTransferEnd Download(const FtpBeneath& file, const std::string& realPath);
  FtpTransferEnd Upload(const FtpBeneath& file, const std::string& realPath, bool append,
                        const std::string& baseFolder, uint64_t quotaBytes);
  FtpTransferEnd SendListing(const QVMData& listing);

  // Why the last kAborted happened: true when the client sent ABOR (which is
  // answered 426 and then 226), false for a lost connection or a gone account.
  bool AbortedByClient() const { return abortedByClient_; }

 private:
  bool TakeConnection(int timeoutMs);
  // clock_ with a sleep that ends at the session's stop: a pause under a low
  // speed limit may be long, and the next abort check ends the transfer.
  FtpClock StoppableClock();
  // Looks ahead on the control connection between blocks; true means stop.
  bool AbortRequested();
  // Waits for room on the data socket while watching the control connection,
  // so that a client that stops reading cannot hold its ABOR back until the
  // send time-out. kOk to send, kAborted, or kFailed (time-out, error).
  enum class Room { kOk, kAborted, kFailed };
  Room AwaitSendRoom();
  // Once a minute: the limits of the account's speed rules; false when the
  // account is gone.
  bool MinuteSpeedCheck(bool upload, CFtpSpeedLimiter* limiter);
  bool SendData(const char* data, size_t n);
  // A transfer counts as started once its file is open: the online entry,
  // the user's day record and (downloads) the file's download count.
  void CountStart(bool upload, const std::string& realPath);

  IFtpSessionIO& session_;
  FtpClock clock_;
  State state_ = kNone;
  int64_t restart_ = 0;
  qvplat::UniqueFd listen_;
  qvplat::UniqueFd data_;
  uint32_t peerAddress_ = 0;  // the control peer, network byte order
  int32_t lastMinute_ = -1;
  bool abortedByClient_ = false;
};
