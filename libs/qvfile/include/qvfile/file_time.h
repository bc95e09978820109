// FILETIME (100 ns units since 1601-01-01 UTC), the time form of file records
// on the wire, and seconds since 1970 (UTC), the form of the file system.
#pragma once
#include <cstdint>

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kQVFFileTimeTo1970 = 11644473600LL;
inline constexpr uint64_t kQVFFileTimeUnitsPerSecond = 10000000ULL;

// Whole seconds since 1970 (sub-second units dropped).
constexpr int64_t QVFSecondsFromFileTime(uint64_t fileTime) {
  return static_cast<int64_t>(fileTime / kQVFFileTimeUnitsPerSecond) - kQVFFileTimeTo1970;
}
// 0 for a time before 1601.
constexpr uint64_t QVFFileTimeFromSeconds(int64_t seconds) {
  return seconds < -kQVFFileTimeTo1970
             ? 0
             : static_cast<uint64_t>(seconds + kQVFFileTimeTo1970) * kQVFFileTimeUnitsPerSecond;
}
