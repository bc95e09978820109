#include "endpoint_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "endpoint_common.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "qvfile/file64.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvmemory/fields.h"

namespace {
// Large blocks: a local copy should keep pace with cp.
constexpr unsigned long kCopyBlock = 256 * 1024;
}  // namespace

CQVFLFileEndpoint::CQVFLFileEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState)
    : CQVFLEndpoint(worker, runState) {}

CQVFLFileEndpoint::~CQVFLFileEndpoint() = default;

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
  return 1;
}

int CQVFLFileEndpoint::List(tagFLEntry** folders, tagFLEntry** files, const char* path) {
  if (!FLIsRelativePath(path)) return 0;
  const std::string folder = base_ + path;
  if (!QVFIsExist(folder.c_str(), 1)) return 0;
  QVFFileFind find;
  // "." comes first in every folder that can be read.
  if (!find.FindFirst(folder.c_str(), "*")) return 0;
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  do {
    // A file this process is still writing there is none of the folder's yet.
    if (QVFIsSelfDir(find.name) || find.IsOwnStage()) continue;
    // A link is listed as one not to transfer: a mirror never writes, deletes
    // or reads through it, wherever it leads.
    const uint32_t attributes = find.isLink ? (find.flags & ~QVF_FOLDER) | QVF_SYSTEM : find.flags;
    FLAddEntry(m_worker, folders, files, path, find.name, attributes, find.size, now, find.lastWriteTime);
  } while (find.FindNext());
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

bool CQVFLFileEndpoint::Copy(const char* from, const char* to, const tagFLEntry* entry) {
  std::string native;
  if (!QVFNativePath(from, &native)) return false;
  // Opened before the target is touched, and checked on the open descriptor:
  // pipes and devices would block or never end.
  const int source = qvplat::OpenRegularForRead(native.c_str());
  if (source < 0) return false;
  FLStagedFile target;
  const bool copied = target.Open(to) && CopyData(source, &target);
  qvplat::CloseFile(source);
  return copied && target.Commit(entry->attributes, 0, entry->writeTime);
}

bool CQVFLFileEndpoint::Beneath(const char* path) const {
  return FLIsRelativePath(path) && FLNoLinkBelow(base_, path);
}

int CQVFLFileEndpoint::Download(const tagFLEntry* entry) {
  if (!Beneath(entry->path) || entry->skipped) return 0;
  return Copy((base_ + entry->path).c_str(), m_localPath, entry) ? 1 : 0;
}

int CQVFLFileEndpoint::Upload(const tagFLEntry* entry) {
  if (!Beneath(entry->path) || entry->skipped) return 0;
  return Copy(m_localPath, (base_ + entry->path).c_str(), entry) ? 1 : 0;
}

int CQVFLFileEndpoint::MkDir(const char* path, uint32_t attributes) {
  if (!Beneath(path)) return 0;
  const std::string folder = base_ + path;
  return QVFCreateDirectory(folder.c_str()) &&
                 QVFSetFileAttrib(folder.c_str(), static_cast<unsigned char>(attributes), nullptr, nullptr, nullptr)
             ? 1
             : 0;
}

int CQVFLFileEndpoint::Remove(const char* path, int isFolder) {
  if (!FLIsRelativePath(path)) return 0;
  // A link itself may go, never what lies behind a link above it.
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  parent.erase(parent.rfind('/') == std::string::npos ? 0 : parent.rfind('/'));
  if (!FLNoLinkBelow(base_, parent)) return 0;
  const std::string target = base_ + path;
  std::string native;
  qvplat::PathInfo info;
  if (!QVFNativePath(target.c_str(), &native)) return 0;
  // What is gone already counts as removed.
  if (!qvplat::StatPath(native.c_str(), false, &info)) return 1;
  const bool folderLike = info.kind == qvplat::PathKind::kFolder || info.kind == qvplat::PathKind::kLink;
  if (isFolder) return folderLike && QVFRemoveDirectory(target.c_str()) ? 1 : 0;
  return info.kind != qvplat::PathKind::kFolder && QVFDeleteFile(target.c_str()) ? 1 : 0;
}
