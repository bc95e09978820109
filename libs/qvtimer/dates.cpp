/*
 * Converts between decimal yyyymmdd dates, the packed TMTick, the two packed 64-bit words, std::tm
 * and OLE Automation dates. Dates and day counts pass through DaysFromCivil and its inverse
 * CivilFromDays, which count days from 1970-01-01 on the proleptic Gregorian calendar in 64 bits.
 * Only QVTGetTMFromTime and QVTGetTM read the local time zone, through qvplat::LocalTime.
 */
#include "qvtimer/dates.h"

#include <cmath>

#include "platform/wall_clock.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date. Linear in the day, so a
// day past the month's end (or 0) lands in the following (previous) month.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Moves January and February to the end of the previous year, so a leap day ends its year;
  // 146097 is the days of one 400-year cycle. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  // Undoes the offset DaysFromCivil subtracts, and floors the era so negative counts land in the
  // cycle before.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthLength(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

constexpr int64_t kOleEpoch = -25569;  // 1899-12-30 in days since 1970

}  // namespace

int QVTNextDate(unsigned yyyymmdd, int days) {
  if (yyyymmdd < 19000101u || yyyymmdd > 99991231u) return 0;
  int64_t y = yyyymmdd / 10000;
  int64_t m = yyyymmdd / 100 % 100;
  int64_t d = yyyymmdd % 100;
  // Clamping comes before the linear day count, so 20261315 reads as 20261215 and 20260231 + 0
  // gives 20260303. The 64-bit count keeps any int step from overflowing, and the year check
  // refuses the result.
  m = m < 1 ? 1 : m > 12 ? 12 : m;
  d = d < 1 ? 1 : d > 31 ? 31 : d;
  int64_t year;
  int month, day;
  CivilFromDays(DaysFromCivil(y, m, d) + days, &year, &month, &day);
  if (year < 1 || year > 9999) return 0;
  return static_cast<int>(year * 10000 + month * 100 + day);
}

uint32_t QVTGetTMTick(int yyyymmdd, int hhmmss) {
  uint32_t sec = static_cast<uint32_t>(hhmmss % 100);
  uint32_t min = static_cast<uint32_t>(hhmmss / 100 % 100);
  uint32_t hour = static_cast<uint32_t>(hhmmss / 10000);
  uint32_t day = static_cast<uint32_t>(yyyymmdd % 100);
  uint32_t month = static_cast<uint32_t>(yyyymmdd / 100 % 100);
  uint32_t year = static_cast<uint32_t>(yyyymmdd / 10000 - 2000);
  // Each field is masked to its width, so a year outside 2000 to 2063 wraps modulo 64. 20260704 at
  // 93005 packs second 5, minute 30, hour 9, day 4, month 7 and year field 26.
  return (sec & 63) | (min & 63) << 6 | (hour & 31) << 12 | (day & 31) << 17 | (month & 15) << 22 |
         (year & 63) << 26;
}

int QVTGetDateFromTick(uint32_t tick) {
  return static_cast<int>((2000 + (tick >> 26)) * 10000 + ((tick >> 22) & 15) * 100 + ((tick >> 17) & 31));
}

int QVTGetTimeFromTick(uint32_t tick) {
  return static_cast<int>(((tick >> 12) & 31) * 10000 + ((tick >> 6) & 63) * 100 + (tick & 63));
}

uint64_t QVTGetTMFromTime(uint32_t packed[2], time_t t) {
  // Zeroed first, so a failed conversion leaves both words zero.
  packed[0] = packed[1] = 0;
  std::tm tm{};
  if (!qvplat::LocalTime(t, &tm)) return 0;
  packed[0] = static_cast<uint32_t>(tm.tm_sec) << 10 | static_cast<uint32_t>(tm.tm_min) << 16 |
              static_cast<uint32_t>(tm.tm_hour) << 22 | static_cast<uint32_t>(tm.tm_mday) << 27;
  packed[1] = static_cast<uint32_t>(tm.tm_mon + 1) | (static_cast<uint32_t>(tm.tm_year + 1900) & 0xFFFF) << 4;
  return static_cast<uint64_t>(packed[1]) << 32 | packed[0];
}

int QVTGetTM(time_t t, std::tm* out) {
  std::tm tm{};
  if (!qvplat::LocalTime(t, &tm)) return 0;
  *out = tm;
  return 1;
}

int QVTCreateDATE(double* out, int year, int month, int day, int hour, int minute, int second) {
  if (year > 9999 || month < 1 || month > 12 || day < 1 || day > MonthLength(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kOleEpoch);
  double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
  *out = days >= 0 ? days + fraction : days - fraction;
  return 1;
}

int QVTConvertDATE(double date, QVTDateFields* out) {
  *out = QVTDateFields{};
  if (!(date > -657435.0 && date < 2958466.0)) return 0;
  double whole = std::trunc(date);
  // Truncating toward zero and taking the absolute fraction reads -1.25 as day -1 at 06:00, the
  // way QVTCreateDATE built it.
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  int64_t z = static_cast<int64_t>(whole) + kOleEpoch;
  if (seconds >= 86400) {  // rounding reached the next midnight
    seconds -= 86400;
    z += 1;
  }
  int64_t year;
  int month, day;
  CivilFromDays(z, &year, &month, &day);
  out->second = static_cast<int32_t>(seconds % 60);
  out->minute = static_cast<int32_t>(seconds / 60 % 60);
  out->hour = static_cast<int32_t>(seconds / 3600);
  out->day = day;
  out->month = month;
  out->year = static_cast<int32_t>(year);
  // Day 0 gives (0 + 4) % 7 + 1 = 5 for Thursday, so 1 is Sunday and 7 Saturday; the second modulo
  // keeps negative z in range.
  out->weekday = static_cast<int32_t>(((z + 4) % 7 + 7) % 7) + 1;  // 1970-01-01 was a Thursday
  out->yearDay = static_cast<int32_t>(z - DaysFromCivil(year, 1, 1) + 1);
  return 1;
}
