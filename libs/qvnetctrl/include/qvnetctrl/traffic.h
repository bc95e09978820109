// Process-wide traffic counters, the minute tick that drives idle closing, and
// the rate limit shared by both ends of the protocol.
#pragma once
#include <atomic>
#include <cstdint>

// Bytes that travel from clients to servers (up) and back (down), in this process.
extern std::atomic<int64_t> net_up_bytes;
extern std::atomic<int64_t> net_dn_bytes;

// Adds 1 to the minute tick. The daemon calls it once a minute; connections idle
// for more than 3 ticks are closed.
void NETSetMinuteTick();
uint32_t NETMinuteTick();

// Paces a transfer of n bytes that started at startMs (qvplat::MonotonicMs) to at
// most limit bytes per millisecond; 0 means no limit.
void NETRateWait(uint64_t startMs, uint64_t n, uint32_t limit);

// K/s of a speed rule as bytes per millisecond, the unit of NETRateWait; a
// limit never rounds down to "no limit".
uint32_t NETBytesPerMs(unsigned long kilobytesPerSecond);
