#include "trans_mirror.h"

#include "endpoint_common.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include <cerrno>
#include <fcntl.h>

#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/held_folder.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/rule_checks.h"
#include "qvplus/text.h"

namespace {

// The longest relative path an entry can hold.
constexpr size_t kMaxRelative = kQVFLPathSize - 1;
// A peer refuses a change its logon does not allow with this result.
constexpr uint32_t kRefused = 209;

struct LocalEntry {
  std::string name;
  std::string path;  // relative
  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t accessTime = 0;
  uint32_t writeTime = 0;
  bool link = false;  // a symbolic link; flags and times are its target's
  bool IsFolder() const { return (flags & QVF_FOLDER) != 0; }
};

// A descriptor closed with its scope.
struct HeldFd {
  int fd = -1;
  explicit HeldFd(int f = -1) : fd(f) {}
  ~HeldFd() {
    if (fd >= 0) qvplat::CloseFile(fd);
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
};

// The path that reaches name in the open folder through its descriptor, for
// code that takes paths: it cannot lead anywhere else, whatever is swapped in
// on the way from the home folder meanwhile.
std::string In(int folder, const std::string& name) {
  return qvplat::BeneathRoot::DescriptorPath(folder) + "/" + name;
}

std::string Native(const std::string& path) {
  std::string native;
  return QVFNativePath(path.c_str(), &native) ? native : std::string();
}

}  // namespace

// A remote listing of one folder: the entries that take part, by kind and
// path, and the paths of entries the endpoint skipped as unsafe.
struct FLMirror::Lists {
  tagFLEntry* folderList = nullptr;
  tagFLEntry* fileList = nullptr;
  std::map<std::string, tagFLEntry*> folders;
  std::map<std::string, tagFLEntry*> files;
  std::set<std::string> skipped;
  // Folders whose path with its '/' does not fit a request: skipped as well,
  // so that neither side's folder of that path is taken for an extra.
  std::vector<std::string> tooLong;

  ~Lists() {
    QVFLFreeEntries(folderList);
    QVFLFreeEntries(fileList);
  }

  void Index() {
    for (tagFLEntry* e = folderList; e; e = e->next) Add(e, &folders);
    for (tagFLEntry* e = fileList; e; e = e->next) Add(e, &files);
  }

  std::map<std::string, tagFLEntry*>& Of(bool folder) { return folder ? folders : files; }

