// CQVFLEndpoint: the remote side of a file transfer account behind one
// interface, so that the mirror passes never know which kind they drive:
//   QVFL_PEER (0)  a peer daemon's file service over the frame protocol,
//   QVFL_PATH (1)  a local folder, or a mounted share,
//   QVFL_FTP  (2)  an FTP server.
// Paths given to an endpoint are relative to the roots with '/' separators (a
// folder "/a/b/"); each transferred file goes through m_localPath, which the
// worker fills with the local file's full path before a download or upload.
//
// Listings never hand out a name that could leave the roots: an unsafe name
// ("..", '/', '\\', ':', control characters) or a path that does not fit its
// field is logged and comes back marked `skipped`, so that the worker neither
// transfers nor deletes a local entry of that name.
//
// Threads: an endpoint belongs to its worker's thread. From any other thread
// only SetSpeed and Abort may be called, and the run state may change.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qvflclt/fl_account.h"
#include "qvrecords/conn_info.h"

// Room of the error texts that Connect and Logon fill.
inline constexpr size_t kQVFLErrorSize = 512;
// Relative paths fit 259 bytes and a terminator; local paths 1023.
inline constexpr size_t kQVFLPathSize = 260;
inline constexpr size_t kQVFLLocalPathSize = 1024;

// One file or folder of a listing, remote or local. Lists are singly linked and
// freed with QVFLFreeEntries; entries are made with new.
struct tagFLEntry {
  uint32_t attributes = 0;  // QVF_FOLDER, QVF_READONLY, QVF_HIDDEN, QVF_SYSTEM
  uint64_t size = 0;
  uint32_t accessTime = 0;  // seconds since 1970
  uint32_t writeTime = 0;   // seconds since 1970
  // Relative to the roots; begins with the folder that was listed. Empty for a
  // skipped entry whose path would not fit.
  char path[kQVFLPathSize] = {};
  // 1: the remote name was unsafe or too long. Such an entry is never
  // transferred, and a local entry of the same path is neither transferred nor
  // deleted.
  uint8_t skipped = 0;
  tagFLEntry* next = nullptr;
};

// Frees a whole list; the pointer becomes null.
void QVFLFreeEntries(tagFLEntry*& list);

// What an endpoint asks of the worker that drives it. Called on the worker's
// thread only.
class IFLEndpointWorker {
 public:
  virtual ~IFLEndpointWorker() = default;
  // Bytes moved by the peer and FTP kinds: the worker adds them to its online
  // session (IQVOnline::AddTransInfo, upload amount first) and to today's
  // statistics (QVPSetTransInfo, download amount first).
  virtual void CountBytes(uint64_t downloaded, uint64_t uploaded) = 0;
  // The file in transfer (IQVOnline::SetCurrInfo with the relative path, the
  // file's size, the bytes done and the packed counters of Progress()).
  virtual void ShowProgress(const char* path, uint64_t size, uint64_t done, uint32_t progress) = 0;
  // The account's home folder, without a trailing '/'.
  virtual const char* HomePath() = 0;
  // After each successful logon to a peer daemon: the direction, its four
  // package version words and the account's connection.
  virtual void FoundPeer(int direction, unsigned long* versions, tagNetConnInfo* connection) = 0;
  // An error line for the account's log (a skipped remote entry, a refused path).
  virtual void LogError(const char* text) = 0;
  // The connection to the peer broke (lost true) and the endpoint tries to
  // make it again, or it has been made again (lost false).
  virtual void PeerConnection(bool lost) { (void)lost; }
  // An entry of either side whose name cannot be carried: an error line for
  // the account's log, and one more for the pass's count of such names.
  virtual void NameNotCarried(const char* text) { LogError(text); }
  // count names the peer left out of a listing without naming them: text
  // says where, and the pass counts all of them.
  virtual void NamesNotCarried(const char* text, uint32_t count) {
    (void)count;
    LogError(text);
  }
};

class CQVFLEndpoint {
 public:
  CQVFLEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState);
  virtual ~CQVFLEndpoint();
  CQVFLEndpoint(const CQVFLEndpoint&) = delete;
  CQVFLEndpoint& operator=(const CQVFLEndpoint&) = delete;

  // The ten operations. Results are nonzero on success. error holds
  // kQVFLErrorSize bytes and gets the reason of a failure.
  virtual int Connect(const tagNetConnInfo* connection, char* error) = 0;
  virtual void Shutdown() = 0;
  // direction: 0 download, 1 upload. On failure m_lastResult holds the
  // peer's result code where there is one (204, 205, 206, 209 pause longer).
  virtual int Logon(char* error, int direction) = 0;
  // K/s, 0 = no limit. Safe from any thread.
  virtual void SetSpeed(unsigned long downLimit, unsigned long upLimit) = 0;
  // Lists folder path ("/" or "/a/b/"), adding entries at the heads of the two
  // lists. Fails when the folder is missing, cannot be read, or the listing
  // is malformed: a mirror must never take a failure for an empty folder.
  virtual int List(tagFLEntry** folders, tagFLEntry** files, const char* path) = 0;
  // 1 when the remote folder and everything below it is unchanged against
  // the local one, 0 otherwise (and always 0 for kinds that cannot tell).
  virtual int DirCheck(const char* path) = 0;
  // Remote entry->path to m_localPath, and back. The target is replaced only
  // once the whole file has arrived; it then has the source's times.
  virtual int Download(const tagFLEntry* entry) = 0;
  virtual int Upload(const tagFLEntry* entry) = 0;
  // An existing folder counts as made.
  virtual int MkDir(const char* path, uint32_t attributes) = 0;
  // A folder goes with its content.
  virtual int Remove(const char* path, int isFolder) = 0;

  // Safe from any thread: wakes every blocking wait of the endpoint (its
  // sockets are shut down, never closed), so that the calls in progress fail
  // at once. The worker drops its run state before it calls this.
  virtual void Abort() = 0;

  // The counters of the run: folders and files still to transfer.
  void ResetCounters() { m_folders = m_files = 0; }
  uint32_t Progress() const { return m_folders * 65536u + (m_files & 0xFFFFu); }
  bool Running() const { return m_runState == nullptr || m_runState->load() != 0; }

  IFLEndpointWorker* m_worker;
  char m_localPath[kQVFLLocalPathSize] = {};
  // The file the worker transfers after the current one, or null, and its
  // local path. The peer kind starts on it while the current one ends: it
  // asks for its first piece, or reads it.
  const tagFLEntry* m_next = nullptr;
  std::string m_nextLocalPath;
  const std::atomic<int>* m_runState;
  int m_timeFlag = 1;         // 0 when an FTP server cannot take file times
  uint32_t m_lastResult = 0;  // set by Logon, and by the peer kind's MkDir and Remove
  // The peer kind lost its connection and has not made it again: nothing
  // more of the pass can reach the peer.
  bool m_peerLost = false;
  uint32_t m_folders = 0;
  uint32_t m_files = 0;
};

// The endpoint of the account's kind (QVFL_PEER, QVFL_PATH, QVFL_FTP), or null
// for any other kind.
std::unique_ptr<CQVFLEndpoint> QVFLCreateEndpoint(const tagAccountFLTrans& account, IFLEndpointWorker* worker,
                                                  const std::atomic<int>* runState);
