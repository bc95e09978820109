/*
 * Keeps the package files in base + "update/". ScanPackages finds the highest number of each kind,
 * starting from the built-in versions, and PrunePackages deletes every zip below it and every zip
 * it cannot name. Downloads go to an IncomingPackagePath file, and AcceptIncomingPackage then
 * checks the file's signature and PACKAGE label. Only after both checks does it rename the file to
 * the pending name, "<kind><8 digits>new.zip", while holding PackageFolderLock.
 */
#include "qvupdate2/packages.h"

#include <atomic>
#include <cstdio>

#include "log_sink.h"
#include "package_name.h"
#include "platform/files.h"
#include "platform/random.h"
#include "qvupdate2/package_signature.h"
#include "zip_archive.h"

namespace qvupd {
namespace {

constexpr size_t kShortestName = 15;
constexpr size_t kLabelMax = 32;

struct Found {
  // The index into kPackageKindNames, kept only when ReadPackageName accepted the name.
  int kind = -1;  // -1: no kind
  PackageNameParts parts;
};

// The kind a file name starts with, and its number; -1 for a name that is
// too short, no ".zip" or starts with no kind.
Found ReadName(const std::string& name) {
  Found f;
  if (name.size() < kShortestName) return f;
  // The first kind that accepts the name wins.
  for (int k = 0; k < kPackageKinds; ++k)
    if (ReadPackageName(name, kPackageKindNames[k], &f.parts)) {
      f.kind = k;
      break;
    }
  return f;
}

bool IsZip(const std::string& name) { return name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".zip"); }

// Gives 0 for a missing path, a non-file or a size above 32 bits, so callers cannot tell an empty
// file from a failure.
uint32_t FileSize(const std::string& path) {
  qvplat::PathInfo info;
  if (!qvplat::StatPath(path.c_str(), false, &info) || info.kind != qvplat::PathKind::kFile) return 0;
  return info.size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(info.size);
}

bool IsFile(const std::string& path) {
  qvplat::PathInfo info;
  return qvplat::StatPath(path.c_str(), false, &info) && info.kind == qvplat::PathKind::kFile;
}

// The PACKAGE entry's text, empty when there is none or it is too long.
std::string ReadLabel(const std::string& package) {
  ZipReader zip;
  if (!zip.Open(package)) return {};
  // A PACKAGE entry that appears more than once gives an empty label, through the count below.
  std::string label;
  int labels = 0;
  zip.ForEach([&](const ZipEntry& e) {
    if (e.name != kPackageLabelEntry) return true;
    ++labels;
    label.clear();
    return zip.ReadCurrent([&](const void* p, size_t n) {
      if (label.size() + n > kLabelMax) return false;
      label.append(static_cast<const char*>(p), n);
      return true;
    });
  });
  return labels == 1 ? label : std::string();
}

// The kind name followed by the version padded to 8 digits; kind 3 with version 6 gives
// "hlp00000006" in the tests.
std::string Label(int kind, uint32_t version) {
  char text[24];
  std::snprintf(text, sizeof text, "%s%08u", kPackageKindNames[kind], version);
  return text;
}

}  // namespace

// A function-local static, constructed on its first call and shared by every caller.
std::mutex& PackageFolderLock() {
  static std::mutex lock;
  return lock;
}

// Kinds without a file keep their built-in version and size 0, and sizes may be null. Suppose an
// installed and a pending file carry the same number: whichever comes first, the pending one ends
// up counted, because an installed file never replaces a pending one of the same number.
void ScanPackages(const std::string& base, uint32_t versions[kPackageKinds], uint32_t sizes[kPackageKinds]) {
  bool pendingFile[kPackageKinds] = {};
  for (int k = 0; k < kPackageKinds; ++k) {
    versions[k] = kBuiltInVersions[k];
    if (sizes) sizes[k] = 0;
  }
  const std::string folder = base + "update/";
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return;
  std::string name;
  while (dir.Next(&name)) {
    Found f = ReadName(name);
    if (f.kind < 0 || f.parts.number < 0 || f.parts.number > 0xFFFFFFFFL) continue;
    const uint32_t number = static_cast<uint32_t>(f.parts.number);
    const bool better = number > versions[f.kind] || (number == versions[f.kind] && f.parts.pending &&
                                                       !pendingFile[f.kind]);
    // The number is checked first and IsFile only afterwards, so a folder with a package name
    // never counts.
    if (!better || !IsFile(folder + name)) continue;
    versions[f.kind] = number;
    pendingFile[f.kind] = f.parts.pending;
    if (sizes) sizes[f.kind] = FileSize(folder + name);
  }
}