 private:
  void Add(tagFLEntry* e, std::map<std::string, tagFLEntry*>* into) {
    std::string path = qvm::GetField(e->path);
    // Pipes, devices and sockets are never transferred, and a local entry of
    // such a name is left alone like one behind a skipped name.
    if (e->skipped || (e->attributes & QVF_SYSTEM)) {
      if (!path.empty()) skipped.insert(path.back() == '/' ? path.substr(0, path.size() - 1) : path);
      return;
    }
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (into == &folders && path.size() + 1 > kMaxRelative) {
      skipped.insert(path);
      tooLong.push_back(path);
      return;
    }
    if (!path.empty()) (*into)[path] = e;
  }
};

FLMirror::FLMirror(const tagAccountFLTrans& account, CQVFLEndpoint& endpoint, const std::atomic<int>& runState,
                   FLDeleteFlags flags, IFLMirrorSink& sink, int32_t today)
    : account_(account),
      endpoint_(endpoint),
      runState_(runState),
      flags_(flags),
      sink_(sink),
      today_(today),
      home_(qvm::GetField(account.homepath)) {
  if (!home_.empty() && home_.back() == '/') home_.pop_back();
  qvplat::BeneathRoot home;
  const std::string native = Native(home_.empty() ? "/" : home_);
  if (!native.empty() && home.Open(native.c_str())) homeFd_ = home.OpenFolder("");
}

FLMirror::~FLMirror() {
  if (homeFd_ >= 0) qvplat::CloseFile(homeFd_);
}

bool FLMirror::SameFile(int64_t sourceTime, int64_t targetTime, bool upload) const {
  FLTimeRule rule;
  rule.endpoint = account_.endpoint;
  rule.upload = upload;
  rule.tolerance = account_.tolerance;
  rule.timerule = account_.timerule != 0;
  rule.timeFlag = endpoint_.m_timeFlag != 0;
  rule.today = today_;
  return FLSameFile(rule, sourceTime, targetTime);
}

namespace {

// The regular files and folders of homepath + P. false when the folder cannot
// be searched, or the run stopped before the search was complete (*stopped).
// This process's staged files are none of them.
bool SearchLocal(const std::string& folder, const std::string& P, const std::atomic<int>& runState,
                 IFLMirrorSink& sink, std::vector<LocalEntry>* out, bool* stopped) {
  *stopped = false;
  QVFFileFind find;
  if (!find.FindFirst(folder.c_str())) return false;
  do {
    if (QVFIsSelfDir(find.name)) continue;
    if (runState.load() == 0) {
      *stopped = true;
      return false;
    }
    // Pipes, devices, sockets and dangling links are neither sent nor deleted:
    // reading a pipe would block the run.
    if (find.flags & QVF_SYSTEM) continue;
    if (find.IsOwnStage()) continue;
    LocalEntry e;
    e.name = find.name;
    e.path = P + e.name;
    // A folder is listed and entered by its path with a trailing '/', which
    // must fit as well: else the pass would fail on it at every run.
    if (e.path.size() + (find.IsFolder() ? 1 : 0) > kMaxRelative) {
      sink.NameNotCarried(("path too long, skipped: " + e.path).c_str());
      continue;
    }
    e.flags = find.flags;
    e.size = find.size;
    e.accessTime = find.lastAccessTime;
    e.writeTime = find.lastWriteTime;
    e.link = find.isLink != 0;
    out->push_back(std::move(e));
  } while (find.FindNext());
  for (const auto& left : find.LeftOut())
    sink.NameNotCarried(("local name skipped, " + std::string(left.why) + ": " + P + left.name).c_str());
  // Every path begins with P: the names give the order of the paths.
  std::sort(out->begin(), out->end(), [](const LocalEntry& a, const LocalEntry& b) { return a.name < b.name; });
  return true;
}

tagFLEntry EntryOf(const LocalEntry& local) {
  tagFLEntry e;
  e.attributes = local.flags;
  e.size = local.size;
  e.accessTime = local.accessTime;
  e.writeTime = local.writeTime;
  qvm::SetField(e.path, local.path);
  return e;
}

std::string SizeText(uint64_t size) {
  char text[64];
  QVPFormatSizeInfo(text, sizeof text, size);
  return text;
}

// The log line of a file: "[ size ]path" once it arrived or left; a file
// that did not says so first, so that no one reads it as moved.
std::string FileLine(uint64_t size, const std::string& path, bool ok, bool upload, const char* why) {
  const std::string line = "[ " + SizeText(size) + " ]" + path;
  if (ok) return line;
  return std::string(upload ? "not sent" : "not received") + (why ? std::string(", ") + why : "") + ": " + line;
}

}  // namespace

void FLMirror::ApplyMasks(Lists& remote, int direction) {
  for (auto it = remote.folders.begin(); it != remote.folders.end();) {
    const std::string name = FLEntryName(it->first);
    it = QVPCheckFileMask(0, direction, name.c_str(), 0, 0, account_.filemask, QVFL_MASKS) ? std::next(it)
                                                                                           : remote.folders.erase(it);
  }
  for (auto it = remote.files.begin(); it != remote.files.end();) {
    const tagFLEntry* e = it->second;
    const unsigned long date = FLEntryDate(e->writeTime);
    const std::string name = FLEntryName(it->first);
    const bool refused = date != 0 && !QVPCheckFileMask(1, direction, name.c_str(), date, FLSizeKB(e->size),
                                                        account_.filemask, QVFL_MASKS);
    it = refused ? remote.files.erase(it) : std::next(it);
  }
}

void FLMirror::LeaveAlone(const std::string& P, const char* why) {
  if (std::find(leftAlone_.begin(), leftAlone_.end(), P) != leftAlone_.end()) return;
  leftAlone_.push_back(P);
  sink_.Log(QV_LOG_ERROR, QV_LOG_SERVICE, ("folder left alone, " + std::string(why) + ": " + P).c_str());
}

int FLMirror::OpenLocal(const std::string& P, bool* missing) {
  *missing = false;
  const std::string native = Native(P);
  const int fd = homeFd_ >= 0 && !native.empty() ? qvplat::OpenFolderNoLinks(homeFd_, native) : -1;
  if (fd >= 0) return fd;
  if (homeFd_ >= 0 && errno == ENOENT) *missing = true;
  if (homeFd_ >= 0 && (errno == ELOOP || errno == EXDEV))
    LeaveAlone(P, "the local folder is reached through a symbolic link");
  return -1;
}

bool FLMirror::MakeLocal(const std::string& P) {
  std::string parent = P;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string name = parent.substr(slash + 1);
  parent.erase(slash + 1);
  bool missing = false;
  HeldFd folder(OpenLocal(parent, &missing));
  return folder.fd >= 0 && QVFCreateDirectory(In(folder.fd, name).c_str()) != 0;
}

void FLMirror::SetLocal(int folder, const std::string& name, uint32_t attributes, const time_t* when) {
  const std::string native = Native(name);
  if (native.empty()) return;
  HeldFd entry(qvplat::OpenEntryNoFollow(folder, native, O_RDONLY | O_NONBLOCK));
  if (entry.fd < 0) return;
  if (when) qvplat::SetFileTimesFd(entry.fd, *when, *when);
  qvplat::SetWritableFd(entry.fd, (attributes & QVF_READONLY) == 0);
}

bool FLMirror::ListingRefused(const std::string& P, bool top) {
  if (top || !Running() || account_.endpoint != QVFL_PEER || endpoint_.m_lastResult != kRefused) return false;
  LeaveAlone(P, "the peer refuses it");
  return true;
}

bool FLMirror::RemovalRefused() const {
  // Only the peer kind reports the peer's result; the other kinds fail a
  // removal for local reasons, which end the pass.
  return account_.endpoint == QVFL_PEER && endpoint_.m_lastResult == kRefused;
}

bool FLMirror::DeleteRemoteBefore(Lists& remote) {
  for (bool folder : {true, false}) {
    auto& list = remote.Of(folder);
    for (auto it = list.begin(); it != list.end();) {
      const tagFLEntry* e = it->second;
      const std::string name = FLEntryName(it->first);
      const unsigned long date = folder ? 0 : FLEntryDate(e->writeTime);
      bool pick = false;
      if (folder)
        pick = QVPCheckDelete(0, 0, 1, name.c_str(), 0, 0, account_.delinfo, QVFL_DELETES) != 0;
      else if (date != 0)
        pick = QVPCheckDelete(1, 0, 1, name.c_str(), date, FLSizeKB(e->size), account_.delinfo, QVFL_DELETES) != 0;
      if (!pick) {
        ++it;
        continue;
      }
      if (endpoint_.Remove(it->first.c_str(), folder ? 1 : 0)) {
        it = list.erase(it);
        continue;
      }
      if (!RemovalRefused()) return false;
      // A logon that may not delete keeps the entry; it then takes part as usual.
      sink_.Log(QV_LOG_ERROR, QV_LOG_DELETE, ("removal refused by the peer: " + it->first).c_str());
      ++it;
    }
  }
  return true;
}

void FLMirror::ReportTooLong(const Lists& remote) {
  for (const std::string& path : remote.tooLong) sink_.NameNotCarried(("path too long, skipped: " + path).c_str());
}

FLPass FLMirror::Download(const std::string& P) { return DownloadFolder(P, true); }

FLPass FLMirror::DownloadFolder(const std::string& P, bool top) {
  const std::string name = FLEntryName(P);
  if (name == "." || name == "..") return FLPass::kDone;
  sink_.Remark(P.c_str());
  if (!Running()) return FLPass::kStopped;
  bool missing = false;
  HeldFd folder(OpenLocal(P, &missing));
  if (folder.fd < 0 && !missing) return FLPass::kDone;
  if (endpoint_.DirCheck(P.c_str()) == 1) return FLPass::kDone;
  Lists remote;
  if (!endpoint_.List(&remote.folderList, &remote.fileList, P.c_str())) {
    if (ListingRefused(P, top)) return FLPass::kDone;
    return Running() ? FLPass::kFailed : FLPass::kStopped;
  }
  remote.Index();
  ReportTooLong(remote);
  // Made only once listed: a folder the peer refuses leaves no trace here.
  if (folder.fd < 0 && !top && MakeLocal(P)) folder.fd = OpenLocal(P, &missing);
  if (folder.fd < 0) return FLPass::kDone;
  if (flags_.remoteBefore && !DeleteRemoteBefore(remote)) return Running() ? FLPass::kFailed : FLPass::kStopped;
  ApplyMasks(remote, 2);

  std::vector<LocalEntry> local;
  bool stopped = false;
  if (!SearchLocal(In(folder.fd, ""), P, runState_, sink_, &local, &stopped))
    return stopped ? FLPass::kStopped : FLPass::kDone;
  std::vector<const LocalEntry*> extras;
  for (const LocalEntry& l : local) {
    if (remote.skipped.count(l.path)) continue;  // a name the endpoint would not hand out
    if (FLEntryDate(l.writeTime) == 0) continue;
    auto& same = remote.Of(l.IsFolder());
    // A link is never what the remote entry is: it goes as an extra (the link
    // alone), and a file takes its place, so no write follows it out.
    auto match = l.link ? same.end() : same.find(l.path);
    if (match == same.end()) {
      extras.push_back(&l);
      continue;
    }
    const tagFLEntry* r = match->second;
    if (!l.IsFolder() && r->size == l.size && FLEntryDate(r->writeTime) != 0 &&
        SameFile(r->writeTime, l.writeTime, false)) {
      // A file that has the remote time and read-only bit already is left as
      // it is: a no-change pass would otherwise write every file's inode.
      if (l.writeTime != r->writeTime || (l.flags & QVF_READONLY) != (r->attributes & QVF_READONLY)) {
        const time_t when = r->writeTime;
        SetLocal(folder.fd, l.name, r->attributes, &when);
      }
      same.erase(match);
    }
  }
  endpoint_.m_folders += static_cast<uint32_t>(remote.folders.size());
  endpoint_.m_files += static_cast<uint32_t>(remote.files.size());

  if (!KeepsExtras()) {
    for (const LocalEntry* x : extras) {
      sink_.Log(0, QV_LOG_DELETE, x->path.c_str());
      if (x->IsFolder())
        QVFRemoveDirectory(In(folder.fd, x->name).c_str());
      else
        QVFDeleteFile(In(folder.fd, x->name).c_str());
    }
  }

  for (auto it = remote.files.begin(); it != remote.files.end(); ++it) {
    const auto& [path, r] = *it;
    if (!Running()) return FLPass::kStopped;
    sink_.Remark(path.c_str());
    const std::string target = Local(path);
    if (!Fits(path)) {
      // Counted with the names that cannot be carried: the pass is not whole.
      sink_.NameNotCarried(("path too long, skipped: " + path).c_str());
      continue;
    }
    qvm::SetField(endpoint_.m_localPath, In(folder.fd, FLEntryName(path)));
    auto next = std::next(it);
    while (next != remote.files.end() && !Fits(next->first)) ++next;
    endpoint_.m_next = next == remote.files.end() ? nullptr : next->second;
    const bool ok = endpoint_.Download(r) != 0;
    endpoint_.m_next = nullptr;
    if (ok) {
      sink_.Transferred(target.c_str(), false);
      if (endpoint_.m_worker) endpoint_.m_worker->ShowProgress(path.c_str(), r->size, r->size, endpoint_.Progress());
    }
    sink_.Log(ok ? 0 : QV_LOG_ERROR, QV_LOG_DOWNLOAD, FileLine(r->size, path, ok, false, FailureWhy()).c_str());
    if (endpoint_.m_files) --endpoint_.m_files;
    // A stop inside the folder's last file leaves the mirror as unfinished as any other.
    if (!ok && !Running()) return FLPass::kStopped;
    if (!ok && endpoint_.m_peerLost) return FLPass::kFailed;
  }
  for (auto& [path, r] : remote.folders) {
    if (!Running()) return FLPass::kStopped;
    const FLPass sub = DownloadFolder(path + "/", false);
    if (sub != FLPass::kDone) return sub;
    if (std::find(leftAlone_.begin(), leftAlone_.end(), path + "/") == leftAlone_.end()) {
      const time_t when = r->writeTime;
      SetLocal(folder.fd, FLEntryName(path), r->attributes, when ? &when : nullptr);
    }
    if (endpoint_.m_folders) --endpoint_.m_folders;
  }
  return FLPass::kDone;
}

FLPass FLMirror::Upload(const std::string& P) { return Upload(P, false, true); }

FLPass FLMirror::Upload(const std::string& P, bool remoteWasMissing, bool top) {
  const std::string name = FLEntryName(P);
  if (name == "." || name == "..") return FLPass::kDone;
  sink_.Remark(P.c_str());
  if (!Running()) return FLPass::kStopped;
  // A folder its parent's listing did not hold cannot match: its fingerprint
  // would cost a walk over the local folder for nothing.
  if (!remoteWasMissing && endpoint_.DirCheck(P.c_str()) == 1) return FLPass::kDone;
  bool missing = false;
  HeldFd folder(OpenLocal(P, &missing));
  if (folder.fd < 0) return FLPass::kDone;
  Lists remote;
  if (!endpoint_.List(&remote.folderList, &remote.fileList, P.c_str())) {
    if (ListingRefused(P, top)) return FLPass::kDone;
    return Running() ? FLPass::kFailed : FLPass::kStopped;
  }
  remote.Index();
  ReportTooLong(remote);
  if (flags_.remoteBefore && !DeleteRemoteBefore(remote)) return Running() ? FLPass::kFailed : FLPass::kStopped;
  ApplyMasks(remote, 1);

  std::vector<LocalEntry> local;
  bool stopped = false;
  if (!SearchLocal(In(folder.fd, ""), P, runState_, sink_, &local, &stopped))
    return stopped ? FLPass::kStopped : FLPass::kDone;
  std::vector<const LocalEntry*> files, folders;
  std::vector<bool> foldersListed;  // beside folders: whether the peer listed it
  for (const LocalEntry& l : local) {
    if (remote.skipped.count(l.path)) continue;
    if (l.link) {
      // What a link leads to is never sent, wherever it leads; the remote
      // entry of its name is left as it is.
      remote.folders.erase(l.path);
      remote.files.erase(l.path);
      continue;
    }
    const unsigned long date = FLEntryDate(l.writeTime);
    if (date == 0) continue;
    const int accepted = l.IsFolder()
                             ? QVPCheckFileMask(0, 1, l.name.c_str(), 0, 0, account_.filemask, QVFL_MASKS)
                             : QVPCheckFileMask(1, 1, l.name.c_str(), date, FLSizeKB(l.size), account_.filemask,
                                                QVFL_MASKS);
    if (!accepted) continue;
    auto& same = remote.Of(l.IsFolder());
    auto match = same.find(l.path);
    const bool listed = match != same.end();
    if (listed) {
      const tagFLEntry* r = match->second;
      const bool equal = !l.IsFolder() && r->size == l.size && FLEntryDate(r->writeTime) != 0 &&
                         SameFile(l.writeTime, r->writeTime, true);
      same.erase(match);
      if (equal) continue;
    }
    (l.IsFolder() ? folders : files).push_back(&l);
    if (l.IsFolder()) foldersListed.push_back(listed);
  }
  endpoint_.m_folders += static_cast<uint32_t>(folders.size());
  endpoint_.m_files += static_cast<uint32_t>(files.size());

  if (!KeepsExtras()) {
    for (bool folder : {false, true}) {
      for (auto& [path, r] : remote.Of(folder)) {
        if (!Running()) return FLPass::kStopped;
        sink_.Log(0, QV_LOG_DELETE, path.c_str());
        if (!endpoint_.Remove(path.c_str(), folder ? 1 : 0))
          sink_.Log(QV_LOG_ERROR, QV_LOG_DELETE, ("removal failed: " + path).c_str());
      }
    }
  }

  // Each file is opened in the folder held above, never through a link, and
  // the endpoint reads it through that descriptor; the next one is opened as
  // the endpoint reads it ahead.
  std::vector<int> sources(files.size(), -1);
  struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
      for (int fd : fds)
        if (fd >= 0) qvplat::CloseFile(fd);
    }
  } closeAll{sources};
  auto sourcePath = [&](size_t k) {
    const std::string native = Native(files[k]->name);
    if (sources[k] < 0 && !native.empty())
      sources[k] = qvplat::OpenEntryNoFollow(folder.fd, native, O_RDONLY | O_NONBLOCK);
    return sources[k] < 0 ? std::string() : qvplat::BeneathRoot::DescriptorPath(sources[k]);
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const LocalEntry* l = files[i];
    if (!Running()) return FLPass::kStopped;
    sink_.Remark(l->path.c_str());
    const std::string source = Local(l->path);
    if (!Fits(l->path)) {
      sink_.NameNotCarried(("path too long, skipped: " + l->path).c_str());
      continue;
    }
    const std::string opened = sourcePath(i);
    if (opened.empty()) {
      sink_.Log(QV_LOG_ERROR, QV_LOG_UPLOAD, FileLine(l->size, l->path, false, true, "it cannot be opened").c_str());
      if (endpoint_.m_files) --endpoint_.m_files;
      continue;
    }
    qvm::SetField(endpoint_.m_localPath, opened);
    const tagFLEntry e = EntryOf(*l);
    size_t n = i + 1;
    while (n < files.size() && !Fits(files[n]->path)) ++n;
    const tagFLEntry next = n < files.size() ? EntryOf(*files[n]) : tagFLEntry{};
    endpoint_.m_nextLocalPath = n < files.size() ? sourcePath(n) : std::string();
    endpoint_.m_next = endpoint_.m_nextLocalPath.empty() ? nullptr : &next;
    const bool ok = endpoint_.Upload(&e) != 0;
    endpoint_.m_next = nullptr;
    qvplat::CloseFile(sources[i]);
    sources[i] = -1;
    if (ok) {
      sink_.Transferred(source.c_str(), true);
      if (endpoint_.m_worker)
        endpoint_.m_worker->ShowProgress(l->path.c_str(), l->size, l->size, endpoint_.Progress());
    }
    // Sent only once the peer confirmed the file's last piece.
    sink_.Log(ok ? 0 : QV_LOG_ERROR, QV_LOG_UPLOAD, FileLine(l->size, l->path, ok, true, FailureWhy()).c_str());
    if (endpoint_.m_files) --endpoint_.m_files;
    if (!ok && !Running()) return FLPass::kStopped;
    if (!ok && endpoint_.m_peerLost) return FLPass::kFailed;
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    const LocalEntry* l = folders[i];
    if (!Running()) return FLPass::kStopped;
    endpoint_.MkDir(l->path.c_str(), l->flags);
    const FLPass sub = Upload(l->path + "/", !foldersListed[i], false);
    if (sub != FLPass::kDone) return sub;
    if (endpoint_.m_folders) --endpoint_.m_folders;
  }
  return FLPass::kDone;
}

