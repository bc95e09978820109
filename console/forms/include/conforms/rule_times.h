// What the rule dialogs share: the weekday entry of a stored weekday and the
// time pickers' order. Plain values, thread-safe.
#pragma once
#include <cstdint>

#include "concore/console_helpers.h"

// The weekday list's entry: n is weekday n (0 every day); 8 or more shows 0.
inline int WeekdayEntry(uint32_t weekday) { return weekday < 8 ? static_cast<int>(weekday) : 0; }
inline uint8_t EntryWeekday(int entry) { return entry >= 0 && entry < 8 ? static_cast<uint8_t>(entry) : 0; }

// HHMMSS values of time pickers.
inline uint32_t PickerHhmmss(const PickerTime& t) { return PickerToTime(t, false); }
inline PickerTime HhmmssPicker(uint32_t hhmmss) { return TimeToPicker(hhmmss, false); }
inline bool operator==(const PickerTime& a, const PickerTime& b) {
  return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}
inline bool operator==(const PickerDate& a, const PickerDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
