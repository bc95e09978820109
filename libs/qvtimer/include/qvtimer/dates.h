// Date encodings shared by records, statistics and replies.
//
// TMTick (u32), from bit 0: second (6 bits), minute (6), hour (5), day (5),
// month 1-12 (4), (year - 2000) mod 64 (6). As a number it grows with the date
// within 2000 to 2063.
//
// Packed 64-bit date and time (two u32 words, low word first):
//   low:  bits 0-9 zero, 10-15 second, 16-21 minute, 22-26 hour, 27-31 day
//   high: bits 0-3 month 1-12, 4-19 full year, the rest zero
//
// OLE Automation date: days since 1899-12-30 with the time of day as the
// fraction; before that day the fraction is subtracted from the negative day.
//
// Decimal dates are yyyymmdd and decimal times hhmmss integers. Thread-safe.
#pragma once
#include <cstdint>
#include <ctime>

// The date `days` days after (before, when negative) yyyymmdd. A month outside
// 1-12 or a day outside 1-31 is clamped first; a day past the month's end runs
// on into the next month. 0 when the input lies outside 19000101 to 99991231
// or the result outside the years 1 to 9999.
int QVTNextDate(unsigned yyyymmdd, int days);

uint32_t QVTGetTMTick(int yyyymmdd, int hhmmss);
int QVTGetDateFromTick(uint32_t tick);  // year = 2000 + the 6-bit field
int QVTGetTimeFromTick(uint32_t tick);

// Writes and returns the packed 64-bit local date and time; both words zero
// when the time cannot be converted.
uint64_t QVTGetTMFromTime(uint32_t packed[2], time_t t);

// Local broken-down time of t (month 0-11, years since 1900, as std::tm).
// 1, or 0 when it cannot be converted.
int QVTGetTM(time_t t, std::tm* out);

// OLE date of local values; 0 (out untouched) when year > 9999, month not
// 1-12, day 0 or past the month's end, hour > 23, minute > 59 or second > 59.
int QVTCreateDATE(double* out, int year, int month, int day, int hour, int minute, int second);

#pragma pack(push, 1)
struct QVTDateFields {
  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t day;      // of month
  int32_t month;    // 1-12
  int32_t year;     // full year
  int32_t weekday;  // 1 Sunday ... 7 Saturday
  int32_t yearDay;  // from 1
  int32_t reserved; // always 0
};
#pragma pack(pop)
static_assert(sizeof(QVTDateFields) == 36);

// The inverse of QVTCreateDATE. Zeroes out; 0 when date lies outside
// -657434 to 2958465 (years 100 to 9999), else fills it and returns 1.
int QVTConvertDATE(double date, QVTDateFields* out);
