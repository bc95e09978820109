// CFtpSession: one FTP control connection of a domain, with its own thread. It
// greets the client, reads CR LF terminated command lines, dispatches them to
// the command set (ftp_commands.h) and sends the replies; the file side (its
// virtual file system and data connection) reaches it through IFtpSessionIO.
// The listener creates, stops and deletes sessions; a session that ends by
// itself (QUIT, a closed connection) ends its logon, closes its control
// connection and asks the listener to remove it.
// Threads: everything but Start, RequestStop, Stop, the activity stamps and
// the finished flag runs on the session's own thread. The thread keeps the
// object alive (shared_ptr) for as long as it runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ftp_command_line.h"
#include "ftp_data_conn.h"
#include "ftp_session_io.h"
#include "ftp_virtual_fs.h"
#include "platform/child_process.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "qvplus/logon_guard.h"

class CFtpListener;
class CQVFTPService;

// What RNFR left for RNTO.
struct FtpPendingRename {
  enum Kind { kNone, kFile, kFolder } kind = kNone;
  std::string realPath;
  std::string virtualPath;
  // Where the source is looked for: its mapped folder and the path beneath it.
  std::string baseFolder;
  std::string relPath;
};

class CFtpSession final : public IFtpSessionIO, public std::enable_shared_from_this<CFtpSession> {
 public:
  CFtpSession(CFtpListener& listener, CQVFTPService& service, qvplat::UniqueFd socket, const unsigned char address[4]);
  ~CFtpSession() override;
  CFtpSession(const CFtpSession&) = delete;
  CFtpSession& operator=(const CFtpSession&) = delete;

  // Starts the session's thread; false when it cannot be started.
  bool Start();
  // Asks the thread to end without waiting for it: a logon waiting for its
  // turn and a failure delay end at once, and so do those that would start
  // later. Any thread may call it, more than once.
  void RequestStop();
  // RequestStop, then ends the thread (bounded wait), any program it started,
  // and the logon: the registry entry, the logout line and the module's
  // session count.
  void Stop();

  bool Finished() const { return finished_.load(); }
  uint32_t LastActivity() const { return lastActivity_.load(); }
  uint64_t OnlineIdAtomic() const { return onlineId_.load(); }
  // The listener's online-time report, at most once a minute: the logged-on
  // user whose minute is due at now, or 0 (not due, or nobody logged on).
  uint32_t DueOnlineReport(uint32_t now);

  // IFtpSessionIO.
  void Reply(std::string_view line) override;
  void ReplyCode(int code, uint32_t slot) override;
  CQVFTPService& Service() override { return service_; }
  const char* UserName() const override { return userName_.c_str(); }
  uint32_t UserId() const override { return userId_.load(); }
  uint64_t OnlineId() const override { return onlineId_.load(); }
  bool Compressed() const override { return compressed_; }
  int ControlSocket() const override { return socket_.Get(); }
  FtpControlInput ControlInput() override;
  void SetLastActivity(uint32_t tick) override { lastActivity_.store(tick); }
  CFtpVirtualFS& VirtualFS() override { return *vfs_; }
  CFtpDataConn& DataConn() override { return *data_; }

  // What the command set changes.
  void SetCompressed(bool on) { compressed_ = on; }
  FtpPendingRename& PendingRename() { return rename_; }
  const unsigned char* Address() const { return address_; }
  // The peer's address as received (network order), the key of its share of places.
  uint32_t PeerKey() const;
  bool StopRequested() const override { return worker_.StopRequested(); }
  // Marks the session finished (QUIT, BYE, a lost connection) and tells the listener.
  void EndSelf();

  // USER and PASS.
  void OnUser(const char* name);
  void OnPass(const char* password);

  // SITE EXEC: waits for the program while watching the session's stop and the
  // client's connection; a stop ends the program. True when it ran to its end.
  // program: the open file to run; name: its argv[0].
  bool RunProgram(int program, const std::string& name, const qvplat::ProgramIdentity& as);


 private:
  void Run();
  // One command line: the logon guard, the command, the activity stamp.
  void HandleLine(const std::string& line);
  void Logon(const char* password);
  void Logout();
  // Ends the registered logon, if any; logonLock_ is held.
  void LogoutLocked();
  void Send(const std::string& bytes);
  // A session that ended by itself closes its control connection at once.
  void CloseOwnConnection();

  CFtpListener& listener_;
  CQVFTPService& service_;
  qvplat::UniqueFd socket_;
  unsigned char address_[4];
  CFtpLineBuffer input_;
  std::string userName_;  // accepted by USER
  std::atomic<uint32_t> userId_{0};
  std::atomic<uint64_t> onlineId_{0};
  std::atomic<uint32_t> lastActivity_;
  std::atomic<uint32_t> lastReport_;  // TIME_TICK of the last online-time report
  bool compressed_ = false;
  FtpPendingRename rename_;
  std::unique_ptr<CFtpVirtualFS> vfs_;
  std::unique_ptr<CFtpDataConn> data_;
  std::mutex logonLock_;  // the logon state against Stop from the listener
  std::mutex socketLock_;  // closing the control socket against Stop's shutdown
  std::atomic<int> child_{-1};
  std::atomic<bool> finished_{false};
  CQVLogonTurns logonTurns_;  // failed logons of this connection
  bool stopped_ = false;
  qvplat::Worker worker_;
};
