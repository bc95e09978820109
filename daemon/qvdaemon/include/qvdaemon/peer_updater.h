// CPeerUpdater: spreads packages among daemons. When a transfer client of this
// daemon has logged on to a peer, it reports the peer's package versions and
// the connection record; the updater's thread then fetches (1003) every
// package of the peer that is newer than the local one and, for an upload
// account (the push flag), hands over (1004) the local packages that are newer
// than the peer's. Each kind uses a connection of its own with a logon as the
// kind of client that met the peer. Failures end a kind's step silently; the
// next logon of a transfer client queues the peer again. A package the peer
// sent that this daemon refused (its signature, its label) is remembered with
// its digest, and the peer's offer of that same version is not fetched again:
// a hostile peer would otherwise send it at every logon. Another version is.
//
// Threads: OnPeerFound is called on the transfer clients' threads and only
// queues; all network and file work runs on the updater's own thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "qvfile/worker_thread.h"
#include "qvrecords/conn_info.h"

using CWorkThread = qvfile::WorkerThread;

class CPeerUpdater : public CWorkThread {
 public:
  // Which transfer client met the peer: its logon kind on the peer.
  enum class ClientKind : uint8_t { File = 1, Database = 2 };

  // base: the install folder (ends in '/'); cards: the logon block's card addresses.
  CPeerUpdater(std::string base, const uint8_t (&cards)[8][6]);
  ~CPeerUpdater() override;  // stops; entries still queued are dropped

  // Queues the peer, newest first.
  void OnPeerFound(ClientKind by, uint8_t push, const uint32_t versions[4], const tagNetConnInfo& info);
  size_t QueuedPeers() const;

  // Connections opened to peers so far.
  uint32_t ConnectionsMade() const { return connections_.load(); }

 protected:
  void OnIdle() override;

 private:
  struct Entry {
    uint8_t push = 0;
    uint32_t versions[4] = {};
    tagNetConnInfo info{};
    ClientKind by = ClientKind::File;
  };
  class Session;
  // A package of one peer that was refused.
  struct Refused {
    uint32_t version = 0;
    std::string digest;  // MD5 of what the peer sent, for the log
  };
  void Fetch(const Entry& entry, int kind);
  void Push(const Entry& entry, const uint32_t local[4]);

  const std::string base_;
  uint8_t cards_[8][6] = {};
  mutable std::mutex lock_;
  std::deque<Entry> entries_;  // newest first
  std::atomic<uint32_t> connections_{0};
  // By peer address and kind; only the updater's thread uses it.
  std::map<std::string, Refused> refused_;
};
