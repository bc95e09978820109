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

// A package that arrived (from a peer or the update server): written to a
// temporary file in update/, made the pending package of kind and version only
// when its signature and label check out, and then the local version raised.
// False with the reason in why; nothing is left behind then.
bool QVDTakePackage(int kind, uint32_t version, const void* data, size_t size, std::string* why);