// Keeps every name that is not a zip file, such as incoming ".part" files. Of the zips, it keeps
// those of a known kind whose number is at least the largest found, so an installed and a pending
// file at the top number both stay.
void PrunePackages(const std::string& base) {
  uint32_t largest[kPackageKinds];
  ScanPackages(base, largest, nullptr);
  const std::string folder = base + "update/";
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return;
  std::string name;
  while (dir.Next(&name)) {
    if (!IsZip(name) || !IsFile(folder + name)) continue;
    Found f = ReadName(name);
    if (f.kind >= 0 && f.parts.number >= static_cast<long>(largest[f.kind])) continue;
    if (qvplat::RemoveFile((folder + name).c_str())) Report("package " + name + " removed: superseded or unknown");
  }
}

std::string PackagePath(const std::string& base, int kind, uint32_t version, bool pending) {
  return base + "update/" + Label(kind, version) + (pending ? "new.zip" : ".zip");
}

// The pending name is tried first; an empty string means neither file exists.
std::string LocalPackageFile(const std::string& base, int kind, uint32_t version) {
  for (bool pending : {true, false}) {
    std::string path = PackagePath(base, kind, version, pending);
    if (IsFile(path)) return path;
  }
  return {};
}

// A random salt plus a process-wide counter, so two calls in one process never give the same name.
// The ".part" ending keeps the file out of ScanPackages and PrunePackages.
std::string IncomingPackagePath(const std::string& base) {
  static std::atomic<uint32_t> counter{0};
  uint32_t salt = 0;
  qvplat::RandomBytes(&salt, sizeof salt);
  char name[64];
  std::snprintf(name, sizeof name, "incoming-%08x-%u.part", salt, counter.fetch_add(1));
  return base + "update/" + name;
}

// why may be null, in which case the reason goes to a local string. The kind is range-checked
// before Label indexes kPackageKindNames. On any failure, including a failed rename, the received
// file is deleted; on success it is gone because it was renamed.
bool AcceptIncomingPackage(const std::string& base, int kind, uint32_t version, const std::string& received,
                           std::string* why) {
  std::string ignored;
  std::string& reason = why ? *why : ignored;
  bool ok = false;
  if (kind < 0 || kind >= kPackageKinds) {
    reason = "no such package kind";
  } else if (VerifyPackage(received, SigningKeyPath(), &reason) != PackageCheck::kSigned) {
    // reason says why
  } else if (ReadLabel(received) != Label(kind, version)) {
    reason = "its PACKAGE entry does not name " + Label(kind, version);
  } else {
    std::lock_guard<std::mutex> hold(PackageFolderLock());
    ok = qvplat::RenamePath(received.c_str(), PackagePath(base, kind, version, true).c_str());
    if (!ok) reason = "it cannot be put in place";
  }
  if (!ok) qvplat::RemoveFile(received.c_str());
  return ok;
}

// Deletes both pending and installed files of this kind whose number is above version.
void RemovePackagesAbove(const std::string& base, int kind, uint32_t version) {
  const std::string folder = base + "update/";
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return;
  std::string name;
  while (dir.Next(&name)) {
    Found f = ReadName(name);
    if (f.kind == kind && f.parts.number > static_cast<long>(version)) qvplat::RemoveFile((folder + name).c_str());
  }
}

}  // namespace qvupd
