// CFtpListener: the control listener of one running FTP domain, with its own
// thread. It admits or refuses connections (the domain's IP rules and its
// places), creates one CFtpSession per admitted connection, closes idle
// sessions, saves the per-file download counts once a minute and follows the
// change of date. Requests from other threads (close one or every session)
// arrive through a small queue that only the listener's thread empties; the
// session list is changed by that thread alone.
//
// Places. Every control connection of the domain counts against its
// maxonline (0 = none). Connections that have not logged on yet (waiting)
// are bounded twice more, per domain: [ftp] max_prelogon_connections in all
// and [ftp] max_prelogon_per_address from one peer address. A newcomer that
// the IP rules admit but that would pass a prelogon bound closes the oldest
// waiting connection (of its own address, for the address's share) and takes
// its place. At maxonline it closes only a waiting connection of the address
// holding most waiting places (if more than one), else one that has been
// silent for a few seconds; otherwise it is refused (421, slot 3). So a user
// between USER and PASS keeps his place, silent connections from one address
// or from many can delay a newcomer but never keep it out, and one address's
// crowd closes its own connections first. No other clock runs for a waiting connection
// than the domain's idle time, the same as for a logged-on session.
//
// The thread blocks in poll on the listening socket and wakes at least every
// 100 ms for its queue and its once-a-second work.
//
// Lifetime. A session's thread uses this listener (its logon lock, its queue)
// and the domain's service until its very end, also after the listener let
// the session go (a stop that missed its bound). So the listener counts the
// session threads, and its destructor, once every session has been told to
// stop (each wait of a session ends on that), waits until none is left.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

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
  // Each session thread counts from before it starts to its very last step,
  // after which it touches nothing of the listener or the domain.
  void SessionThreadBegins();
  void SessionThreadEnded();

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
  using SessionList = std::list<std::shared_ptr<CFtpSession>>;
  // Room for a newcomer from address (network order) under the bounds above,
  // made by closing waiting connections (logged at most once a minute).
  // False when the domain's maxonline is reached by logged-on sessions.
  bool MakeRoom(uint32_t address, uint32_t maxonline);
  // The waiting connection that has waited longest (of address, when
  // byAddress), and how many wait; end() when none.
  SessionList::iterator OldestWaiting(bool byAddress, uint32_t address, size_t* waiting);
  // The waiting connection that gives its place to a newcomer from address at
  // maxonline: one of the address holding most waiting places (more than
  // one), else one silent for a few seconds, the most silent first; end()
  // when none may go. waiting: how many wait.
  SessionList::iterator WaitingToClose(uint32_t address, size_t* waiting);
  void CloseForRoom(SessionList::iterator it, const char* bound, size_t waiting);
  void RemoveFinished();
  void Remove(SessionList::iterator it);
  void RemoveAll();

  CQVFTPService& service_;
  qvplat::UniqueFd socket_;
  uint16_t port_ = 0;
  std::mutex queueLock_;
  std::deque<Message> queue_;
  // Newest first. Changed on the listener's thread under listLock_, read
  // there without it; the stop reads it under the lock from its own thread.
  SessionList sessions_;
  std::mutex listLock_;
  bool closing_ = false;  // listLock_: sessions accepted from now on are stopped at once
  std::atomic<size_t> sessionCount_{0};
  std::mutex threadsLock_;
  std::condition_variable threadsEnded_;
  size_t sessionThreads_ = 0;  // threadsLock_
  std::mutex logonLock_;
  uint32_t lastTick_ = 0;
  uint32_t seconds_ = 0;
  int32_t recordedDate_ = 0;
  size_t maxPrelogon_ = 0;      // 0: no bound
  size_t prelogonPerAddress_ = 0;  // 0: no bound
  uint32_t closedForRoom_ = 0;  // since the last log line
  uint32_t lastPrelogonLog_ = 0;
  qvplat::Worker worker_;
};
