// The server end of one connection. ISRVCtrl owns the connection's socket and
// its I/O thread, which reads units of the size the session asks for, hands them
// to OnRecv, sends queued frames and closes on error or idleness. ISRVCommand
// turns those units into frames and dispatches each request through the
// session's command table. A program that serves derives its session class from
// ISRVCommand and supplies GetCommandTable, or FindCommand when its rows carry
// more than the frame layer needs.
//
// In a pool with a pre-logon cap, a unit that arrives before logon from a peer
// that has already closed is not handled: nobody could read its answer, and a
// logon's check and failure delay would be spent on nothing.
//
// Threads: an object's data is touched by its own I/O thread and by the handlers
// that thread calls; the pool touches it only to attach, close or stop a connection.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/socket.h"
#include "platform/thread.h"
#include "qvmemory/data.h"
#include "qvnetctrl/frame.h"

class ISRVPool;

class ISRVCtrl {
 public:
  ISRVCtrl();
  // Creates the send slot and the I/O thread; 1, or 0 when they cannot be had.
  virtual int OnCreate(void* pool);
  // A connection was attached: rate limits off, counters reset. 1 to accept it.
  virtual int OnConnect();
  // The connection ends: the socket is closed and the object goes idle.
  virtual void OnClose();
  // Queues a frame; the I/O thread sends it before it reads again. Takes the block.
  virtual int SendData(QVMData* frame);
  // Bytes received so far and whether the unit asked for is whole; returns the
  // bytes consumed (0: none; with the close mark set the connection closes).
  virtual unsigned OnRecv(char* buffer, int complete) = 0;
  // Stops the I/O thread (bounded wait) and closes the connection.
  virtual ~ISRVCtrl();

  ISRVCtrl(const ISRVCtrl&) = delete;
  ISRVCtrl& operator=(const ISRVCtrl&) = delete;

  // Peer IPv4 address in network order and its text; 0 and "" for local sockets.
  uint32_t PeerAddress() const { return peerAddress_; }
  const char* PeerText() const { return peerText_; }
  bool IsLocal() const { return local_; }
  // Bytes of the current unit (after inflating: the body's raw length).
  uint32_t ReceivedCount() const { return received_; }
  // Bytes per millisecond for sending and receiving; 0 = no limit.
  void SetRateLimits(uint32_t sendLimit, uint32_t recvLimit);
  // Largest body a header may announce on this connection (never above NETMaxFrameBytes).
  // Raising it above the pool's pre-logon cap is what tells the pool the
  // connection has logged on; lowering it back, that it has not.
  void SetFrameCap(uint32_t bytes);
  uint32_t FrameCap() const { return frameCap_; }
  // Minute tick of the last transfer.
  uint32_t LastActivity() const { return lastActivity_.load(std::memory_order_relaxed); }

  // Asks the connection to close after the current unit; nothing more is sent.
  // Any thread may ask (a sweep, a stop command) while the I/O thread reads the mark.
  void MarkClose() { closeMark_.store(true); }

  // From now on the connection speaks for a client at another address (IPv4,
  // network order; text as shown in logs), one that a relay serves: it is no
  // longer local, and counts against that address's connections that have not
  // logged on. False, with nothing changed, when that address has no room.
  bool SpeakFor(uint32_t address, const char* text);

  // The pool closes this connection from another thread (to make room for a
  // newcomer, or a stop): whatever the session's own thread waits for that is
  // no socket (a logon's turn, a failure delay) must end now. Called under the
  // pool's lock, so it may take no lock that a session thread holds while it
  // calls into the pool.
  virtual void CancelWaits() {}

  // Hands bytes to the session as if they had arrived on the connection, unit by
  // unit, exactly as the I/O thread does. False when the connection would close.
  // Lets the frame rules run without a socket (fuzzing).
  bool Feed(const void* data, size_t n);

 protected:
  bool CloseMarked() const { return closeMark_.load(); }
  void SetReceivedCount(uint32_t n) { received_ = n; }
  // The size of the next unit and the least buffer the session will read from.
  void SetNextRead(uint32_t n) { nextRead_ = n; }
  void SetBodyBufferSize(uint32_t n) { bodyBufferSize_ = n; }
  // A whole frame arrived: the connection is past its time for the first one.
  void FrameArrived() { frameArrived_ = true; }
  // Makes frame a buffer of n bytes for the next reply, on the block of the last
  // reply sent when that is large enough. Bytes below n may still hold that reply
  // and are the caller's to overwrite; bytes past n are zero. Null on failure.
  char* ReplyBuffer(QVMData* frame, unsigned long n);

 private:
  friend class ISRVPool;
  enum State { kEnd = 0, kIdle = 1, kServing = 2 };
  // The pool's times for a connection that has not logged on (0: any).
  struct Bounds {
    uint32_t firstFrameMs = 0;  // for its first whole frame
    uint32_t preLogonMs = 0;    // for its logon, whatever it sends meanwhile
    uint32_t preLogonCap = 0;   // the frame cap of a connection not logged on
  };

