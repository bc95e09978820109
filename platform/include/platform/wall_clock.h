// Calendar time of the system clock and its local broken-down form.
#pragma once
#include <cstdint>
#include <ctime>

namespace qvplat {

// Seconds since 1970 (UTC).
int64_t WallClockSeconds();
// Local broken-down time of seconds since 1970; false when it cannot be converted.
bool LocalTime(int64_t seconds, std::tm* out);
// The same in UTC.
bool UtcTime(int64_t seconds, std::tm* out);

}  // namespace qvplat
