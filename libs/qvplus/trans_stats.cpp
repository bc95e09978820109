/*
 * Keeps per-day transfer counters in an array of QVP_TRANS_DAYS records ordered newest date first,
 * with zeroed records after the used ones. Every reporter goes through Today, which finds or
 * inserts the record for YYYYMMDD, then adds to it; TodayCounted also makes sure that record
 * counts at least one logon. QVPAddTransInfo merges another such array in by date, and
 * QVPFillUserListToday copies the first record into a user-list row when it is today's.
 */
#include "qvplus/trans_stats.h"

#include <cstring>

#include "qvtimer/clock.h"

namespace {

// Records dated after today may stand before today's after the clock was set
// back; past this index the array is taken as stale and started afresh.
constexpr int kLastTodayIndex = 20;

tagTransDayInfo* Today(tagTransDayInfo* days) {
  uint32_t today = static_cast<uint32_t>(YYYYMMDD.load());
  // Records whose date is later than today are skipped, so i ends on the first record of today or
  // earlier.
  int i = 0;
  while (i < QVP_TRANS_DAYS && days[i].date > today) ++i;
  // More than kLastTodayIndex later-dated records means the whole array is cleared and restarted
  // with today alone at index 0.
  if (i > kLastTodayIndex) {
    std::memset(days, 0, sizeof(tagTransDayInfo) * QVP_TRANS_DAYS);
    days[0].date = today;
    return &days[0];
  }
  if (days[i].date != today) {
    // Inserting today's blank record shifts older records down one place; the record in the last
    // slot is lost.
    std::memmove(&days[i + 1], &days[i], sizeof(tagTransDayInfo) * (QVP_TRANS_DAYS - 1 - i));
    days[i] = tagTransDayInfo{};
    days[i].date = today;
  }
  return &days[i];
}

// Anything counted on a day means somebody was there.
tagTransDayInfo* TodayCounted(tagTransDayInfo* days) {
  tagTransDayInfo* d = Today(days);
  if (d->logons == 0) d->logons = 1;
  return d;
}

void AddDay(tagTransDayInfo* to, const tagTransDayInfo& from) {
  to->logons += from.logons;
  to->onlineSeconds += from.onlineSeconds;
  to->downloadBytes += from.downloadBytes;
  to->uploadBytes += from.uploadBytes;
  to->uploadCount += from.uploadCount;
  to->downloadCount += from.downloadCount;
}

}  // namespace

void QVPRptTranslogin(tagTransDayInfo* days) { Today(days)->logons += 1; }

void QVPRptTransonline(tagTransDayInfo* days, unsigned long seconds) {
  // The seconds are truncated to 32 bits before being added.
  TodayCounted(days)->onlineSeconds += static_cast<uint32_t>(seconds);
}

void QVPSetTransInfo(tagTransDayInfo* days, uint64_t downloadBytes, uint64_t uploadBytes) {
  tagTransDayInfo* d = TodayCounted(days);
  d->downloadBytes += downloadBytes;
  d->uploadBytes += uploadBytes;
}

void QVPSetTransNum(tagTransDayInfo* days, uint64_t downloadCount, uint64_t uploadCount) {
  tagTransDayInfo* d = TodayCounted(days);
  d->downloadCount += downloadCount;
  d->uploadCount += uploadCount;
}

void QVPSetTransInfoDownload(tagTransDayInfo* days, uint64_t bytes, uint64_t count, unsigned long seconds) {
  tagTransDayInfo* d = TodayCounted(days);
  d->downloadBytes += bytes;
  d->downloadCount += count;
  d->onlineSeconds += static_cast<uint32_t>(seconds);
}

void QVPSetTransInfoUpload(tagTransDayInfo* days, uint64_t bytes, uint64_t count, unsigned long seconds) {
  tagTransDayInfo* d = TodayCounted(days);
  d->uploadBytes += bytes;
  d->uploadCount += count;
  d->onlineSeconds += static_cast<uint32_t>(seconds);
}

void QVPAddTransInfo(tagTransDayInfo* destination, const tagTransDayInfo* source) {
  int d = 0, s = 0;
  // Both arrays run newest first; the merge stops at the source's first zero date or at the end of
  // either array.
  while (d < QVP_TRANS_DAYS && s < QVP_TRANS_DAYS && source[s].date != 0) {
    uint32_t sourceDate = source[s].date;
    uint32_t destDate = destination[d].date;
    if (sourceDate == destDate) {
      AddDay(&destination[d], source[s]);
      ++s;
      ++d;
    } else if (sourceDate > destDate) {
      std::memmove(&destination[d + 1], &destination[d], sizeof(tagTransDayInfo) * (QVP_TRANS_DAYS - 1 - d));
      destination[d] = source[s];
      ++s;
      ++d;
    } else {
      // The destination's day is newer, so the same source day is compared with the next
      // destination day.
      ++d;
    }
  }
}

void QVPFillUserListToday(tagUserList* row, const tagTransDayInfo* days) {
  // Only a first record dated today counts; otherwise every today field of the row is set to 0.
  const bool today = days[0].date != 0 && days[0].date == static_cast<uint32_t>(YYYYMMDD.load());
  row->todayLogons = today ? days[0].logons : 0;
  row->todayUploadBytes = today ? days[0].uploadBytes : 0;
  row->todayDownloadBytes = today ? days[0].downloadBytes : 0;
  row->todayUploadCount = today ? days[0].uploadCount : 0;
  row->todayDownloadCount = today ? days[0].downloadCount : 0;
}
