// The local package set: which version of each kind the install folder holds,
// tidying update/, and taking in packages that arrive from elsewhere (peers,
// the update server).
//
// Kinds are always in the order srv (the daemon), clt (the consoles), upd (the
// updater), hlp (help); versions are dates YYYYMMDD. A package that arrives is
// written to a temporary file in update/ first and becomes pending only when
// its SIGNATURE verifies and its signed PACKAGE entry names the kind and
// version it arrives as (scripts/sign-package sign ... KIND VERSION): a signed
// old package must not pass for a newer one.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

namespace qvupd {

inline constexpr int kPackageKinds = 4;
inline constexpr const char* kPackageKindNames[kPackageKinds] = {"srv", "clt", "upd", "hlp"};
// The versions that a folder without packages has.
inline constexpr uint32_t kBuiltInVersions[kPackageKinds] = {20080907, 20080907, 20080504, 20071013};
// The signed entry that names the kind and version a package is for ("srv20090101").
inline constexpr const char kPackageLabelEntry[] = "PACKAGE";

// Serialises everything in a process that reads or changes update/: scans,
// prunes, packages taken in, QVUUpdate.
std::mutex& PackageFolderLock();

// Starts from the built-in versions; for every "*.zip" in base + "update/"
// whose name has at least 15 characters and starts with a kind (any case),
// keeps the largest number per kind and the size of its file (the pending file
// when both exist). sizes may be null. base ends in '/'. Changes nothing.
void ScanPackages(const std::string& base, uint32_t versions[kPackageKinds], uint32_t sizes[kPackageKinds]);

// Deletes every "*.zip" in base + "update/" whose name is shorter than 15
// characters, starts with no kind, or carries a number below its kind's
// largest (the scan's).
void PrunePackages(const std::string& base);

// "<base>update/<kind><8 digits>[new].zip".
std::string PackagePath(const std::string& base, int kind, uint32_t version, bool pending);
// The file of that version to hand out: the pending one when it exists, else
// the installed one; empty when neither exists.
std::string LocalPackageFile(const std::string& base, int kind, uint32_t version);

// A fresh name in base + "update/" for a package being received: not a ".zip",
// so no scan, prune or installation takes it for a package.
std::string IncomingPackagePath(const std::string& base);

// Checks the received file and makes it the pending package of kind and
// version; on any failure the file is deleted and *why says what was wrong.
// Takes PackageFolderLock itself.
bool AcceptIncomingPackage(const std::string& base, int kind, uint32_t version, const std::string& received,
                           std::string* why);

// Deletes the packages of kind whose number is above version (a date that lies
// too far ahead would otherwise stay the kind's largest and hide the package
// that replaces it). Caller holds PackageFolderLock.
void RemovePackagesAbove(const std::string& base, int kind, uint32_t version);

}  // namespace qvupd
