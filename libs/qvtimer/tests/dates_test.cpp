/*
 * Checks the date conversions against hand-worked values. It also checks every day from 1900 to
 * 2100 against a table printed by Python's datetime: day steps, OLE values, weekdays and days of
 * the year. The table test needs /usr/bin/python3.
 */
#include "qvtimer/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

TEST(NextDate, StepsAcrossMonthsYearsAndLeapDays) {
  // Covers both range edges, 18991231 and 100000101 refused as input, a clamped month 13 and day
  // 0, and 20260231 running on into March. It also covers steps of INT_MAX and INT_MIN, whose
  // result year falls outside 1 to 9999.
  struct Case {
    unsigned date;
    int days;
    int want;
  } cases[] = {
      {20261231, 1, 20270101}, {20260301, -1, 20260228}, {20240301, -1, 20240229},
      {20000229, 365, 20010228}, {18991231, 1, 0},       {20260231, 0, 20260303},
      {20260115, -15, 20251231}, {19000101, 0, 19000101}, {99991231, 0, 99991231},
      {99991231, 1, 0},          {100000101, 0, 0},        {20261315, 0, 20261215},
      {20260100, 0, 20260101},   {20260101, 2147483647, 0}, {20260101, -2147483647 - 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(QVTNextDate(c.date, c.days), c.want) << c.date << " " << c.days;
}

TEST(TMTick, PacksAndUnpacksDateAndTime) {
  uint32_t t = QVTGetTMTick(20260704, 93005);
  EXPECT_EQ(QVTGetDateFromTick(t), 20260704);
  EXPECT_EQ(QVTGetTimeFromTick(t), 93005);
  // Every day of 2000-2063 at a few times round-trips and the packed value grows.
  uint32_t previous = 0;
  // Stops past 20631231, the last date the 6-bit year field holds, or when QVTNextDate returns 0.
  // ASSERT_GT checks that packed values order like date and time.
  for (int date = 20000101; date && date <= 20631231; date = QVTNextDate(date, 1)) {
    for (int time : {0, 1, 95959, 120000, 235959}) {
      uint32_t tick = QVTGetTMTick(date, time);
      ASSERT_EQ(QVTGetDateFromTick(tick), date);
      ASSERT_EQ(QVTGetTimeFromTick(tick), time);
      ASSERT_GT(tick, previous);
      previous = tick;
    }
  }
}

TEST(PackedTime, LocalDateAndTimeInTheTwoWords) {
  // UTC makes the local fields of 1783157405 the UTC date and time in the comment.
  setenv("TZ", "UTC", 1);
  tzset();
  uint32_t packed[2];
  uint64_t v = QVTGetTMFromTime(packed, 1783157405);  // 2026-07-04 09:30:05 UTC
  // Second at bit 10, minute 16, hour 22, day 27, bits 0-9 zero.
  EXPECT_EQ(packed[0], (5u << 10) | (30u << 16) | (9u << 22) | (4u << 27));
  EXPECT_EQ(packed[1], 7u | (2026u << 4));
  EXPECT_EQ(v, (uint64_t(packed[1]) << 32) | packed[0]);
  std::tm tm{};
  ASSERT_EQ(QVTGetTM(1783157405, &tm), 1);
  EXPECT_EQ(tm.tm_mon, 6);
  // tm_wday 6 is Saturday; tm_mon counts from 0.
  EXPECT_EQ(tm.tm_wday, 6);
}

TEST(OleDate, KnownValuesAndRefusals) {
  double d = -1;
  ASSERT_EQ(QVTCreateDATE(&d, 1899, 12, 30, 0, 0, 0), 1);
  EXPECT_EQ(d, 0.0);
  ASSERT_EQ(QVTCreateDATE(&d, 1900, 1, 1, 12, 0, 0), 1);
  // Two days after 1899-12-30, plus half a day for noon.
  EXPECT_EQ(d, 2.5);
  ASSERT_EQ(QVTCreateDATE(&d, 1899, 12, 29, 6, 0, 0), 1);
  // Day -1 with its quarter day subtracted.
  EXPECT_EQ(d, -1.25);
  // 2026 is no leap year and April has 30 days; each other entry breaks one range by one.
  struct Bad {
    int y, m, d, h, mi, s;
  } refused[] = {{2026, 2, 29, 0, 0, 0}, {10000, 1, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0}, {2026, 13, 1, 0, 0, 0},
                 {2026, 1, 0, 0, 0, 0},  {2026, 4, 31, 0, 0, 0},  {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0},
                 {2026, 1, 1, 0, 0, 60}};
  for (const Bad& b : refused) EXPECT_EQ(QVTCreateDATE(&d, b.y, b.m, b.d, b.h, b.mi, b.s), 0) << b.y << b.m << b.d;

  QVTDateFields f;
  EXPECT_EQ(QVTConvertDATE(-657435.0, &f), 0);
  EXPECT_EQ(QVTConvertDATE(2958466.0, &f), 0);
  // Refused input still zeroes the fields.
  EXPECT_EQ(f.year, 0);
  ASSERT_EQ(QVTConvertDATE(-657434.0, &f), 1);
  EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 1000101);
  // The last second of the accepted range.
  ASSERT_EQ(QVTConvertDATE(2958465.0 + 86399.0 / 86400.0, &f), 1);
  EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 99991231);
  EXPECT_EQ(f.hour * 10000 + f.minute * 100 + f.second, 235959);
  ASSERT_EQ(QVTConvertDATE(-1.25, &f), 1);  // before the epoch the fraction counts forward from midnight
  EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 18991229);
  EXPECT_EQ(f.hour, 6);
  ASSERT_EQ(QVTConvertDATE(1.0 - 1e-9, &f), 1);  // rounding up to midnight moves to the next day
  EXPECT_EQ(f.day, 31);
  EXPECT_EQ(f.hour, 0);
}

