// CFtpListener: the control listener of one running FTP domain, with its own
// thread. It admits or refuses connections (the domain's session limit and IP
// rules), creates one CFtpSession per admitted connection, closes idle
// sessions, saves the per-file download counts once a minute and follows the
// change of date. Requests from other threads (close one or every session)
// arrive through a small queue that only the listener's thread empties; the
// session list belongs to that thread alone.
// The thread blocks in poll on the listening socket and wakes at least every
// 100 ms for its queue and its once-a-second work.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/socket.h"
#include "platform/thread.h"
#include "qvftpsrv/ftp_listener.h"

class CQVFTPService;
class CFtpSession;

class CFtpListener final : public IFtpListener {
 public:
  explicit CFtpListener(CQVFTPService& service);
  // Stops the thread, closes the socket, then ends every session.
  ~CFtpListener() override;
  CFtpListener(const CFtpListener&) = delete;
  CFtpListener& operator=(const CFtpListener&) = delete;

  bool Start(std::string* error) override;
  void CloseAllSessions() override;
  // The session whose online id has these low 32 bits (logged-on sessions only).
  void CloseSession(uint32_t onlineId) override;

  // A session that ended by itself asks to be removed.
  void SessionFinished(CFtpSession* session);

  // Serialises the logon checks of this domain.
  std::mutex& LogonLock() { return logonLock_; }
  uint16_t Port() const { return port_; }
  size_t SessionCount() const { return sessionCount_.load(); }

 private:
  enum : uint32_t { kCloseSession = 0x1401, kCloseAll = 0x1402, kCloseOnline = 0x1403 };
  struct Message {
    uint32_t what;
    CFtpSession* session;
    uint64_t onlineId;
  };

  void Run();
  void Post(const Message& m);
  void HandleMessages();
  void EverySecond();
  void AcceptOne();
  // Room for one more connection waiting for its logon: when as many wait as
  // [ftp] max_prelogon_connections allows, the one waiting longest is closed
  // (logged at most once a minute). False when none could be closed.
  bool MakePrelogonRoom();
  // Closes the sessions that have waited for their logon longer than [ftp]
  // prelogon_ms since their accept (or since they fell back from a logon),
  // whatever they sent meanwhile.
  void CloseOverdueWaiting();
  void Remove(std::list<std::shared_ptr<CFtpSession>>::iterator it);
  void RemoveAll();

  CQVFTPService& service_;
  qvplat::UniqueFd socket_;
  uint16_t port_ = 0;
  std::mutex queueLock_;
  std::deque<Message> queue_;
  std::list<std::shared_ptr<CFtpSession>> sessions_;  // newest first
  std::atomic<size_t> sessionCount_{0};
  std::mutex logonLock_;
  uint32_t lastTick_ = 0;
  uint32_t seconds_ = 0;
  int32_t recordedDate_ = 0;
  size_t maxPrelogon_ = 0;
  uint64_t prelogonMs_ = 0;  // 0: no bound
  // Since when each session has been waiting for its logon (monotonic ms); the
  // listener's thread alone touches it, as the list.
  std::unordered_map<const CFtpSession*, uint64_t> waitingSince_;
  uint32_t prelogonRefused_ = 0;
  uint32_t lastPrelogonLog_ = 0;
  qvplat::Worker worker_;
};
