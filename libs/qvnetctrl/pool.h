// The hidden half of IPoolService: listeners, the live and idle session lists.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/socket.h"
#include "platform/thread.h"

class IPoolService;
class ISRVCtrl;

class ISRVPool {
 public:
  explicit ISRVPool(IPoolService* owner) : owner_(owner) {}
  ~ISRVPool() { Destory(); }

  int IOPolicy(unsigned type, void* value, int get);
  int Create(char* errText);
  void Destory();
  int BadClient();
  void GetCounts(uint32_t* live, uint32_t* idle);
  void GetPreLogonCounts(uint32_t* total, uint32_t* addresses);
  uint16_t ListeningPort();

  // What becomes of an object whose connection closed.
  enum Fate { kKept, kDestroy, kOrphan };
  Fate Return(ISRVCtrl* object);
  // A session changed its frame cap: above the pre-logon cap it counts as logged on.
  void FrameCapChanged(ISRVCtrl* object, uint32_t cap);
  // A session speaks for a client at another address from now on: its count
  // moves there. False (nothing changed) when that address has no room left.
  bool PeerChanged(ISRVCtrl* object, uint32_t address);

  static constexpr size_t kMaxIdle = 8;
  // Connections closed to make room whose threads have not ended yet: beyond
  // this many, the listener takes no new connection until one has ended.
  static constexpr uint32_t kMaxClosing = 16;
  // The bits of an IPv4 address that make the prefix whose crowd of connections
  // not logged on is thinned first: the same as a braked account's line uses,
  // so a user waiting his prefix's turn there is not the one flushed here.
  static constexpr uint32_t kPreLogonPrefixBits = 24;
  // The prefix of an address as accepted (network byte order), in host order.
  static uint32_t PreLogonPrefix(uint32_t address);

  // Session threads that did not end within the last stop's bound: while any
  // is left, the pool must never be freed (such a thread still returns to it).
  uint32_t Lingering() const { return lingering_.load(); }
  // See IPoolService::WaitLingering.
  void WaitLingering();
  // The last step of a session's I/O thread that ends at a stop.
  void IoEnded(ISRVCtrl* object);

 private:
  void ListenLoop(int listenFd, bool local, std::shared_ptr<std::atomic<bool>> stop);
  ISRVCtrl* TakeObject();
  // Under lock_: makes room for one more connection from address that has not
  // logged on, closing the oldest such connection (other than except) where a
  // limit is reached. False only when no connection could be closed for it.
  // Refusals and closings are logged at most once a minute.
  bool MakePreLogonRoom(uint32_t address, const ISRVCtrl* except);
  // Under lock_: closes the oldest live connection not logged on from address;
  // it stops counting at once. False when there is none.
  bool CloseOldestOfAddress(uint32_t address, const ISRVCtrl* except);
  // Under lock_: closes the oldest live connection not logged on of the prefix
  // that holds the most such connections, the newcomer from address counted
  // in its own (ties: the oldest of the tied prefixes'). False when there is none.
  bool CloseOldestOfFullestPrefix(uint32_t address, const ISRVCtrl* except);
  // Under lock_: the connection stops counting and is closed at once.
  void CloseForRoom(ISRVCtrl* object);
  // Under lock_: a connection from address starts or stops counting as not logged on.
  void CountPreLogon(uint32_t address, int step);
  void LogRefusal(const char* what);
  // Listener thread of TCP only: whether the process keeps its reserve of
  // descriptors with one more connection open (the accepted one counted).
  bool DescriptorRoom();
  // Under lock_ (held by hold): waits until fewer than kMaxClosing connections
  // are being closed, or the stop. False on the stop.
  bool WaitForClosing(std::unique_lock<std::mutex>& hold, const std::atomic<bool>& stop);
  bool StartListener(qvplat::Worker* worker, int fd, bool local);
  // Cancels the waits of every object (ISRVCtrl::CancelWaits), which no thread
  // may delete meanwhile.
  static void CancelAll(const std::vector<ISRVCtrl*>& objects);

  IPoolService* owner_;
  uint32_t port_ = 0;
  char pipeName_[64] = {};
  uint32_t maxConnections_ = 0;
  uint32_t frameCap_ = 0;
  uint32_t maxPreLogonSet_ = 0;  // kMaxPreLogon as set; 0 = the setting
  uint32_t perAddressSet_ = 0;
  uint32_t firstFrameSet_ = 0;
  uint32_t preLogonMsSet_ = 0;

  std::mutex lock_;
  bool running_ = false;
  uint32_t liveCount_ = 0;
  uint32_t maxPreLogon_ = 0;  // in force since Create; 0 = no limit
  uint32_t preLogonCount_ = 0;
  uint32_t perAddress_ = 0;  // in force since Create; 0 = no limit
  uint32_t firstFrameMs_ = 0;
  uint32_t preLogonMs_ = 0;  // in force since Create; 0 = no limit
  std::unordered_map<uint32_t, uint32_t> preLogonByAddress_;
  std::unordered_map<uint32_t, uint32_t> preLogonByPrefix_;  // PreLogonPrefix -> count, none at zero
  uint32_t refusedSinceLog_ = 0;
  uint64_t lastRefusalLogMs_ = 0;
  bool refusalLogged_ = false;
  uint32_t closing_ = 0;  // live connections closed to make room
  std::condition_variable closingEnded_;
  std::atomic<uint32_t> lingering_{0};
  // Objects whose threads a stop left running (never deleted before their
  // threads ended), and the wake-up of their ends.
  std::mutex lingerLock_;
  std::condition_variable lingerEnded_;
  std::vector<ISRVCtrl*> lingeringObjects_;  // lingerLock_
  // The descriptor count of the TCP listener (DescriptorRoom): the last count and
  // the connections accepted since, an upper bound of the descriptors open now.
  long descriptorsCounted_ = 0;
  uint32_t acceptedSinceCount_ = 0;
  uint64_t countedAtMs_ = 0;
  std::vector<ISRVCtrl*> live_;  // oldest first
  std::vector<ISRVCtrl*> idle_;  // the back is the head: reused first

  qvplat::UniqueFd tcpListen_;
  qvplat::UniqueFd pipeListen_;
  std::string pipePath_;
  uint16_t boundPort_ = 0;
  qvplat::Worker tcpThread_;
  qvplat::Worker pipeThread_;
};
