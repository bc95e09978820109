#include "ftp_beneath.h"

#include <fcntl.h>

#include <cerrno>

#include "ftp_virtual_fs.h"
#include "platform/path_changes.h"
#include "platform/regular_file.h"
#include "qvfile/paths.h"

FtpBeneath::~FtpBeneath() {
  if (folder_ >= 0) qvplat::CloseFile(folder_);
}

bool FtpBeneath::Open(const FtpMapping& mapping) { return Open(mapping.baseFolder, mapping.relPath); }

bool FtpBeneath::Open(const std::string& baseFolder, const std::string& relPath) {
  std::string base;
  rel_.clear();
  if (!QVFNativePath(baseFolder.c_str(), &base) || !QVFNativePath(relPath.c_str(), &rel_)) return false;
  // Only as the operator named it: no link another user planted on the way
  // is followed, and never to the install folder.
  return root_.OpenTrusted(base.c_str());
}

qvplat::PathKind FtpBeneath::Kind(bool followLast) const {
  qvplat::PathInfo info;
  return Stat(followLast, &info) ? info.kind : qvplat::PathKind::kMissing;
}

bool FtpBeneath::Stat(bool followLast, qvplat::PathInfo* info) const {
  return root_.IsOpen() && root_.Stat(rel_.c_str(), followLast, info);
}

int FtpBeneath::OpenFile(int flags, unsigned mode) const { return root_.OpenAt(rel_.c_str(), flags, mode); }

int FtpBeneath::OpenRegularForRead(qvplat::PathInfo* info) const {
  const int place = root_.OpenAt(rel_.c_str(), O_PATH);
  if (place < 0) return -1;
  // The descriptor's name leads to exactly the file found beneath.
  const int fd = qvplat::OpenRegularForRead(qvplat::BeneathRoot::DescriptorPath(place).c_str(), info);
  qvplat::CloseFile(place);
  return fd;
}

std::string FtpBeneath::FolderPath() {
  if (folder_ < 0) folder_ = root_.OpenAt(rel_.c_str(), O_RDONLY | O_DIRECTORY);
  return folder_ < 0 ? std::string() : qvplat::BeneathRoot::DescriptorPath(folder_);
}

bool FtpBeneath::ChildStaysInside(const char* name) const {
  std::string native;
  if (!QVFNativePath(name, &native)) return false;
  qvplat::PathInfo info;
  return root_.Stat((rel_ + "/" + native).c_str(), true, &info);
}

bool FtpBeneath::MakeFolder() const { return root_.MakeFolder(rel_.c_str()); }
bool FtpBeneath::RemoveFolder() const { return root_.RemoveFolder(rel_.c_str()); }
bool FtpBeneath::RemoveFile() const { return root_.RemoveFile(rel_.c_str()); }
bool FtpBeneath::SetTime(int64_t seconds) const { return root_.SetTimes(rel_.c_str(), seconds, seconds); }
bool FtpBeneath::SetPermissions(unsigned mode) const { return root_.SetPermissions(rel_.c_str(), mode); }

namespace {

// The folder that holds the last name of rel, opened beneath the root, and
// that name; the mapped folder itself has no such place.
class ParentFolder {
 public:
  ParentFolder(const qvplat::BeneathRoot& root, const std::string& rel) {
    const size_t slash = rel.rfind('/');
    name_ = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") {
      errno = EINVAL;
      return;
    }
    fd_ = root.OpenAt(slash == std::string::npos ? "" : rel.substr(0, slash).c_str(), O_PATH | O_DIRECTORY);
  }
  ~ParentFolder() {
    if (fd_ >= 0) qvplat::CloseFile(fd_);
  }
  ParentFolder(const ParentFolder&) = delete;
  ParentFolder& operator=(const ParentFolder&) = delete;

  // The name through the folder's descriptor: the last name is looked up in
  // exactly the folder opened, and a rename never follows it.
  std::string Path() const { return fd_ < 0 ? std::string() : qvplat::BeneathRoot::DescriptorPath(fd_) + "/" + name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

bool FtpBeneath::MoveTo(const FtpBeneath& target) const {
  if (!root_.IsOpen() || !target.root_.IsOpen()) return false;
  ParentFolder from(root_, rel_);
  ParentFolder to(target.root_, target.rel_);
  const std::string source = from.Path(), destination = to.Path();
  return !source.empty() && !destination.empty() && qvplat::RenameNoReplace(source.c_str(), destination.c_str());
}
