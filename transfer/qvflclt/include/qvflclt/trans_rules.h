// The decisions of a mirror run that need no endpoint: which deletion passes
// an account's rules ask for, whether two files of equal size count as the
// same, the dates and sizes the rule checks look at, and whether an account's
// folders are safe to mirror into. Thread-safe (no state).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvflclt/fl_account.h"

// Which deletion passes the account's eight rules ask for.
struct FLDeleteFlags {
  bool localBefore = false;
  bool localAfter = false;
  bool remoteBefore = false;
  bool remoteAfter = false;
};
FLDeleteFlags FLDeriveDeleteFlags(const tagAutoDelInfo* rules, int count);

// What the time test looks at besides the two times.
struct FLTimeRule {
  uint8_t endpoint = QVFL_PEER;  // the account's endpoint kind
  bool upload = false;           // the local file is the source
  uint32_t tolerance = 0;        // seconds
  bool timerule = false;         // a newer target is kept
  bool timeFlag = true;          // 0: the remote side cannot take a file's time (FTP uploads)
  int32_t today = 0;             // yyyymmdd, for the date rule of FTP listings
};

// True when the target (seconds since 1970) may stay as it is for the source.
// Equal within the tolerance; with timerule (or a remote side that cannot take
// file times) also when the target is the newer one. FTP listings that lose
// seconds or, for old files, the time of day, count as equal on the same date
// when the rest of the time cannot tell them apart.
bool FLSameFile(const FLTimeRule& rule, int64_t sourceTime, int64_t targetTime);

// yyyymmdd of a write time in local time; 0 when it cannot be converted.
unsigned long FLEntryDate(int64_t writeTime);
// Size as the rule checks take it: whole KB.
inline unsigned long FLSizeKB(uint64_t size) { return static_cast<unsigned long>(size / 1024); }

// The name after the last '/' of a relative path (a trailing '/' ignored).
std::string FLEntryName(const std::string& path);

// Empty when the account's home and start folders may be mirrored; else why
// not: an empty or relative home folder, or a start path with a ".." step.
std::string FLUnsafePaths(const tagAccountFLTrans& account);

// The start path with exactly one leading and one trailing '/'.
std::string FLStartPath(const char* startpath);

// The remark of a pass that left names out: their count and as many of lines
// (one a name) as fit room bytes. Cut, it ends with ", ..." and the count
// tells how many the account's log holds.
std::string FLNotCarriedText(uint64_t count, const std::vector<std::string>& lines, size_t room);

// The text of a logon the peer refused with code, whose own text is peerText.
// A peer answers a locked-out address as a wrong password (203); earlier is
// the number of this account's refusals with 203 in a row, within the peer's
// lock window, before this one. From the lock's limit on the refusal is the
// lock; before it the text names both cases.
std::string FLLogonRefusalText(uint32_t code, const char* peerText, uint32_t earlier);