std::string RunPython(const char* script) {
  // The script is passed in single quotes, so it must hold none itself.
  std::string cmd = std::string("/usr/bin/python3 -c '") + script + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  // A missing or failing Python fails here, and its empty output leaves the day count short.
  EXPECT_EQ(pclose(p), 0);
  return out;
}

// Every day of 1900-2100: the day before and after, a few larger steps, and on
// every 37th day far steps; the OLE value of the day at 00:00 and at 18:30:15
// with the weekday and day of the year, all as Python's datetime computes them.
const char* kCalendarScript = R"PY(
import datetime as dt
epoch = dt.datetime(1899, 12, 30)
d = dt.date(1900, 1, 1)
end = dt.date(2100, 12, 31)
near = [1, -1, 0, 28, -31, 365, -366, 1000]
far = [123456, -654321, 2000000, -690000]
n = 0
out = []
while d <= end:
    v = d.year * 10000 + d.month * 100 + d.day
    steps = near + (far if n % 37 == 0 else [])
    res = []
    for s in steps:
        try:
            r = d + dt.timedelta(days=s)
            res.append("%d:%d" % (s, r.year * 10000 + r.month * 100 + r.day))
        except OverflowError:
            res.append("%d:0" % s)
    days = (dt.datetime(d.year, d.month, d.day) - epoch).days
    frac = (18 * 3600 + 30 * 60 + 15) / 86400.0
    evening = days + frac if days >= 0 else days - frac
    out.append("%d %s %d %.12f %d %d" % (v, ",".join(res), days, evening, d.isoweekday() % 7 + 1, d.timetuple().tm_yday))
    d += dt.timedelta(days=1)
    n += 1
print("\n".join(out))
)PY";

TEST(Calendar, AgreesWithPythonForEveryDayFrom1900To2100) {
  std::string table = RunPython(kCalendarScript);
  std::istringstream lines(table);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    unsigned date;
    char steps[512];
    long long days;
    double evening;
    int weekday, yearDay;
    // The step list is comma-joined without spaces, so %511s reads it as one field.
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %511s %lld %lf %d %d", &date, steps, &days, &evening, &weekday, &yearDay), 6)
        << line;
    std::istringstream stepList(steps);
    std::string item;
    while (std::getline(stepList, item, ',')) {
      int step, want;
      ASSERT_EQ(std::sscanf(item.c_str(), "%d:%d", &step, &want), 2);
      ASSERT_EQ(QVTNextDate(date, step), want) << date << " + " << step;
    }
    int y = date / 10000, m = date / 100 % 100, d = date % 100;
    double ole;
    ASSERT_EQ(QVTCreateDATE(&ole, y, m, d, 0, 0, 0), 1);
    // Midnight values are whole days and compare exactly; the 18:30:15 value is printed with 12
    // decimals, so it is compared within 1e-9.
    ASSERT_EQ(ole, static_cast<double>(days)) << date;
    ASSERT_EQ(QVTCreateDATE(&ole, y, m, d, 18, 30, 15), 1);
    ASSERT_NEAR(ole, evening, 1e-9) << date;
    QVTDateFields f;
    ASSERT_EQ(QVTConvertDATE(ole, &f), 1);
    ASSERT_EQ(f.year * 10000 + f.month * 100 + f.day, static_cast<int>(date));
    ASSERT_EQ(f.hour * 10000 + f.minute * 100 + f.second, 183015) << date;
    // Python writes isoweekday() % 7 + 1, the Sunday 1 to Saturday 7 numbering of QVTDateFields.
    ASSERT_EQ(f.weekday, weekday) << date;
    ASSERT_EQ(f.yearDay, yearDay) << date;
    ++checked;
  }
  // 201 years of 365 days plus the 49 leap years 1904 to 2096, as 1900 and 2100 are not leap:
  // 73365 + 49.
  EXPECT_EQ(checked, 73414);  // 1900-01-01 .. 2100-12-31
}

}  // namespace
