/*
 * Installs update packages found in the update/ subfolder of an install folder, one kind at a
 * time. ScanKind reads the folder's names through ReadPackageName and keeps, per kind, the highest
 * package number overall, the highest pending one and the highest installed one. A pending package
 * is acted on only when it is also the highest number of its kind. It is then checked against the
 * signing key, extracted over the base folder and renamed to its installed name; a badly signed
 * one is moved to update/rejected/. QVUUpdate runs this for a ';'-separated list under the package
 * folder lock, while InstallPending rejects on any failed check or extraction.
 */
#include "qvupdate2/update.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "log_sink.h"
#include "package_install.h"
#include "package_name.h"
#include "platform/files.h"
#include "platform/install_path.h"
#include "qvupdate2/package_signature.h"
#include "qvupdate2/packages.h"
#include "qvupdate2/pending_install.h"

namespace {

// Longest kind list QVUUpdate reads; InstallPending also refuses a single kind longer than this.
constexpr size_t kMaxKinds = 30;

// Per-kind scan result; each number stays 0 when no name of that kind qualifies, and pendingFile
// names the file that holds the highest pending number.
struct Newest {
  long any = 0;        // highest number of any package of the kind
  long pending = 0;    // highest number of a pending package
  long installed = 0;  // highest number of an installed package
  std::string pendingFile;
};

// A kind that names a path would reach outside update/.
bool IsKind(const std::string& kind) { return !kind.empty() && kind.find_first_of("/\\.") == std::string::npos; }

// A folder that cannot be opened yields all zeros, which every caller here treats as nothing to
// do.
Newest ScanKind(const std::string& folder, const std::string& kind) {
  Newest out;
  qvplat::FolderReader dir;
  if (!dir.Open(folder.c_str())) return out;
  std::string name;
  while (dir.Next(&name)) {
    qvupd::PackageNameParts parts;
    if (!qvupd::ReadPackageName(name, kind, &parts)) continue;
    const long number = parts.number;
    if (number > out.any) out.any = number;
    if (parts.installed && number > out.installed) out.installed = number;
    if (parts.pending && number > out.pending) {
      out.pending = number;
      out.pendingFile = name;
    }
  }
  return out;
}

// Pads the number to eight digits, so kind "app" with 42 gives "app00000042.zip".
std::string InstalledName(const std::string& kind, long number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08ld", number);
  return kind + digits + ".zip";
}

// Keeps a refused package for the operator to look at, out of the scan's way.
void Reject(const std::string& updateFolder, const std::string& name, const std::string& why) {
  std::string rejected = updateFolder + "rejected/";
  // Its result is ignored: whether the package was moved is judged from the rename alone.
  qvplat::MakeFolder(rejected.c_str(), 0755);
  bool moved = qvplat::RenamePath((updateFolder + name).c_str(), (rejected + name).c_str());
  qvupd::Report("package " + name + " refused: " + why + (moved ? "; moved to update/rejected/" : "; could not be moved"));
}

void InstallKind(const std::string& base, const std::string& kind) {
  std::string updateFolder = base + "update/";
  Newest n = ScanKind(updateFolder, kind);
  // Only a pending package that is the newest of its kind is installed; with installed 5 and
  // pending 3, any is 5 and 3 < 5, so nothing happens.
  if (n.pending <= 0 || n.pending < n.any) return;
  const std::string& pendingName = n.pendingFile;
  std::string pending = updateFolder + pendingName;
  std::string why;
  switch (qvupd::VerifyPackage(pending, qvupd::SigningKeyPath(), &why)) {
    case qvupd::PackageCheck::kSigned:
      break;
    case qvupd::PackageCheck::kBadSignature:
      Reject(updateFolder, pendingName, why);
      return;
    case qvupd::PackageCheck::kNoKey:
    case qvupd::PackageCheck::kUnreadable:
      // Not the package's fault (or not whole yet): it stays pending for the next call.
      qvupd::Report("package " + pendingName + " not installed: " + why + "; it stays pending");
      return;
  }
  // Reached only for kSigned; a nonzero result leaves the file under its pending name, so the next
  // call tries it again.
  int failed = qvupd::ExtractPackage(pending, base);
  if (failed != 0) {
    qvupd::Report("package " + pendingName + (failed < 0 ? " cannot be opened" : " not fully installed") +
                  "; it stays pending");
    return;
  }
  std::string installed = updateFolder + InstalledName(kind, n.pending);
  // Clears any file already holding the installed name before the pending file takes it.
  qvplat::RemoveFile(installed.c_str());
  if (!qvplat::RenamePath(pending.c_str(), installed.c_str()))
    qvupd::Report("package " + pendingName + " installed but cannot be renamed");
}

}  // namespace

