// Path operations that the platform's plain forms do not cover.
#pragma once
#include <cstdint>
#include <ctime>

namespace qvplat {

// Renames from to to, failing with EEXIST when anything exists at to: an
// existing entry is never replaced.
bool RenameNoReplace(const char* from, const char* to);

// Seconds since 1970 of a local broken-down time; false when the fields do not
// name a real local time (31 February, 25:00, ...).
bool LocalTimeToSeconds(int year, int month, int day, int hour, int minute, int second, int64_t* out);

}  // namespace qvplat
