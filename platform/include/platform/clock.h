// Monotonic time for time-outs and rate limits.
#pragma once
#include <cstdint>

namespace qvplat {

uint64_t MonotonicMs();
void SleepMs(uint32_t ms);

}  // namespace qvplat