  // Called by the pool (listener thread) before the object serves.
  void Attach(qvplat::UniqueFd fd, bool local, const qvplat::PeerInfo& peer, const Bounds& bounds);
  // Whether the connection has logged on (its frame cap is above the pool's pre-logon cap).
  bool LoggedOn() const { return bounds_.preLogonCap != 0 && frameCap_ > bounds_.preLogonCap; }
  void StartServing();
  // Ends the I/O thread; true when it ended within timeoutMs. RequestStop alone
  // only tells the thread, so a pool can tell all its threads before waiting.
  void RequestStop();
  bool StopIo(int timeoutMs);
  // Ends the connection from the pool's side at once: the close mark, its
  // socket shut down (a blocked receive or send returns) and the session's
  // waits cancelled. Its own thread then closes it without handling more.
  void CloseFromPool();

  // True when it ended at a stop (the object is still there), false when
  // the object was deleted by its own thread.
  bool IoThread();
  void Serve();
  bool SendPending();
  bool ReceiveUnit();
  // Counts got bytes received since start (ms) and paces them by the limit.
  bool Received(uint64_t start, long got);
  bool HandleUnit();
  bool EnsureReceiveBuffer(uint64_t size);
  void ResetReceiveBuffer();

  std::mutex stateLock_;
  std::condition_variable stateChanged_;
  State state_ = kIdle;
  int fd_ = -1;

  bool local_ = false;
  uint32_t received_ = 0;
  std::atomic<bool> closeMark_{false};
  uint32_t nextRead_ = 0;
  uint32_t bodyBufferSize_ = 4096;
  uint32_t frameCap_;
  bool countedPreLogon_ = false;  // under the pool's lock
  bool closedForRoom_ = false;    // under the pool's lock: marked to close, counted no more
  bool ioEnded_ = false;          // under the pool's lingerLock_: the I/O thread ended at a stop
  Bounds bounds_;
  uint64_t attachedMs_ = 0;
  // Since when the connection has not been logged on: its accept, or its fall back from a logon.
  uint64_t preLogonSinceMs_ = 0;
  bool frameArrived_ = false;
  uint32_t peerAddress_ = 0;
  char peerText_[64] = {};
  uint32_t sendLimit_ = 0;
  uint32_t recvLimit_ = 0;
  std::atomic<uint32_t> lastActivity_{0};

  char* recvBuffer_ = nullptr;
  uint32_t recvCapacity_ = 0;
  uint32_t held_ = 0;
  // The last unit asked for no reply (a header): the next one, its body, most
  // likely came with it and is read without a wait first.
  bool unitFollows_ = false;

  std::unique_ptr<QVMData> sendSlot_;
  QVMData replyBlock_;  // the last reply sent, kept for the next one
  ISRVPool* pool_ = nullptr;
  qvplat::Worker io_;
};

class ISRVCommand;
using SRVHandler = bool (ISRVCommand::*)(char* body);

// One row of a command table; a row with command 0 ends the table. bodySize is
// the least number of body bytes the handler may read: the bytes past a shorter
// body are zero.
struct tagCmdEntry {
  uint32_t bodySize;
  uint32_t command;
  SRVHandler handler;
};

class ISRVCommand : public ISRVCtrl {
 public:
  ISRVCommand() = default;
  ~ISRVCommand() override = default;

  int OnConnect() override;
  unsigned OnRecv(char* buffer, int complete) override;
  // Queues the reply to the current request, compressed when the request was.
  // 0 when length is 0 or no buffer could be had (the handler then returns false).
  virtual int PostData(const void* data, unsigned long length);
  // The table FindCommand searches by default.
  virtual const tagCmdEntry* GetCommandTable() { return nullptr; }
  // The row that serves a command, or null (the connection closes). Asked once
  // per request; the row must live as long as the session.
  virtual const tagCmdEntry* FindCommand(uint32_t command);

 protected:
  // The row of the request being handled (null while a header is awaited).
  const tagCmdEntry* CurrentRow() const { return row_; }
  // The command code of the request being handled.
  uint32_t CurrentCommand() const { return header_.command; }
  // The token the next request must carry, and whether a header is awaited.
  uint32_t ExpectedToken() const { return expectedToken_; }
  bool AwaitingHeader() const { return !inBody_; }
  // After the current reply was queued: the next request carries token 0 again,
  // as on a fresh connection (a frame the client's own chain never saw).
  void ChainAfresh() { expectedToken_ = 0; }

 private:
  unsigned AcceptHeader(const char* buffer);
  unsigned HandleBody(char* buffer);

  bool inBody_ = false;
  uint32_t expectedToken_ = 0;
  tagNetHeader header_{};
  bool requestCompressed_ = false;
  const tagCmdEntry* row_ = nullptr;
  QVMData inflated_;
};
