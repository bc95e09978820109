// The daemon's local package versions (srv, clt, upd, hlp): found by the
// package scan when the command pool is built, sent in every logon reply,
// raised when a newer package arrives. Process-wide; thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Scans update/ of the install folder, prunes it and takes the versions.
void QVDScanLocalPackages();
void QVDLocalVersions(uint32_t out[4]);
void QVDRaiseLocalVersion(int kind, uint32_t version);
// Package versions above this (today's YYYYMMDD + 10000) lie more than a year
// ahead: taken, they would outrank every real package that follows.
uint32_t QVDLatestPlausibleVersion();

// What became of a package that arrived.
enum class QVDPackageFate {
  kTaken,    // the pending package of its kind now
  kRefused,  // the package itself failed its checks: the same bytes never will pass
  kNotKept,  // this daemon could not write it or has no key to check it with: it may pass later
};

// A package that arrived (from a peer or the update server): written to a
// temporary file in update/, made the pending package of kind and version only
// when its signature and label check out, and then the local version raised.
// Otherwise the reason goes to why and nothing is left behind.
QVDPackageFate QVDTakePackage(int kind, uint32_t version, const void* data, size_t size, std::string* why);
