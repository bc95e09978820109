// The directory-size monitor: one process-wide background thread that keeps
// the total size of every folder it has been asked about, so that quota
// checks do not walk a tree on the caller's thread (only the first check of a
// folder does, once: a folder checked against nothing would take anything). A
// folder is rescanned when it or any folder of its tree changes (added,
// removed, another modification time), when bytes were written below it, and
// 30 minutes after its last scan. What a caller reports written below a
// folder counts at once, until the scan that follows sees it: rewriting files
// in place moves no folder's time. Symbolic links below a folder are never
// followed. Sums saturate rather than wrap. Thread-safe.
#pragma once
#include <cstdint>

// Reads "quota" from the command string ("quota=1;"); 0 or a missing key
// leaves the monitor off and returns 0. Otherwise starts the monitor's thread;
// non-zero when it runs.
int QVFileInitialize(const char* command);

// Stops the thread, waiting up to 10 s (a running scan gives up at once).
// 1 when the thread has ended, 0 when it missed the wait and was left to end
// on its own (it is never killed; the monitor lives until the process ends).
int QVFileRelease();

// The last total found for the folder (GBK; compared without regard to case
// after normalisation), plus what was reported written below it since. A
// folder not yet watched is walked at once and watched from then on. Every
// folder reads 0 while the monitor is off.
int64_t QVFQuotaSize(const char* folder);

// Counts bytes written below a watched folder (GBK, as given to
// QVFQuotaSize) until the monitor's next scan of it, and makes that scan due.
void QVFQuotaAdd(const char* folder, uint64_t bytes);

// For diagnostics and tests: how many folder scans the monitor has finished
// since the process started, and 1 while a scan is running.
uint64_t QVFQuotaScans();
int QVFQuotaScanning();
// For tests: the pause before each pass over the watched folders (3 s built
// in), from the next pause on.
void QVFQuotaSetPassPause(uint32_t ms);
