#include "package_install.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "log_sink.h"
#include "platform/files.h"
#include "qvupdate2/entry_name.h"
#include "qvupdate2/package_signature.h"
#include "qvupdate2/packages.h"
#include "zip_archive.h"

namespace qvupd {
namespace {

// Creates the folders of relative below base one by one; a part that exists as
// anything but a real folder (a symbolic link above all) refuses the entry.
bool MakeFolders(const std::string& base, const std::string& relative, size_t upTo) {
  size_t at = 0;
  while (at < upTo) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos || slash > upTo) slash = upTo;
    std::string path = base + relative.substr(0, slash);
    qvplat::PathInfo info;
    if (!qvplat::StatPath(path.c_str(), false, &info)) {
      if (!qvplat::MakeFolder(path.c_str()) &&
          !(qvplat::StatPath(path.c_str(), false, &info) && info.kind == qvplat::PathKind::kFolder))
        return false;
    } else if (info.kind != qvplat::PathKind::kFolder) {
      return false;
    }
    at = slash + 1;
  }
  return true;
}

struct Staged {
  std::string temp, target;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// True when the file at target holds exactly the entry's bytes.
bool SameContent(ZipReader& zip, const ZipEntry& e, const std::string& target) {
  int fd = qvplat::OpenFile(target.c_str(), qvplat::OpenMode::kReadExisting);
  if (fd < 0) return false;
  bool same = qvplat::FileSizeOf(fd) == static_cast<int64_t>(e.size);
  uint64_t compared = 0;
  std::vector<char> local;
  same = same && zip.ReadCurrent([&](const void* p, size_t n) {
    local.resize(n);
    size_t got = 0;
    while (got < n) {
      long r = qvplat::ReadFile(fd, local.data() + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    compared += n;
    return std::memcmp(local.data(), p, n) == 0;
  });
  qvplat::CloseFile(fd);
  return same && compared == e.size;
}

// An entry is skipped by name, or when its target already has its time to the
// minute and the same bytes: the time alone would keep an old file whose time
// happens to match and still count the package as installed.
bool SkippedByRules(const ExtractRules& rules, ZipReader& zip, const ZipEntry& e, const std::string& target) {
  for (const std::string& suffix : rules.skipSuffixes)
    if (EndsWith(e.name, suffix)) return true;
  if (!rules.skipUnchanged) return false;
  qvplat::PathInfo info;
  if (!qvplat::StatPath(target.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) return false;
  std::tm t = e.time;
  std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1) || when / 60 != info.modified / 60 || info.size != e.size) return false;
  return SameContent(zip, e, target);
}

// Writes the entry to its temporary name; renames it into place unless staged is given.
bool WriteEntry(ZipReader& zip, const ZipEntry& e, const std::string& base, const std::string& relative,
                std::vector<Staged>* staged) {
  size_t cut = relative.rfind('/');
  if (cut != std::string::npos && !MakeFolders(base, relative, cut)) {
    Report("entry " + e.name + ": a folder on its path is a link or cannot be made");
    return false;
  }
  std::string target = base + relative;
  qvplat::PathInfo info;
  if (qvplat::StatPath(target.c_str(), false, &info) && info.kind != qvplat::PathKind::kFile) {
    Report("entry " + e.name + ": target exists and is not a plain file");
    return false;
  }
  // Staged entries each keep their own temporary file until all are written.
  std::string temp = target + ".qvupd~" + (staged ? std::to_string(staged->size()) : std::string());
  qvplat::RemoveFile(temp.c_str());
  unsigned mode = (e.unixMode & 0111) ? 0755 : 0644;
  int fd = qvplat::OpenFile(temp.c_str(), qvplat::OpenMode::kReadWriteTrunc, mode);
  if (fd < 0) {
    Report("entry " + e.name + ": cannot create " + temp);
    return false;
  }
  bool ok = zip.ReadCurrent([&](const void* p, size_t n) { return qvplat::WriteFile(fd, p, n); });
  std::tm t = e.time;
  std::time_t when = std::mktime(&t);
  ok = ok && (when == static_cast<std::time_t>(-1) || qvplat::SetFileTimeFd(fd, when));
  ok = ok && qvplat::SyncFile(fd);
  qvplat::CloseFile(fd);
  if (ok && staged) {
    staged->push_back({temp, target});
    return true;
  }
  // A program in use keeps running from its old inode; the rename swaps the name only.
  if (ok && !qvplat::RenamePath(temp.c_str(), target.c_str())) ok = false;
  if (!ok) {
    qvplat::RemoveFile(temp.c_str());
    Report("entry " + e.name + ": cannot be written to " + target);
  }
  return ok;
}

}  // namespace

int ExtractPackage(const std::string& package, const std::string& base) {
  return ExtractPackage(package, base, ExtractRules{});
}

int ExtractPackage(const std::string& package, const std::string& base, const ExtractRules& rules) {
  ZipReader zip;
  if (!zip.Open(package)) return -1;
  int failed = 0;
  std::vector<Staged> staged;
  bool listed = zip.ForEach([&](const ZipEntry& e) {
    if (e.name == kSignatureEntry || e.name == kPackageLabelEntry) return true;
    std::string relative;
    bool folder = false;
    if (!CutEntryName(e.name, &relative, &folder)) {
      Report("entry refused: " + e.name);
      ++failed;
      return true;
    }
    if (!folder && SkippedByRules(rules, zip, e, base + relative)) return true;
    bool ok = folder ? MakeFolders(base, relative, relative.size())
                     : WriteEntry(zip, e, base, relative, rules.allOrNothing ? &staged : nullptr);
    if (!ok) ++failed;
    return true;
  });
  if (!listed) failed = -1;
  if (failed != 0) {
    for (const Staged& s : staged) qvplat::RemoveFile(s.temp.c_str());
    return failed;
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    if (!qvplat::RenamePath(staged[i].temp.c_str(), staged[i].target.c_str())) {
      Report("cannot rename " + staged[i].temp + " into place");
      for (size_t j = i; j < staged.size(); ++j) qvplat::RemoveFile(staged[j].temp.c_str());
      return static_cast<int>(staged.size() - i);
    }
  }
  return 0;
}

}  // namespace qvupd
