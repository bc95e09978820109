// The directory-size monitor: one process-wide background thread that keeps
// the total size of every folder it has been asked about, so that quota
// checks never walk a tree on the caller's thread. A folder is rescanned when
// its own modification time moves or 30 minutes after its last scan; a
// change deep in a subfolder therefore shows at the latest after 30 minutes.
// Symbolic links below a folder are never followed. Thread-safe.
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
// after normalisation). A folder not yet watched is added and reads 0 until
// the monitor's next pass has scanned it. Every folder reads 0 while the
// monitor is off.
int64_t QVFQuotaSize(const char* folder);

// For diagnostics and tests: how many folder scans the monitor has finished
// since the process started, and 1 while a scan is running.
uint64_t QVFQuotaScans();
int QVFQuotaScanning();
// For tests: the pause before each pass over the watched folders (3 s built
// in), from the next pause on.
void QVFQuotaSetPassPause(uint32_t ms);
