// The listeners of a serving program: a TCP port and a local socket (the pipe),
// each connection served by one session object from the factory. Up to 8 idle
// session objects are kept with their threads for reuse.
//
// Connections that have not logged on are limited ([network]
// max_prelogon_connections, 1024 built in, 0 = none), and one address may hold
// only a few of them ([network] max_prelogon_per_address, 64 built in): when a
// new one would pass a limit, a connection that has not logged on is closed to
// make room, so a crowd of silent connections can delay a newcomer but never
// shut it out: for the address's limit, that address's oldest; for the limit
// in all, the oldest of the IPv4 /24 (the prefix of a braked account's logon
// line) that holds the most, the newcomer counted in its own (ties: the oldest
// of the tied prefixes'; with one each, simply the oldest). The oldest of all
// would be a user waiting his prefix's turn in that line. A connection
// counts as logged on while its session has raised its frame cap above the
// pool's pre-logon cap (kFrameCap); a pool without that cap counts every
// connection as not logged on. A connection that has not sent a whole first
// frame within [network] first_frame_ms (10000 built in) is closed, and, in a
// pool with a pre-logon cap, one that has not logged on within [network]
// prelogon_ms (30000 built in) of its accept, whatever bytes it sends (or of
// the moment it fell back to not logged on). Connections over the local socket
// count in no limit, so that root's console always gets in.
//
// A connection closed to make room is closed at once, whatever its thread
// waits for: its session's waits are cancelled (ISRVCtrl::CancelWaits), its
// socket is shut down, its thread hands the object back without handling
// anything more. Before logon, a unit that arrives from a peer that has
// already closed is not handled either: nobody could read its answer.
//
// What the TCP listener holds, and what bounds it (the local socket is never
// refused by these rows):
//   what is counted            | bound                          | attacker's cheapest move            | the right user meanwhile
//   ---------------------------+--------------------------------+-------------------------------------+-------------------------------------
//   connections not logged on  | max_prelogon_connections: the  | open connections and send wrong     | his connection gets in, closing the
//   (thread + socket each)     | oldest of the fullest /24      | logons, or nothing, as fast as the  | oldest of the fullest /24; his logon
//                              | closed for a newcomer (per     | port takes them; to flush a user's  | is checked as soon as it arrives, or
//                              | address: that address's        | /24 holding n, keep each of his own | waits his /24's turn in a braked
//                              | oldest); one per /24: the      | /24s at n or fewer (with one each:  | account's line without being closed
//                              | oldest, as before              | a fresh /24 per connection)         | for a flood from fewer /24s
//   connections closed to make | kMaxClosing (16); beyond it no | the same: each closing thread ends  | waits in the system's accept queue
//   room, threads not ended    | accept until one has ended     | within a moment of being closed     | for a moment, costing no descriptor
//   descriptors of the process | a reserve of max(64, limit/8)  | hold logged-on connections or let   | a new TCP connection is closed at
//   (/proc/self/fd, counted at | (at most half the limit) of    | other services' sockets pile up     | once; the daemon's own files, logs
//   least every 100 ms and at  | RLIMIT_NOFILE is never given   |                                     | and the local socket still get
//   once when near the limit)  | to a new TCP connection        |                                     | their descriptors
// A count that cannot be taken for want of a descriptor refuses the connection
// (it took the last one); one that fails otherwise leaves the last count plus
// the connections accepted since as the estimate.
//
// Destory stops accepting first, then closes every live connection as above
// (a wait begun a moment before included) and waits for their threads while
// they keep ending, giving up once none has ended for 3 s. A thread still in
// a handler then keeps its object and the pool's hidden half alive (never
// freed) rather than running on freed memory; an owner whose handlers reach
// its other parts waits for such threads (WaitLingering) before it frees them.
//
// Thread-safe; Create and Destory are called by the owner's thread.
#pragma once
#include <cstdint>
#include <functional>

class ISRVCtrl;
class ISRVPool;

class IPoolService {
 public:
  enum Policy : unsigned {
    kTcpPort = 0,        // u32; 0 = no TCP listener
    kPipeName = 1,       // text, at most 63 characters kept; empty = no pipe listener
    kMaxConnections = 2, // u32; 0 = no limit (at most max - 1 connections are served)
    kFrameCap = 3,       // u32; largest body announced before logon; 0 = NETMaxFrameBytes
    kMaxPreLogon = 4,    // u32; connections not logged on; 0 = the setting (below)
    kMaxPreLogonPerAddress = 5,  // u32; the same from one address; 0 = the setting
    kFirstFrameMs = 6,   // u32; time for the first whole frame; 0 = the setting
    kPreLogonMs = 7,     // u32; time from accept to logon; 0 = the setting
  };
  enum Listeners : int { kTcpStarted = 1, kPipeStarted = 2 };

  IPoolService();
  virtual ~IPoolService();
  IPoolService(const IPoolService&) = delete;
  IPoolService& operator=(const IPoolService&) = delete;

  // Reads (get != 0) or sets one policy. 1, or 0 for an unknown type.
  int IOPolicy(unsigned type, void* value, int get);
  // Starts the configured listeners. Non-zero when at least one is configured and
  // each configured one started; otherwise writes the reason into errText (at
  // least 128 bytes) and leaves nothing running.
  int Create(char* errText);
  // Stops the listeners and every connection.
  void Destory();
  // After Destory: waits, however long it takes, until every session thread
  // that the stop left running has ended, then frees their objects. What such
  // a thread reaches (its owner's services) may be freed once this returned.
  void WaitLingering();
  // 1 when a live connection has been idle for more than 15 minute ticks.
  int BadClient();

  // Live and idle session objects (for the daemon's status and for tests).
  void GetCounts(uint32_t* live, uint32_t* idle);
  // Connections counted as not logged on, in all and the number of addresses
  // that hold any (for tests: both return to 0 once every such connection closed).
  void GetPreLogonCounts(uint32_t* total, uint32_t* addresses);
  // The TCP port actually listened on (useful when port 0 asked for any free port).
  uint16_t ListeningPort();

  // Makes a new session object, or returns null.
  std::function<ISRVCtrl*()> factory;
  int listenersStarted = 0;

 private:
  ISRVPool* pool_;
};
