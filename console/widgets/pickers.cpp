/*
 * Converts packed time and date integers to and from Qt values through the Picker helpers; a time
 * placed in a QDateTime always sits on one fixed date.
 */
#include "conwidgets/pickers.h"

#include "concore/console_helpers.h"

QTime TimeToQTime(uint32_t value, bool asSeconds) {
  const PickerTime t = TimeToPicker(value, asSeconds);
  return QTime(t.hour, t.minute, t.second);
}

QDateTime TimeToQDateTime(uint32_t value, bool asSeconds) {
  return QDateTime(QDate(2005, 1, 1), TimeToQTime(value, asSeconds));
}

uint32_t QTimeToTime(const QTime& time, bool asSeconds) {
  // An invalid time is stored as 0.
  if (!time.isValid()) return 0;
  return PickerToTime({time.hour(), time.minute(), time.second()}, asSeconds);
}

QDate DateToQDate(uint32_t yyyymmdd) {
  const PickerDate d = DateToPicker(yyyymmdd);
  return QDate(d.year, d.month, d.day);
}

uint32_t QDateToDate(const QDate& date) {
  return PickerToDate({date.year(), date.month(), date.day()});
}
