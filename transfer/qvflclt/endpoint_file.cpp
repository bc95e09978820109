#include "endpoint_file.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "endpoint_common.h"
#include "platform/beneath.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/regular_file.h"
#include "platform/trusted_root.h"
#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvmemory/fields.h"

namespace {
// Large blocks: a local copy should keep pace with cp.
constexpr unsigned long kCopyBlock = 256 * 1024;

// The path that reaches name in the open folder through its descriptor.
std::string In(int folder, const std::string& name) {
  return qvplat::BeneathRoot::DescriptorPath(folder) + "/" + name;
}

std::string Native(const std::string& path) {
  std::string native;
  return QVFNativePath(path.c_str(), &native) ? native : std::string();
}

struct HeldFd {
  int fd = -1;
  explicit HeldFd(int f) : fd(f) {}
  ~HeldFd() {
    if (fd >= 0) qvplat::CloseFile(fd);
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
};
}  // namespace

CQVFLFileEndpoint::CQVFLFileEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : CQVFLEndpoint(worker, runState) {}

CQVFLFileEndpoint::~CQVFLFileEndpoint() {
  if (baseFd_ >= 0) qvplat::CloseFile(baseFd_);
}

int CQVFLFileEndpoint::Connect(const tagNetConnInfo* connection, char* error) {
  error[0] = '\0';
  base_ = QVFAlterPath(qvm::GetField(connection->localPath), 0);
  // An empty or relative base would resolve against '/' or the daemon's folder.
  if (base_.empty() || base_[0] != '/') {
    std::snprintf(error, kQVFLErrorSize, "path [%s] is not an absolute folder", base_.c_str());
    return 0;
  }
  if (base_ == "/") base_.clear();
  const std::string folder = base_.empty() ? "/" : base_;
  if (baseFd_ >= 0) qvplat::CloseFile(baseFd_);
  baseFd_ = -1;
  if (!QVFIsExist(folder.c_str(), 1)) {
    std::snprintf(error, kQVFLErrorSize, "path [%s] is not a folder", folder.c_str());
    return 0;
  }
  // A share must be mounted already; its empty mount point must never pass
  // for the share's files.
  std::string native;
  if (connection->user[0] != '\0' && !(QVFNativePath(folder.c_str(), &native) && qvplat::IsOnOwnMount(native.c_str()))) {
    std::snprintf(error, kQVFLErrorSize, "share [%s] of user [%s] is not mounted", folder.c_str(),
                  qvm::GetField(connection->user).c_str());
    return 0;
  }
  if (baseFd_ >= 0) qvplat::CloseFile(baseFd_);
  baseFd_ = -1;
  // Held for the connection as the operator named it: a link another user
  // plants on the way later leads nowhere this run goes.
  std::string leadsTo;
  const std::string opened = Native(folder);
  if (!opened.empty()) baseFd_ = qvplat::OpenTrustedFolder(opened.c_str(), &leadsTo);
  if (baseFd_ < 0) {
    std::snprintf(error, kQVFLErrorSize, "path [%s] refused: it now leads to [%s]", folder.c_str(),
                  leadsTo.empty() ? "?" : leadsTo.c_str());
    if (m_worker) m_worker->LogError(error);
    return 0;
  }
  return 1;
}

int CQVFLFileEndpoint::List(tagFLEntry** folders, tagFLEntry** files, const char* path) {
  if (!FLIsRelativePath(path) || baseFd_ < 0) return 0;
  const std::string native = Native(path);
  HeldFd held(native.empty() ? -1 : qvplat::OpenFolderNoLinks(baseFd_, native));
  if (held.fd < 0) return 0;
  QVFFileFind find;
  // "." comes first in every folder that can be read.
  if (!find.FindFirst(In(held.fd, "").c_str(), "*")) return 0;
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  do {
    // A file this process is still writing there is none of the folder's yet.
    if (QVFIsSelfDir(find.name) || find.IsOwnStage()) continue;
    // A link is listed as one not to transfer: a mirror never writes, deletes
    // or reads through it, wherever it leads.
    const uint32_t attributes = find.isLink ? (find.flags & ~QVF_FOLDER) | QVF_SYSTEM : find.flags;
    FLAddEntry(m_worker, folders, files, path, find.name, attributes, find.size, now, find.lastWriteTime);
  } while (find.FindNext());
  if (m_worker)
    for (const auto& left : find.LeftOut())
      m_worker->NameNotCarried(("remote name skipped, " + std::string(left.why) + ": " + path + left.name).c_str());
  return 1;
}

bool CQVFLFileEndpoint::CopyData(int source, FLStagedFile* target) {
  bool inKernel = true;
  for (;;) {
    if (inKernel) {
      const long done = qvplat::CopyFileRange(source, target->Handle(), kCopyBlock);
      if (done == 0) return true;
      if (done < 0) {
        // Both positions stand after what was copied: read and write go on from there.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        inKernel = false;
        continue;
      }
    } else {
      if (block_.empty()) block_.resize(kCopyBlock);
      const long done = qvplat::ReadFile(source, block_.data(), block_.size());
      if (done < 0) return false;
      if (done == 0) return true;
      if (!target->Write(block_.data(), static_cast<unsigned long>(done))) return false;
    }
    if (!Running()) return false;
  }
}

bool CQVFLFileEndpoint::Copy(int source, const std::string& to, const tagFLEntry* entry) {
  if (source < 0) return false;
  FLStagedFile target;
  const bool copied = target.Open(to.c_str()) && CopyData(source, &target);
  qvplat::CloseFile(source);
  return copied && target.Commit(entry->attributes, 0, entry->writeTime);
}

int CQVFLFileEndpoint::OpenParent(const char* path, std::string* name) const {
  if (!FLIsRelativePath(path) || baseFd_ < 0) return -1;
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  *name = slash == std::string::npos ? parent : parent.substr(slash + 1);
  parent.erase(slash == std::string::npos ? 0 : slash + 1);
  if (name->empty()) return -1;
  const std::string native = Native(parent);
  return native.empty() && !parent.empty() ? -1 : qvplat::OpenFolderNoLinks(baseFd_, native);
}

int CQVFLFileEndpoint::Download(const tagFLEntry* entry) {
  std::string name;
  if (entry->skipped) return 0;
  HeldFd folder(OpenParent(entry->path, &name));
  const std::string native = Native(name);
  if (folder.fd < 0 || native.empty()) return 0;
  // Opened before the target is touched, and checked on the open descriptor:
  // pipes and devices would block or never end.
  int source = qvplat::OpenEntryNoFollow(folder.fd, native, O_RDONLY | O_NONBLOCK);
  if (source >= 0 && !qvplat::CheckRegularFile(source)) {
    qvplat::CloseFile(source);
    source = -1;
  }
  return Copy(source, m_localPath, entry) ? 1 : 0;
}

int CQVFLFileEndpoint::Upload(const tagFLEntry* entry) {
  std::string name;
  if (entry->skipped) return 0;
  HeldFd folder(OpenParent(entry->path, &name));
  if (folder.fd < 0) return 0;
  std::string native;
  if (!QVFNativePath(m_localPath, &native)) return 0;
  return Copy(qvplat::OpenRegularForRead(native.c_str()), In(folder.fd, name), entry) ? 1 : 0;
}

int CQVFLFileEndpoint::MkDir(const char* path, uint32_t attributes) {
  if (!FLIsRelativePath(path) || baseFd_ < 0) return 0;
  // Folder by folder from the base, each made in the one held before it.
  HeldFd folder(qvplat::OpenFolderNoLinks(baseFd_, ""));
  const std::string rel = path;
  for (size_t from = 0; folder.fd >= 0 && from < rel.size();) {
    size_t slash = rel.find('/', from);
    if (slash == std::string::npos) slash = rel.size();
    const std::string name = rel.substr(from, slash - from);
    from = slash + 1;
    if (name.empty()) continue;
    const std::string native = Native(name);
    if (native.empty() || !QVFCreateDirectory(In(folder.fd, name).c_str())) return 0;
    HeldFd next(qvplat::OpenEntryNoFollow(folder.fd, native, O_RDONLY | O_DIRECTORY));
    std::swap(folder.fd, next.fd);
  }
  return folder.fd >= 0 && qvplat::SetWritableFd(folder.fd, (attributes & QVF_READONLY) == 0) ? 1 : 0;
}

int CQVFLFileEndpoint::Remove(const char* path, int isFolder) {
  // A link itself may go, never what lies behind a link above it.
  std::string name;
  HeldFd folder(OpenParent(path, &name));
  if (folder.fd < 0) return 0;
  const std::string target = In(folder.fd, name);
  std::string native;
  qvplat::PathInfo info;
  if (!QVFNativePath(target.c_str(), &native)) return 0;
  // What is gone already counts as removed.
  if (!qvplat::StatPath(native.c_str(), false, &info)) return 1;
  const bool folderLike = info.kind == qvplat::PathKind::kFolder || info.kind == qvplat::PathKind::kLink;
  if (isFolder) return folderLike && QVFRemoveDirectory(target.c_str()) ? 1 : 0;
  return info.kind != qvplat::PathKind::kFolder && QVFDeleteFile(target.c_str()) ? 1 : 0;
}
