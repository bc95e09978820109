// The ini form of the daily transfer statistics.
#include "qvinfoctrl/ini_ctrl.h"

namespace {

// Loading stops at a date below this value, and saving stops at a date that is not above it.
constexpr uint32_t kFirstValidDate = 20000000;

// Splits a 64-bit counter into 32-bit halves printed as int. For example, Lo(0x80000000) is
// -2147483648, and when L or O reads "-2147483648" back, the cast to 32 bits restores 0x80000000.
int Hi(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v >> 32)); }
int Lo(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); }

}  // namespace

int IQVIniCtrl::LoadTransInfo(const char* section, tagTransDayInfo* days) {
  int n = 0;
  for (; days && n < QVP_TRANS_DAYS; ++n) {
    // Checking the key first stops loading at the first gap, instead of parsing the empty default.
    if (!GetKey(section, KEY("dayinfo%d", n))) break;
    // Packed record fields are read through locals: their addresses may be unaligned.
    uint32_t date = 0, logons = 0, seconds = 0;
    uint64_t downBytes = 0, upBytes = 0, downCount = 0, upCount = 0;
    // The return value is ignored, so a record with too few fields keeps zeros for the missing
    // values. The date test below still applies.
    GetInfo(section, KEY("dayinfo%d", n), "", "L|L|L|HO|HO|HO|HO", &date, &logons, &seconds, &downBytes, &upBytes,
            &downCount, &upCount);
    if (date < kFirstValidDate) break;
    tagTransDayInfo& d = days[n];
    d.date = date;
    d.logons = logons;
    d.onlineSeconds = seconds;
    d.downloadBytes = downBytes;
    d.uploadBytes = upBytes;
    d.downloadCount = downCount;
    d.uploadCount = upCount;
  }
  return n;
}

int IQVIniCtrl::SaveTransInfo(const char* section, const tagTransDayInfo* days) {
  int n = 0;
  // A null days pointer or an early date ends the list. A day whose date is the boundary value
  // itself also ends it.
  for (; days && n < QVP_TRANS_DAYS && days[n].date > kFirstValidDate; ++n) {
    const tagTransDayInfo& d = days[n];
    uint64_t downBytes = d.downloadBytes, upBytes = d.uploadBytes, downCount = d.downloadCount,
             upCount = d.uploadCount;
    // When SetInfo fails, 0 is returned at once. Keys written before the failure stay, and older
    // keys past them are not removed.
    if (!SetInfo(section, KEY("dayinfo%d", n), "%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d", static_cast<int>(d.date),
                 static_cast<int>(d.logons), static_cast<int>(d.onlineSeconds), Hi(downBytes), Lo(downBytes),
                 Hi(upBytes), Lo(upBytes), Hi(downCount), Lo(downCount), Hi(upCount), Lo(upCount)))
      return 0;
  }
  // Keys from dayinfo<n> on are cleared, so a shorter list leaves no stale days for LoadTransInfo
  // to pick up.
  RemoveOther(section, "dayinfo", 7, n, 9999);
  return 1;
}
