/*
 * Keeps process-wide upload and download byte counters and a minute tick, and paces a transfer to
 * a byte-per-millisecond limit by sleeping until the bytes sent are due.
 */
#include "qvnetctrl/traffic.h"

#include <algorithm>

#include "platform/clock.h"

std::atomic<int64_t> net_up_bytes{0};
std::atomic<int64_t> net_dn_bytes{0};

namespace {
std::atomic<uint32_t> g_minuteTick{0};
}

void NETSetMinuteTick() { g_minuteTick.fetch_add(1, std::memory_order_relaxed); }

uint32_t NETMinuteTick() { return g_minuteTick.load(std::memory_order_relaxed); }

void NETRateWait(uint64_t startMs, uint64_t n, uint32_t limit) {
  if (limit == 0) return;
  // Example: 1000 bytes at a limit of 10 per ms are due at 100 ms; if 40 ms have passed, the call
  // sleeps 60.
  uint64_t due = n / limit;
  uint64_t elapsed = qvplat::MonotonicMs() - startMs + 1;
  if (elapsed < due) qvplat::SleepMs(static_cast<uint32_t>(due - elapsed));
}

uint32_t NETBytesPerMs(unsigned long kilobytesPerSecond) {
  if (kilobytesPerSecond == 0) return 0;
  // 1 KB/s gives 1024/1000 = 1 byte per ms; 100 KB/s gives 102. The clamp keeps any nonzero rate
  // at least 1.
  const uint64_t v = static_cast<uint64_t>(kilobytesPerSecond) * 1024 / 1000;
  return static_cast<uint32_t>(std::clamp<uint64_t>(v, 1, UINT32_MAX));
}
