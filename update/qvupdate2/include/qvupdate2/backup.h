// Log archiving with the current time given by the caller, so that the cut-off
// and the archive names can be checked for any date.
#pragma once
#include <ctime>

namespace qvupd {

// As QVUBackup, with `now` (local broken-down time) in place of the clock.
void BackupAt(const char* base, const char* archiveFolder, const char* logFolder, long days, int deleteOnly,
              const std::tm& now);

// The cut-off date yyyymm00: files dated below it are old. Keeps the current
// month and (days + 31) / 32 months before it.
long BackupCutoff(long days, const std::tm& now);

}  // namespace qvupd
