/*
 * Keeps the highest local package version of each kind in atomics, so readers never take the
 * folder lock. A scan of the package folder under its lock sets all of them and prunes old files.
 * A received package is written to the incoming path and handed to the acceptance check. Only
 * after it passes is its kind's version raised, and a version is never lowered by that path.
 */
#include "qvdaemon/package_versions.h"

#include <atomic>
#include <mutex>

#include "platform/files.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "qvupdate2/package_signature.h"
#include "qvupdate2/packages.h"

namespace {
// One slot per package kind, written by QVDScanLocalPackages and QVDRaiseLocalVersion and read by
// QVDLocalVersions.
std::atomic<uint32_t> g_versions[qvupd::kPackageKinds] = {};
}  // namespace

void QVDScanLocalPackages() {
  uint32_t versions[qvupd::kPackageKinds];
  {
    std::lock_guard<std::mutex> hold(qvupd::PackageFolderLock());
    qvupd::ScanPackages(MAIN_PATH, versions, nullptr);
    qvupd::PrunePackages(MAIN_PATH);
  }
  for (int k = 0; k < qvupd::kPackageKinds; ++k) g_versions[k].store(versions[k]);
}

void QVDLocalVersions(uint32_t out[4]) {
  for (int k = 0; k < qvupd::kPackageKinds; ++k) out[k] = g_versions[k].load();
}

void QVDRaiseLocalVersion(int kind, uint32_t version) {
  if (kind < 0 || kind >= qvupd::kPackageKinds) return;
  uint32_t now = g_versions[kind].load();
  // Raises the value only upward. When the exchange fails, now is reloaded with the current value,
  // so the loop ends as soon as another thread has stored something at least as high. For example,
  // stored 500 and version 600 stores 600, while version 400 never enters the loop.
  while (now < version && !g_versions[kind].compare_exchange_weak(now, version)) {
  }
}

// Adds 10000 to the clock's YYYYMMDD value; Fetch skips any offered version above this bound.
uint32_t QVDLatestPlausibleVersion() { return static_cast<uint32_t>(YYYYMMDD.load()) + 10000; }

QVDPackageFate QVDTakePackage(int kind, uint32_t version, const void* data, size_t size, std::string* why) {
  const std::string received = qvupd::IncomingPackagePath(MAIN_PATH);
  // The received bytes are written with mode 0600; a partial file is removed so it is not taken up
  // later.
  if (!qvplat::ReplaceFileContent(received.c_str(), data, size, 0600)) {
    qvplat::RemoveFile(received.c_str());
    *why = "it cannot be written to update/";
    return QVDPackageFate::kNotKept;
  }
  // kRefused means the package was judged and rejected. kNotKept means it could not be judged at
  // all, so callers may offer it again.
  if (!qvupd::AcceptIncomingPackage(MAIN_PATH, kind, version, received, why)) {
    // Without a key file nothing can pass, whatever was sent.
    qvplat::PathInfo key;
    const bool keyThere = qvplat::StatPath(qvupd::SigningKeyPath().c_str(), true, &key);
    return keyThere ? QVDPackageFate::kRefused : QVDPackageFate::kNotKept;
  }
  QVDRaiseLocalVersion(kind, version);
  return QVDPackageFate::kTaken;
}
