/*
 * Keeps process-wide FTP counters for logons, online sessions and transfers, all changed under the
 * one mutex from FTPCounterLock. Logout never takes the online count below zero, and a reset
 * zeroes all six counters.
 */
#include "qvftpsrv/ftp_counters.h"

int64_t ftp_onlines = 0;
int64_t ftp_count = 0;
int64_t ftp_up_bytes = 0;
int64_t ftp_dn_bytes = 0;
int64_t ftp_up_files = 0;
int64_t ftp_dn_files = 0;

// A function-local static is built on first use, so the lock exists before any counter call that
// needs it.
std::mutex& FTPCounterLock() {
  static std::mutex lock;
  return lock;
}

void FTPCountLogon() {
  std::lock_guard<std::mutex> hold(FTPCounterLock());
  ++ftp_onlines;
  ++ftp_count;
}

void FTPCountLogout() {
  std::lock_guard<std::mutex> hold(FTPCounterLock());
  if (ftp_onlines > 0) --ftp_onlines;
}

void FTPAddTraffic(int64_t upBytes, int64_t downBytes, int64_t upFiles, int64_t downFiles) {
  std::lock_guard<std::mutex> hold(FTPCounterLock());
  ftp_up_bytes += upBytes;
  ftp_dn_bytes += downBytes;
  ftp_up_files += upFiles;
  ftp_dn_files += downFiles;
}

void FTPResetCounters() {
  std::lock_guard<std::mutex> hold(FTPCounterLock());
  ftp_onlines = ftp_count = ftp_up_bytes = ftp_dn_bytes = ftp_up_files = ftp_dn_files = 0;
}