FLPass FLMirror::DeleteLocal(const std::string& P, bool phaseBefore) {
  bool missing = false;
  HeldFd folder(OpenLocal(P, &missing));
  if (folder.fd < 0) return FLPass::kDone;
  std::vector<LocalEntry> local;
  bool stopped = false;
  if (!SearchLocal(In(folder.fd, ""), P, runState_, sink_, &local, &stopped))
    return stopped ? FLPass::kStopped : FLPass::kDone;
  for (const LocalEntry& l : local) {
    if (!Running()) return FLPass::kStopped;
    const unsigned long date = FLEntryDate(l.writeTime);
    if (date == 0) continue;
    const int phase = phaseBefore ? 1 : 0;
    const bool pick = l.IsFolder()
                          ? QVPCheckDelete(0, 1, phase, l.name.c_str(), 0, 0, account_.delinfo, QVFL_DELETES) != 0
                          : QVPCheckDelete(1, 1, phase, l.name.c_str(), date, FLSizeKB(l.size), account_.delinfo,
                                           QVFL_DELETES) != 0;
    if (pick) {
      if (l.IsFolder())
        QVFRemoveDirectory(In(folder.fd, l.name).c_str());
      else
        QVFDeleteFile(In(folder.fd, l.name).c_str());
    } else if (l.IsFolder()) {
      const FLPass sub = DeleteLocal(l.path + "/", phaseBefore);
      if (sub != FLPass::kDone) return sub;
    }
  }
  return FLPass::kDone;
}

