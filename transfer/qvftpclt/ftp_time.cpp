/*
 * Converts between calendar fields and seconds since 1970. FtpUtcSeconds and FtpUtcFields are
 * inverse pure arithmetic over the proleptic Gregorian calendar. They count each year from March
 * 1, so a leap day falls at the end of its year. FtpValidCivil checks the ranges, which
 * FtpUtcSeconds does not. Only FtpLocalFields depends on a time zone, which it gets through
 * qvplat::LocalTime.
 */
#include "ftp_time.h"

#include <ctime>

#include "platform/wall_clock.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the previous year, so each year starts on March 1. For example,
  // 2020-02-29 becomes day 365 of year 2019.
  y -= m <= 2;
  // Floor division, so negative years fall into the earlier 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of year counted from March 1: (153*k+2)/5 gives month starts of 0, 31, 61, ... for k = 0
  // (March), 1, 2.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Moves the origin so that 1970-01-01 gives 0: era 4, yoe 369 and doy 306 sum to exactly 719468.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool FtpValidCivil(const FtpCivilTime& t) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years 1601..9999 only. A second of 60 passes, to allow a leap second.
  if (t.year < 1601 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  // February gets a 29th day only in leap years, so 2020-02-30 fails.
  int last = kDays[t.month - 1] + (t.month == 2 && IsLeap(t.year) ? 1 : 0);
  return t.day <= last && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
         t.second < 61;
}

int64_t FtpUtcSeconds(const FtpCivilTime& t) {
  // The fields are not range-checked here. 1970-01-01 00:00:00 gives 0.
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         t.hour * 3600 + t.minute * 60 + t.second;
}

FtpCivilTime FtpUtcFields(int64_t seconds) {
  // Floor division keeps rest in 0..86399: -1 gives day -1 with rest 86399, that is 1969-12-31
  // 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Year within the era. The three corrections remove the leap days before dividing by 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  FtpCivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months are counted from March: mp 0 is March (3) and mp 10 is January (1).
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back into the following calendar year.
  t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

bool FtpLocalFields(int64_t seconds, FtpCivilTime* out) {
  std::tm tm{};
  // On failure out is left untouched.
  if (!qvplat::LocalTime(seconds, &tm)) return false;
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  return true;
}
