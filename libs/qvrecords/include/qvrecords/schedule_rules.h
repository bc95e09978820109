// Weekly windows of transfer accounts: when a transfer may run and with how
// many threads (tagDataPeriod), and speed limits (tagNetSpeed). Packed,
// little-endian; times hhmmss, weekday 0 for every day or 1 (Monday) to 7.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

//  0 weekday   1 start   5 end   9 interval   13 threads  (17)
struct tagDataPeriod {
  uint8_t weekday;
  uint32_t start;
  uint32_t end;
  uint32_t interval;  // seconds between runs
  uint32_t threads;   // 1 to 32
};

//  0 origin   1 weekday   2 start   6 end   10 upSpeed   14 downSpeed  (18)
struct tagNetSpeed {
  uint8_t origin;  // not stored, as for tagIPAccess
  uint8_t weekday;
  uint32_t start;
  uint32_t end;
  uint32_t upSpeed;    // K/s
  uint32_t downSpeed;  // K/s
};

#pragma pack(pop)

static_assert(sizeof(tagDataPeriod) == 17);
static_assert(offsetof(tagDataPeriod, threads) == 13);
static_assert(sizeof(tagNetSpeed) == 18);
static_assert(offsetof(tagNetSpeed, upSpeed) == 10);
static_assert(offsetof(tagNetSpeed, downSpeed) == 14);

inline int isnull_speed(const tagNetSpeed* rule) {
  const auto* p = reinterpret_cast<const uint8_t*>(rule);
  for (size_t i = 0; i < sizeof(tagNetSpeed); ++i)
    if (p[i]) return 0;
  return 1;
}
