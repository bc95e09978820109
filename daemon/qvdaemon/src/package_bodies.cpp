/*
 * Builds and reads a package body: a tagPackageHead holding each kind's version, each included
 * package's byte size and the total, then the package files back to back, then one zero byte.
 * QVDBuildPackageBody reads the files under the package folder lock so that pruning cannot remove
 * one mid-read. QVDLayOutPackageBody copies the head out of a received buffer, works out where
 * each package starts, and checks that the buffer holds all the announced bytes plus the final
 * zero.
 */
#include "qvdaemon/package_bodies.h"

#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "qvupdate2/packages.h"

namespace {

// Appends the whole file to out and stores its length in size. It fails when the file cannot be
// opened, its size cannot be read, it is longer than 0x7FFFFFFF bytes, or the read comes up short.
// After a failed read, out has already grown by the file's length.
bool AppendFile(const std::string& path, std::string* out, uint32_t* size) {
  int fd = qvplat::OpenFile(path.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return false;
  const int64_t length = qvplat::FileSizeOf(fd);
  bool ok = length >= 0 && length <= 0x7FFFFFFF;
  if (ok) {
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(length));
    ok = qvplat::ReadFile(fd, out->data() + at, static_cast<size_t>(length)) == length;
    *size = static_cast<uint32_t>(length);
  }
  qvplat::CloseFile(fd);
  return ok;
}

}  // namespace

bool QVDBuildPackageBody(const std::string& base, const uint32_t versions[4], const bool include[4],
                         std::string* body) {
  tagPackageHead head{};
  std::string packages;
  uint64_t total = 0;
  {
    // Pruning must not take a file away while it is read.
    std::lock_guard<std::mutex> hold(qvupd::PackageFolderLock());
    for (int k = 0; k < qvupd::kPackageKinds; ++k) {
      head.versions[k] = versions[k];
      if (!include[k]) continue;
      const std::string path = qvupd::LocalPackageFile(base, k, versions[k]);
      if (path.empty()) continue;
      if (!AppendFile(path, &packages, &head.sizes[k])) return false;
      total += head.sizes[k];
    }
  }
  // The total must leave room for kQVDPackageBodyExtra within 32 bits, so that a reader expecting
  // total plus the extra cannot overflow.
  if (total > 0xFFFFFFFFu - kQVDPackageBodyExtra) return false;
  head.total = static_cast<uint32_t>(total);
  body->assign(reinterpret_cast<const char*>(&head), sizeof head);
  body->append(packages);
  body->push_back('\0');
  return true;
}

bool QVDLayOutPackageBody(const void* body, uint64_t length, tagPackageHead* head, uint64_t offsets[4]) {
  if (length < sizeof *head) return false;
  std::memcpy(head, body, sizeof *head);
  uint64_t at = sizeof *head;
  for (int k = 0; k < 4; ++k) {
    offsets[k] = at;
    at += head->sizes[k];
  }
  // Offsets follow the sizes in kind order, and a kind with size 0 shares the next start. For
  // example, with head size H and sizes {10,0,5,0}, the offsets are H, H+10, H+10, H+15, and the
  // buffer must hold at least H+16 bytes because of the trailing zero.
  return length >= at + 1;
}
