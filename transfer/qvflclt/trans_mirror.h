// FLMirror: the passes of one mirror run over an endpoint that is connected
// and logged on: the download and upload passes and the deletion passes of the
// account's rules. Deletions follow only a complete listing and comparison of
// their folder; a run state that drops to 0 ends every pass as stopped.
// A folder that cannot be mirrored without harm is left alone, with all below
// it, on both sides: a sub-folder the peer refuses to list (its logon lacks
// the sub-folder right), or a local folder reached through a symbolic link.
// The rest of the tree is mirrored; LeftAlone() names such folders, and a run
// that has any is incomplete. Belongs to the worker's thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "qvflclt/fl_account.h"
#include "qvflclt/fl_endpoint.h"
#include "qvflclt/trans_rules.h"

// What the passes report to the worker that runs them.
class IFLMirrorSink {
 public:
  virtual ~IFLMirrorSink() = default;
  virtual void Remark(const char* text) = 0;
  // An account log line: type 0 or 2, event QV_LOG_DOWNLOAD, _UPLOAD or _DELETE.
  virtual void Log(unsigned type, unsigned event, const char* text) = 0;
  // A file that arrived (download) or left (upload), as the statistics count it.
  virtual void Transferred(const char* localPath, bool upload) = 0;
  // A local entry whose name cannot be carried (as IFLEndpointWorker's), or a
  // path too long for the endpoint's fields, on either side.
  virtual void NameNotCarried(const char* text) = 0;
};

enum class FLPass { kDone, kFailed, kStopped };

class FLMirror {
 public:
  FLMirror(const tagAccountFLTrans& account, CQVFLEndpoint& endpoint, const std::atomic<int>& runState,
           FLDeleteFlags flags, IFLMirrorSink& sink, int32_t today);
  ~FLMirror();
  FLMirror(const FLMirror&) = delete;
  FLMirror& operator=(const FLMirror&) = delete;

  // P is a relative folder path with a leading and a trailing '/'.
  FLPass Download(const std::string& P);
  FLPass Upload(const std::string& P);
  // phaseBefore: the pass before the mirror (else the one after it).
  FLPass DeleteLocal(const std::string& P, bool phaseBefore);
  FLPass DeleteRemote(const std::string& P);
  // Makes the remote folder P and its parents, folder by folder.
  bool MakeRemotePath(const std::string& P);

  // The folders the passes left alone, each once, in the order met.
  const std::vector<std::string>& LeftAlone() const { return leftAlone_; }

 private:
  struct Lists;
  // top: P is the folder the pass was asked for, which is never left alone.
  FLPass DownloadFolder(const std::string& P, bool top);
  // remoteWasMissing: the parent's listing did not hold P.
  FLPass Upload(const std::string& P, bool remoteWasMissing, bool top);
  // The local folder P, opened from the home folder without a symbolic link
  // on the way: every later look-up, write and removal in it goes by this
  // descriptor, so a link planted meanwhile leads nowhere. -1 when it cannot
  // be opened; a link on the way leaves P alone (logged once), and *missing
  // tells a folder not made yet.
  int OpenLocal(const std::string& P, bool* missing);
  // Makes the local folder P in its parent, reached the same way.
  bool MakeLocal(const std::string& P);
  // The time and the read-only bit of an entry of an open local folder, set
  // on the entry itself, never through a link.
  void SetLocal(int folder, const std::string& name, uint32_t attributes, const time_t* when);
  // After a failed listing of P: true when the peer refused it and P may be
  // left alone (logged once).
  bool ListingRefused(const std::string& P, bool top);
  void LeaveAlone(const std::string& P, const char* why);
  // The remote folders of a listing that cannot be listed in turn (their
  // path with its '/' is too long), as not carried.
  void ReportTooLong(const Lists& remote);
  bool Running() const { return runState_.load() != 0; }
  // Why the transfer just failed, where the pass knows: a lost peer or a stop.
  const char* FailureWhy() const {
    return endpoint_.m_peerLost ? "the connection to the peer is lost" : !Running() ? "the run was stopped" : nullptr;
  }
  bool KeepsExtras() const { return (account_.mode & 1) != 0; }
  // Removes the entries of P that the before-rules pick; false when a removal
  // failed for another reason than a refusal of the peer.
  bool DeleteRemoteBefore(Lists& remote);
  bool RemovalRefused() const;
  void ApplyMasks(Lists& remote, int direction);
  bool SameFile(int64_t sourceTime, int64_t targetTime, bool upload) const;
  std::string Local(const std::string& relative) const { return home_ + relative; }
  // Whether the local path of relative fits the endpoint's field.
  bool Fits(const std::string& relative) const { return Local(relative).size() < sizeof endpoint_.m_localPath; }

  const tagAccountFLTrans& account_;
  CQVFLEndpoint& endpoint_;
  const std::atomic<int>& runState_;
  FLDeleteFlags flags_;
  IFLMirrorSink& sink_;
  int32_t today_;
  std::string home_;
  int homeFd_ = -1;  // the home folder, opened once for the passes
  std::vector<std::string> leftAlone_;
};