void QVUUpdate(const char* kinds) {
  if (!kinds) return;
  // Held for the whole list, so scans, extractions and renames of different callers do not
  // interleave.
  std::lock_guard<std::mutex> hold(qvupd::PackageFolderLock());
  std::string list(kinds);
  // A list cut here loses its tail: with 35 characters, only kinds fully ended by a ';' within the
  // first 30 are kept.
  if (list.size() > kMaxKinds) list.resize(kMaxKinds);
  const std::string& base = qvplat::InstallFolder();
  qvplat::ChangeFolder(base.c_str());
  size_t at = 0;
  // Only kinds followed by ';' are taken, so "app;lib" installs app alone and "app;lib;" both;
  // empty or path-like kinds are skipped.
  for (size_t end; (end = list.find(';', at)) != std::string::npos; at = end + 1) {
    std::string kind = list.substr(at, end - at);
    if (!IsKind(kind)) continue;
    InstallKind(base, kind);
  }
}

long QVUPendingPackage(const char* base, const char* kind) {
  if (!base || !kind || !IsKind(kind)) return 0;
  Newest n = ScanKind(std::string(base) + "update/", kind);
  // Same rule as the installer: 0 unless the pending number is positive and not below any other
  // number of the kind.
  return n.pending > 0 && n.pending >= n.any ? n.pending : 0;
}

long QVUInstalledPackage(const char* base, const char* kind) {
  if (!base || !kind || !IsKind(kind)) return 0;
  // Highest installed number, 0 when there is none or the folder cannot be read.
  return ScanKind(std::string(base) + "update/", kind).installed;
}

namespace qvupd {

PendingOutcome InstallPending(const std::string& base, const std::string& kind, const PendingRules& rules,
                              std::string* why) {
  std::string ignored;
  // Lets callers pass null for why while the code below always writes to reason.
  std::string& reason = why ? *why : ignored;
  reason.clear();
  // Besides what IsKind refuses, this also refuses ';' and kinds longer than kMaxKinds.
  if (kind.empty() || kind.size() > kMaxKinds || kind.find_first_of("/\\.;") != std::string::npos) {
    reason = "kind refused: " + kind;
    return PendingOutcome::kNothing;
  }
  std::string updateFolder = base + "update/";
  Newest n = ScanKind(updateFolder, kind);
  if (n.pending <= 0 || n.pending < n.any) return PendingOutcome::kNothing;
  const std::string& pendingName = n.pendingFile;
  std::string pending = updateFolder + pendingName;
  // Unlike InstallKind, a missing key or an unreadable file also rejects the package and moves it
  // out of update/.
  if (VerifyPackage(pending, SigningKeyPath(), &reason) != PackageCheck::kSigned) {
    Reject(updateFolder, pendingName, reason);
    return PendingOutcome::kRejected;
  }
  ExtractRules extract;
  extract.skipUnchanged = rules.skipUnchanged;
  extract.skipSuffixes = rules.skipSuffixes;
  // allOrNothing is set on every call, whatever the caller's rules ask.
  extract.allOrNothing = true;
  int failed = ExtractPackage(pending, base, extract);
  if (failed != 0) {
    // A positive count is reported as a number, e.g. failed 3 gives "3 entries could not be
    // installed".
    reason = failed < 0 ? "the package cannot be opened" : std::to_string(failed) + " entries could not be installed";
    Reject(updateFolder, pendingName, reason);
    return PendingOutcome::kRejected;
  }
  std::string installed = updateFolder + InstalledName(kind, n.pending);
  qvplat::RemoveFile(installed.c_str());
  if (!qvplat::RenamePath(pending.c_str(), installed.c_str())) {
    // Installed all the same; a pending name left behind would start the updater again.
    qvplat::RemoveFile(pending.c_str());
    Report("package " + pendingName + " installed but cannot be renamed; removed");
  }
  return PendingOutcome::kInstalled;
}

}  // namespace qvupd
