#include "ftp_virtual_fs.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ftp_beneath.h"
#include "ftp_files_reply.h"
#include "ftp_listing.h"
#include "ftp_logon.h"
#include "ftp_path.h"
#include "ftp_session_io.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvftpsrv/ftp_service.h"
#include "platform/files.h"
#include "platform/trusted_root.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/data.h"
#include "qvplus/rule_checks.h"
#include "qvtimer/clock.h"
#include "../../qvftpsrv/ftp_domain_store.h"

namespace {

constexpr size_t kMaxRealPath = 259;

}  // namespace

CFtpVirtualFS::CFtpVirtualFS(IFtpSessionIO& session) : session_(session) {}

void CFtpVirtualFS::Logon(uint32_t userId) {
  userId_ = userId;
  version_ = 0;
  deleted_ = false;
  Refresh();
  currentDir_ = "/";
  virtualPath_ = "/";
  inForce_ = FtpMapping{};
  Map("/", &inForce_);
  inForce_.realPath = copy_.homepath.path;
}

FtpRefresh CFtpVirtualFS::Refresh() {
  if (deleted_) return FtpRefresh::kDeleted;
  uint32_t before = version_;
  uint32_t result = session_.Service().Store().ReloadUser(userId_, &copy_, version_);
  if (result != 0) {
    deleted_ = true;
    return FtpRefresh::kDeleted;
  }
  if (before == version_) return FtpRefresh::kUnchanged;
  SplitCopy();
  return FtpRefresh::kReloaded;
}

// The store hands out the account with its groups' mappings merged in front
// of the user's own, each named "\group\mapping"; the tree needs them apart
// again, the user's own first, so that a user's mapping wins over a group's
// of the same name.
void CFtpVirtualFS::SplitCopy() {
  own_.clear();
  groups_.clear();
  for (const tagMapedPath& m : copy_.mapedpath) {
    if (isnull_mapedpath(&m)) break;
    if (m.name[0] != '\\') {
      own_.push_back(m);
      continue;
    }
    const char* second = std::strchr(m.name + 1, '\\');
    if (!second || !second[1]) continue;
    tagMapedPath plain = m;
    std::memset(plain.name, 0, sizeof plain.name);
    std::strncpy(plain.name, second + 1, sizeof plain.name - 1);
    groups_.push_back(plain);
  }
}

const tagMapedPath* CFtpVirtualFS::FindMapping(const std::string& first) const {
  for (const tagMapedPath& m : own_)
    if (strcasecmp(m.name, first.c_str()) == 0) return &m;
  for (const tagMapedPath& m : groups_)
    if (strcasecmp(m.name, first.c_str()) == 0) return &m;
  return nullptr;
}

namespace {

// The network path form ("\\host\share", kept as "//host/share").
bool IsSharePath(const char* folder) {
  return (folder[0] == '/' || folder[0] == '\\') && (folder[1] == '/' || folder[1] == '\\');
}

}  // namespace

bool CFtpVirtualFS::Map(const std::string& virtualPath, FtpMapping* out) const {
  *out = FtpMapping{};
  const tagMapedPath& home = copy_.homepath;
  const tagMapedPath* rights = &home;
  if (virtualPath == "/") {
    out->root = true;
  } else {
    size_t end = virtualPath.find('/', 1);
    std::string first = virtualPath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    bool hasSecond = end != std::string::npos && end + 1 < virtualPath.size();
    if (const tagMapedPath* m = FindMapping(first)) {
      // Without the sub-folder bit a mapping opens its own folder only: it
      // may be entered and listed, but nothing in it is reached.
      if (hasSecond && !(m->access & QV_MAP_SUBFOLDERS)) return false;
      // A mapping without a folder would put the rest of the path at the
      // root of the file system.
      if (!m->path[0]) return false;
      rights = m;
      if (end != std::string::npos) out->relPath = virtualPath.substr(end);
      out->root = !hasSecond;
    } else {
      if (hasSecond && !(home.access & QV_MAP_SUBFOLDERS)) return false;
      out->relPath = virtualPath;
    }
  }
  if (!rights->path[0]) return false;
  out->baseFolder = QVFAlterPath(rights->path, 0);
  out->onShare = IsSharePath(rights->path);
  const std::string real = QVFAlterPath(std::string(rights->path) + out->relPath, 0);
  // Mapped folders are absolute folders of this machine; anything else would
  // be taken relative to wherever the daemon happens to run.
  if (real.empty() || real.front() != '/' || real.size() > kMaxRealPath) return false;
  out->realPath = real;
  out->relPath = QVFAlterPath(out->relPath, 0);
  if (out->relPath == "/") out->relPath.clear();
  out->bits = rights->access;
  std::memcpy(out->masks, rights->masks, sizeof out->masks);
  out->quotaMB = rights->quotaMB;
  return true;
}

bool CFtpVirtualFS::Reachable(const FtpMapping& mapping) {
  if (!Mounted(mapping)) return false;
  // A folder whose way another user changed (a link planted in a folder of
  // theirs on the way), or that leads to the install folder, is answered as
  // one that cannot be opened; a missing one keeps its usual answers.
  std::string native, leadsTo;
  if (!QVFNativePath(mapping.baseFolder.c_str(), &native)) return true;
  const int fd = qvplat::OpenTrustedFolder(native.c_str(), &leadsTo);
  if (fd >= 0) {
    qvplat::CloseFile(fd);
    return true;
  }
  if (errno != EACCES && errno != EPERM && errno != ELOOP) return true;
  char text[1024];
  std::snprintf(text, sizeof text, "folder [%s] refused: it now leads to [%s]", mapping.baseFolder.c_str(),
                leadsTo.c_str());
  session_.Service().Log(QV_LOG_ERROR, QV_LOG_SERVICE, static_cast<uint32_t>(session_.OnlineId()),
                         session_.UserName(), text, 1);
  return false;
}

