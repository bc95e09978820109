// Traffic counters of every FTP domain in the process together, which the
// daemon reads for its status and traffic replies and resets. One module-wide
// lock guards the six counters; take it through FTPCounterLock() when reading
// several at once.
#pragma once
#include <cstdint>
#include <mutex>

extern int64_t ftp_onlines;   // sessions logged on now, never below 0
extern int64_t ftp_count;     // logons since the last reset
extern int64_t ftp_up_bytes;  // bytes received on control and upload connections
extern int64_t ftp_dn_bytes;  // bytes sent on data connections
extern int64_t ftp_up_files;  // completed uploads
extern int64_t ftp_dn_files;  // completed downloads

std::mutex& FTPCounterLock();

void FTPCountLogon();   // one more session and logon
void FTPCountLogout();  // one session less, never below 0
void FTPAddTraffic(int64_t upBytes, int64_t downBytes, int64_t upFiles, int64_t downFiles);
void FTPResetCounters();
