// Rules that decide who may log on: IP-address rules (tagIPAccess) and
// network-card rules (tagNetcardAccess). Packed, little-endian; times hhmmss,
// weekday 0 for every day or 1 (Monday) to 7 (Sunday).
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

//  0 origin   1 allow   2 weekday   3 start   7 end   11 sessionLimit
// 15 low[4][4]   31 high[4][4]  (47)
// An address part is one to three characters of digits, '*' or '?'.
struct tagIPAccess {
  uint8_t origin;  // not stored: set when group or domain rules are merged into a user's list
  uint8_t allow;   // 1 allow, 0 refuse
  uint8_t weekday;
  uint32_t start;
  uint32_t end;
  uint32_t sessionLimit;  // of an allowing rule; 0 = none
  char low[4][4];
  char high[4][4];  // empty when the rule names one address or pattern
};

//  0 weekday   1 start   5 end   9 card[6]  (15)
struct tagNetcardAccess {
  uint8_t weekday;
  uint32_t start;
  uint32_t end;
  uint8_t card[6];
};

#pragma pack(pop)

static_assert(sizeof(tagIPAccess) == 47);
static_assert(offsetof(tagIPAccess, start) == 3);
static_assert(offsetof(tagIPAccess, sessionLimit) == 11);
static_assert(offsetof(tagIPAccess, low) == 15);
static_assert(offsetof(tagIPAccess, high) == 31);
static_assert(sizeof(tagNetcardAccess) == 15);
static_assert(offsetof(tagNetcardAccess, card) == 9);

inline int isnull_ipaccess(const tagIPAccess* rule) {
  const auto* p = reinterpret_cast<const uint8_t*>(rule);
  for (size_t i = 0; i < sizeof(tagIPAccess); ++i)
    if (p[i]) return 0;
  return 1;
}