bool CFtpVirtualFS::Mounted(const FtpMapping& mapping) {
  if (!mapping.onShare) return true;
  std::string native;
  return QVFNativePath(mapping.baseFolder.c_str(), &native) && qvplat::IsOnOwnMount(native.c_str());
}

int CFtpVirtualFS::Resolve(const char* argument) {
  if (Refresh() == FtpRefresh::kDeleted) {
    session_.Reply("503 account deleted.");
    return 1;
  }
  if (!argument || !argument[0]) {
    session_.ReplyCode(550, kFtpSlotBadCommand);
    return 1;
  }
  std::string path;
  FtpPathResult r = FtpNormalizePath(FtpJoinPath(currentDir_, argument), &path);
  if (r != FtpPathResult::kOk) {
    session_.ReplyCode(550, r == FtpPathResult::kTooLong ? kFtpSlotBadCommand : kFtpSlotNotExists);
    return 1;
  }
  FtpMapping mapped;
  if (!Map(path, &mapped)) {
    session_.ReplyCode(550, kFtpSlotDenied);
    return 1;
  }
  if (!Reachable(mapped)) {
    session_.Reply(kFtpShareNotMounted);
    return 1;
  }
  inForce_ = std::move(mapped);
  virtualPath_ = path;
  return 0;
}

void CFtpVirtualFS::ChangeDir(const char* argument) {
  if (Refresh() == FtpRefresh::kDeleted) {
    session_.Reply("503 account deleted.");
    return;
  }
  if (!argument || !argument[0]) {
    session_.ReplyCode(550, kFtpSlotBadCommand);
    return;
  }
  size_t length = std::strlen(argument);
  bool absolute = argument[0] == '/';
  if ((absolute ? length : length + currentDir_.size()) >= 252 || length + inForce_.realPath.size() >= 252) {
    session_.ReplyCode(550, kFtpSlotBadCommand);
    return;
  }
  std::string path;
  if (FtpNormalizePath(FtpJoinPath(currentDir_, argument), &path) != FtpPathResult::kOk) {
    session_.ReplyCode(550, kFtpSlotBadCommand);
    return;
  }
  FtpMapping mapped;
  if (!Map(path, &mapped)) {
    session_.ReplyCode(550, kFtpSlotDenied);
    return;
  }
  if (!Reachable(mapped)) {
    session_.Reply(kFtpShareNotMounted);
    return;
  }
  FtpBeneath folder;
  if (!folder.Open(mapped) || folder.Kind() != qvplat::PathKind::kFolder) {
    session_.ReplyCode(550, kFtpSlotNotExists);
    return;
  }
  currentDir_ = path;
  inForce_ = std::move(mapped);
  FtpReplyf(session_, "250 \"%s\" is current directory.", currentDir_.c_str());
}

bool CFtpVirtualFS::List(QVMData* out, bool namesOnly) {
  FtpListingOptions options;
  options.namesOnly = namesOnly;
  options.today = TMDays.load();
  return ListAt(currentDir_, options, out);
}

bool CFtpVirtualFS::ListFacts(const std::string& virtualDir, QVMData* out) {
  FtpListingOptions options;
  options.today = TMDays.load();
  options.facts = true;
  return ListAt(virtualDir, options, out);
}

bool CFtpVirtualFS::ListAt(const std::string& virtualDir, const FtpListingOptions& options, QVMData* out) {
  out->Clear();
  listedLeftOut_ = 0;
  if (Refresh() == FtpRefresh::kDeleted) {
    session_.Reply("503 account deleted.");
    return false;
  }
  FtpMapping mapped;
  if (!Map(virtualDir, &mapped)) return false;
  if (virtualDir == "/") {
    for (const auto* list : {&own_, &groups_})
      for (const tagMapedPath& m : *list) {
        // A share that is not mounted shows no line, and nothing is made at
        // its mount point.
        FtpMapping folder;
        folder.onShare = IsSharePath(m.path);
        folder.baseFolder = QVFAlterPath(m.path, 0);
        if (Mounted(folder)) FtpListMapping(m, options, out);
      }
  }
  if (!Reachable(mapped)) return true;
  FtpBeneath folder;
  if (!folder.Open(mapped)) return true;
  FtpNamesLeftOut leftOut;
  FtpListFolder(folder, mapped.masks, virtualDir != "/", options, out, &leftOut);
  listedLeftOut_ = leftOut.count;
  // One line per listing, however many names: the operator learns of them
  // where the domain's other lines are.
  if (leftOut.count) {
    const char* command = options.facts ? "MLSD" : options.namesOnly ? "NLST" : "LIST";
    session_.Service().Log(QV_LOG_ERROR, QV_LOG_SERVICE, static_cast<uint32_t>(session_.OnlineId()),
                           session_.UserName(), FtpLeftOutLine(command, virtualDir, leftOut).c_str(), 1);
  }
  return true;
}

bool CFtpVirtualFS::SpeedCheck(unsigned long* downLimit, unsigned long* upLimit) {
  *downLimit = 0;
  *upLimit = 0;
  if (Refresh() == FtpRefresh::kDeleted) return false;
  // The store's copy lists the user's own rules, then those of its groups in
  // in-group order, then the domain's: the first rule in force wins, which is
  // the first set that yields limits.
  QVICHKSpeed(copy_.netspeed, 64, downLimit, upLimit);
  return true;
}