FLPass FLMirror::DeleteRemote(const std::string& P) {
  if (!Running()) return FLPass::kStopped;
  Lists remote;
  if (!endpoint_.List(&remote.folderList, &remote.fileList, P.c_str())) return Running() ? FLPass::kFailed : FLPass::kStopped;
  remote.Index();
  ReportTooLong(remote);
  for (auto& [path, r] : remote.folders) {
    if (!Running()) return FLPass::kStopped;
    const std::string name = FLEntryName(path);
    if (QVPCheckDelete(0, 0, 0, name.c_str(), 0, 0, account_.delinfo, QVFL_DELETES)) {
      if (!endpoint_.Remove(path.c_str(), 1)) return FLPass::kFailed;
    } else {
      const FLPass sub = DeleteRemote(path + "/");
      if (sub != FLPass::kDone) return sub;
    }
  }
  for (auto& [path, r] : remote.files) {
    if (!Running()) return FLPass::kStopped;
    const unsigned long date = FLEntryDate(r->writeTime);
    const std::string name = FLEntryName(path);
    if (date != 0 &&
        QVPCheckDelete(1, 0, 0, name.c_str(), date, FLSizeKB(r->size), account_.delinfo, QVFL_DELETES) &&
        !endpoint_.Remove(path.c_str(), 0))
      return FLPass::kFailed;
  }
  return FLPass::kDone;
}

bool FLMirror::MakeRemotePath(const std::string& P) {
  size_t at = 1;
  while (at < P.size()) {
    const size_t slash = P.find('/', at);
    if (slash == std::string::npos) break;
    if (!endpoint_.MkDir(P.substr(0, slash).c_str(), QVF_FOLDER)) return false;
    at = slash + 1;
  }
  return true;
}
