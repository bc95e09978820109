#include "qvnetctrl/traffic.h"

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
  uint64_t due = n / limit;
  uint64_t elapsed = qvplat::MonotonicMs() - startMs + 1;
  if (elapsed < due) qvplat::SleepMs(static_cast<uint32_t>(due - elapsed));
}
