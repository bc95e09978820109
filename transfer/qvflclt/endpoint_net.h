// CQVFLNetEndpoint: a peer daemon's file service over the frame protocol. Every
// command goes through one channel that re-establishes a lost connection while
// the run lasts.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvflclt/fl_endpoint.h"
#include "qvmemory/data.h"
#include "qvrecords/daemon_records.h"

class INETClient;
struct FLListingLeftOut;

class CQVFLNetEndpoint : public CQVFLEndpoint {
 public:
  CQVFLNetEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState);
  ~CQVFLNetEndpoint() override;

  int Connect(const tagNetConnInfo* connection, char* error) override;
  void Shutdown() override;
  int Logon(char* error, int direction) override;
  void SetSpeed(unsigned long downLimit, unsigned long upLimit) override;
  int List(tagFLEntry** folders, tagFLEntry** files, const char* path) override;
  int DirCheck(const char* path) override;
  int Download(const tagFLEntry* entry) override;
  int Upload(const tagFLEntry* entry) override;
  int MkDir(const char* path, uint32_t attributes) override;
  int Remove(const char* path, int isFolder) override;
  void Abort() override;

 private:
  // Each name the peer's listing of path left out goes to the worker.
  void ReportLeftOut(const char* path, const FLListingLeftOut& leftOut);
  // One command with the re-connect attempts; the reply length, or 0.
  unsigned long Channel(unsigned long command, const void* data, unsigned long length, unsigned long minRecv,
                        bool raw = false);
  // A command whose reply is a result word; true when it came and is 0. The
  // word, or 102 when none came, stays in m_lastResult.
  bool ResultCommand(unsigned long command, const char* path, uint32_t word);
  // A read goes ahead while the worker writes the piece before it: the peer
  // reads the next piece, or the next file's first, in the meantime. The frame
  // protocol allows one request in flight, so a read ahead is only ever sent
  // after the reply before it was read, and every other exchange takes its
  // reply first.
  void SendReadAhead(const tagFileReadRequest& request);
  // The bytes a read asks for under the current download limit.
  uint32_t ReadPieceLength() const;
  // The reply to request: the one sent ahead when it matches, else through the channel.
  unsigned long ReadPiece(const tagFileReadRequest& request, unsigned long minRecv);
  // Reads and drops the reply of a read sent ahead that nobody asked for.
  void DropReadAhead();

  // An upload reads its next piece, or the next file's first, while the peer
  // writes the piece before it. Sources belong to the worker's thread like the
  // rest of the endpoint: the next file's source lives from the last piece of
  // the file before it to that file's upload, and Shutdown drops it with the
  // idle one, so no file stays open past a run.
  struct UploadSource;
  std::unique_ptr<UploadSource> OpenSource(const char* localPath);
  // Closes source's file and keeps it, with its buffers, for the next file.
  void RetireSource(std::unique_ptr<UploadSource> source);
  void DropSources();
  int UploadFrom(const tagFLEntry* entry, UploadSource& source);
  // The bytes a write sends under the current upload limit.
  uint32_t WritePieceLength() const;
  std::unique_ptr<UploadSource> nextSource_;
  std::unique_ptr<UploadSource> idleSource_;

  std::unique_ptr<INETClient> client_;
  std::vector<char> work_;  // the local fingerprint's buffer
  int direction_ = 0;       // of the last logon
  uint32_t peerProtocol_ = 0;  // the protocol word of the last logon's reply
  tagNetConnInfo connection_{};
  bool readAhead_ = false;  // aheadRequest_ is sent and its reply not yet read
  tagFileReadRequest aheadRequest_{};

  // The rate at which the pieces of one direction went on this connection,
  // and the piece length it allows: one piece takes at most a third of the
  // receive time-out at that rate. A new connection starts small.
  class PieceRate {
   public:
    // paidAfter: the peer's speed rule sleeps after each piece (it sends a
    // piece at once, then waits), so the time up to an arrival is what the
    // pieces before it cost. Otherwise it paces the piece itself (it reads
    // slowly), and an arrival's time is its own piece's cost.
    explicit PieceRate(bool paidAfter) : paidAfter_(paidAfter) {}
    void Forget() { count_ = 0; }
    // A piece of bytes has just been answered.
    void Arrived(uint32_t bytes);
    // limit: this side's rate limit in bytes per ms, 0 none.
    uint32_t Piece(uint32_t limit, uint32_t timeoutMs, uint32_t most) const;

   private:
    static constexpr size_t kWindow = 4;  // arrivals; three spans between them
    struct Arrival {
      uint32_t bytes;
      uint64_t ms;
    };
    bool paidAfter_;
    Arrival window_[kWindow] = {};
    size_t count_ = 0;  // arrivals seen, the last kWindow kept
  };
  PieceRate readRate_{true}, writeRate_{false};
};
