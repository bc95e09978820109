/*
 * Keeps the daemon's clock (weekday, yyyymmdd date, hhmmss time and seconds of day) in atomics
 * that QVIIsUpdate refreshes on each pass, together with a settings-changed flag that QVISetUpdate
 * raises and QVIIsUpdate hands back and clears. The QVICHK checks walk a rule list up to count or
 * to its first all-zero record. They test each rule's weekday and start/end window against the
 * stored clock, so their answers are only as current as the last QVIIsUpdate.
 */
#include "qvinfoctrl/schedule_checks.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "qvtimer/dates.h"

namespace {

// Written only by the daemon's service thread; readers may see a copy one pass old.
std::atomic<uint32_t> g_weekday{0};
std::atomic<uint32_t> g_date{0};
std::atomic<uint32_t> g_time{0};
std::atomic<uint32_t> g_seconds{0};
std::atomic<uint32_t> g_changed{0};

// Example: 134510 gives 13*3600 + 45*60 + 10 = 49510.
uint32_t SecondsOfDay(uint32_t hhmmss) { return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100; }

// Weekday 0 matches any day; start and end are hhmmss numbers, both ends inclusive, so a window
// never wraps past midnight.
bool WindowHolds(uint8_t weekday, uint32_t start, uint32_t end) {
  if (weekday != 0 && weekday != g_weekday.load(std::memory_order_relaxed)) return false;
  uint32_t now = g_time.load(std::memory_order_relaxed);
  return start <= now && now <= end;
}

// A record of all zero bytes marks the end of a rule list.
template <class T>
bool AllZero(const T& record) {
  const auto* p = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof(T); ++i)
    if (p[i]) return false;
  return true;
}

// Thread counts are kept within 1 to 32; 0 becomes 1 and 40 becomes 32.
unsigned long ClampThreads(uint32_t threads) { return threads < 1 ? 1 : threads > 32 ? 32 : threads; }


}  // namespace

unsigned long QVIIsUpdate(unsigned long weekday, unsigned long date, unsigned long time) {
  g_weekday.store(static_cast<uint32_t>(weekday), std::memory_order_relaxed);
  g_date.store(static_cast<uint32_t>(date), std::memory_order_relaxed);
  g_time.store(static_cast<uint32_t>(time), std::memory_order_relaxed);
  g_seconds.store(SecondsOfDay(static_cast<uint32_t>(time)), std::memory_order_relaxed);
  // Read and clear in one step: a flag raised between a separate read and
  // clear would be lost, and with it a save of changed settings.
  return g_changed.exchange(0, std::memory_order_acq_rel);
}

void QVISetUpdate(unsigned long value) { g_changed.store(static_cast<uint32_t>(value), std::memory_order_release); }

unsigned long QVIClockWeekday() { return g_weekday.load(std::memory_order_relaxed); }
unsigned long QVIClockDate() { return g_date.load(std::memory_order_relaxed); }
unsigned long QVIClockTime() { return g_time.load(std::memory_order_relaxed); }
unsigned long QVIClockSeconds() { return g_seconds.load(std::memory_order_relaxed); }

// Returns the threads of the first rule whose window holds and whose interval has passed since
// lastTick. A tick of another date always counts as passed. When no rule qualifies, the result is
// 0 unless force is set; with force it is the first rule's threads, or 1 for an empty list.
unsigned long QVICHKPeriod(const tagDataPeriod* rules, unsigned long count, unsigned long force,
                           unsigned long lastTick) {
  uint32_t tick = static_cast<uint32_t>(lastTick);
  bool otherDay = static_cast<uint32_t>(QVTGetDateFromTick(tick)) != g_date.load(std::memory_order_relaxed);
  uint32_t now = g_seconds.load(std::memory_order_relaxed);
  unsigned long listed = 0;
  for (; rules && listed < count && !AllZero(rules[listed]); ++listed) {
    const tagDataPeriod& rule = rules[listed];
    if (!WindowHolds(rule.weekday, rule.start, rule.end)) continue;
    // Widened to 64 bits so a large interval cannot wrap the sum; example: a last run at 10:00:00
    // (36000) with interval 600 qualifies from 36600 on.
    if (otherDay || uint64_t(now) >= uint64_t(SecondsOfDay(static_cast<uint32_t>(QVTGetTimeFromTick(tick)))) + rule.interval) return ClampThreads(rule.threads);
  }
  if (!force) return 0;
  return listed ? ClampThreads(rules[0].threads) : 1;
}

int QVICHKPeriodTime(const tagDataPeriod* rules, unsigned long count) {
  for (unsigned long i = 0; rules && i < count && !AllZero(rules[i]); ++i)
    if (WindowHolds(rules[i].weekday, rules[i].start, rules[i].end)) return 1;
  return 0;
}

// Both speeds are zeroed first and set from the first rule whose window holds; 0 means no such
// rule.
int QVICHKSpeed(const tagNetSpeed* rules, unsigned long count, unsigned long* downSpeed, unsigned long* upSpeed) {
  if (downSpeed) *downSpeed = 0;
  if (upSpeed) *upSpeed = 0;
  for (unsigned long i = 0; rules && i < count && !AllZero(rules[i]); ++i) {
    if (!WindowHolds(rules[i].weekday, rules[i].start, rules[i].end)) continue;
    if (downSpeed) *downSpeed = rules[i].downSpeed;
    if (upSpeed) *upSpeed = rules[i].upSpeed;
    return 1;
  }
  return 0;
}

// Returns 1 when a rule whose window holds names any of the eight 6-byte card addresses; otherwise
// def.
int QVICHKNetcard(const unsigned char cards[8][6], const tagNetcardAccess* rules, unsigned long count, int def) {
  for (unsigned long i = 0; cards && rules && i < count && !AllZero(rules[i]); ++i) {
    if (!WindowHolds(rules[i].weekday, rules[i].start, rules[i].end)) continue;
    for (int c = 0; c < 8; ++c)
      if (std::memcmp(cards[c], rules[i].card, 6) == 0) return 1;
  }
  return def;
}
