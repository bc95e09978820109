// Installing pending update packages and archiving old daily logs.
//
// Packages sit in update/ of the install folder: "<kind><8 digits>new.zip" is
// pending, "<kind><8 digits>.zip" installed. A package is installed only when
// its SIGNATURE entry verifies against the package-signing public key (see
// package_signature.h); one that does not is moved to update/rejected/.
// Neither function is safe to run twice at once on the same folders.
#pragma once

// kinds: "hlp;upd;clt;" (at most 30 characters; a last kind without ';' is
// ignored). Installs, per kind, the newest pending package unless an installed
// one has a higher number. Makes the install folder the current folder.
void QVUUpdate(const char* kinds);

// The number of the newest pending package of one kind ("srv": the daemon's
// own) in base + "update/", or 0 when none is pending or an installed package
// of the kind has a higher number. base ends in '/'. Changes nothing.
long QVUPendingPackage(const char* base, const char* kind);

// The number of the newest installed package ("<kind><8 digits>.zip") of one
// kind in base + "update/", or 0 when none. base ends in '/'. Changes nothing.
long QVUInstalledPackage(const char* base, const char* kind);

// Moves the daily files base + logFolder + "yyyymmdd.log" of months older than
// `days` allow into one zip per month under base + archiveFolder, or deletes
// them when deleteOnly is non-zero. base ends in '/'; both folders are relative
// to it and end in '/'. Uses the local time of the system clock.
void QVUBackup(const char* base, const char* archiveFolder, const char* logFolder, long days, int deleteOnly);

namespace qvupd {

// Where installation and archiving report what they refused or could not do
// (one line, no newline). The default writes to standard error. The daemon
// points it at its log. Set it before any call; it is not guarded.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);

}  // namespace qvupd
