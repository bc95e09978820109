#include "ftp_virtual_fs.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ftp_files_reply.h"
#include "ftp_listing.h"
#include "ftp_logon.h"
#include "ftp_path.h"
#include "ftp_session_io.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvftpsrv/ftp_service.h"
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

bool CFtpVirtualFS::Map(const std::string& virtualPath, FtpMapping* out) const {
  *out = FtpMapping{};
  const tagMapedPath& home = copy_.homepath;
  std::string real;
  const tagMapedPath* rights = &home;
  if (virtualPath == "/") {
    real = home.path;
    out->baseFolder = home.path;
    out->root = true;
  } else {
    size_t end = virtualPath.find('/', 1);
    std::string first = virtualPath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    bool hasSecond = end != std::string::npos && end + 1 < virtualPath.size();
    if (const tagMapedPath* m = FindMapping(first)) {
      // The sub-folder bit opens the folders below the mapped folder, as the
      // home's opens those below the home: the mapped folder's own entries
      // (a second component) are listed and reachable without it, a third
      // component is not.
      const size_t secondEnd = hasSecond ? virtualPath.find('/', end + 1) : std::string::npos;
      const bool hasThird = secondEnd != std::string::npos && secondEnd + 1 < virtualPath.size();
      if (hasThird && !(m->access & QV_MAP_SUBFOLDERS)) return false;
      // A mapping without a folder would put the rest of the path at the
      // root of the file system.
      if (!m->path[0]) return false;
      rights = m;
      out->baseFolder = m->path;
      real = m->path;
      if (end != std::string::npos) real += virtualPath.substr(end);
      out->root = !hasSecond;
    } else {
      if (hasSecond && !(home.access & QV_MAP_SUBFOLDERS)) return false;
      if (!home.path[0]) return false;
      out->baseFolder = home.path;
      real = std::string(home.path) + virtualPath;
    }
  }
  if (!home.path[0] && rights == &home) return false;
  real = QVFAlterPath(real, 0);
  // Mapped folders are absolute folders of this machine; anything else would
  // be taken relative to wherever the daemon happens to run.
  if (real.empty() || real.front() != '/' || real.size() > kMaxRealPath) return false;
  out->realPath = real;
  out->baseFolder = QVFAlterPath(out->baseFolder, 0);
  out->bits = rights->access;
  std::memcpy(out->masks, rights->masks, sizeof out->masks);
  out->quotaMB = rights->quotaMB;
  return true;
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
  if (!Map(path, &mapped) || !EntriesReachable(path)) {
    session_.ReplyCode(550, kFtpSlotDenied);
    return;
  }
  if (!QVFIsExist(mapped.realPath.c_str(), 1)) {
    session_.ReplyCode(550, kFtpSlotNotExists);
    return;
  }
  currentDir_ = path;
  inForce_ = std::move(mapped);
  FtpReplyf(session_, "250 \"%s\" is current directory.", currentDir_.c_str());
}

bool CFtpVirtualFS::EntriesReachable(const std::string& virtualDir) const {
  // A folder inside a mapping without the sub-folder right may be seen in the
  // mapping's listing, but what lies in it is a level too deep: entering or
  // listing it would show names, sizes and times of files no command reaches.
  if (virtualDir == "/") return true;
  const size_t end = virtualDir.find('/', 1);
  if (!FindMapping(virtualDir.substr(1, end == std::string::npos ? std::string::npos : end - 1))) return true;
  FtpMapping probe;
  return Map(virtualDir + "/x", &probe);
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
  if (Refresh() == FtpRefresh::kDeleted) {
    session_.Reply("503 account deleted.");
    return false;
  }
  FtpMapping mapped;
  if (!Map(virtualDir, &mapped) || !EntriesReachable(virtualDir)) return false;
  if (virtualDir == "/") {
    for (const auto* list : {&own_, &groups_})
      for (const tagMapedPath& m : *list) FtpListMapping(m, options, out);
    FtpListFolder(mapped.realPath, mapped.masks, false, options, out);
  } else {
    FtpListFolder(mapped.realPath, mapped.masks, true, options, out);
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
