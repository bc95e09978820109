/*
 * Converts speed-rule and transfer-window records to their dialog forms and back, keeping start no
 * later than end. FromRecord orders the times through Ordered, and ToRecord orders them again with
 * min and max. Times picked in either order are therefore stored as a forward window.
 * NewNetspeedRule and NewDataPeriod build the records a new rule starts from.
 */
#include "conforms/schedule_forms.h"

#include <algorithm>

#include "conforms/rule_times.h"

namespace {

// A start of 180000 and an end of 080000 open as 08:00:00 to 18:00:00.
void Ordered(uint32_t a, uint32_t b, PickerTime* first, PickerTime* second) {
  *first = HhmmssPicker(std::min(a, b));
  *second = HhmmssPicker(std::max(a, b));
}

}  // namespace

tagNetSpeed NewNetspeedRule() {
  tagNetSpeed r{};
  r.end = 235959;
  return r;
}

tagDataPeriod NewDataPeriod(uint32_t interval) {
  tagDataPeriod r{};
  r.end = 235959;
  r.interval = interval;
  r.threads = 1;
  return r;
}

CDlgNetspeedForm CDlgNetspeedForm::FromRecord(const tagNetSpeed& r) {
  CDlgNetspeedForm f;
  f.weekday = WeekdayEntry(r.weekday);
  // The times pass through a picker and back first, so the order is decided on the values the
  // pickers will show.
  Ordered(PickerHhmmss(HhmmssPicker(r.start)), PickerHhmmss(HhmmssPicker(r.end)), &f.start, &f.end);
  f.upSpeed = r.upSpeed;
  f.downSpeed = r.downSpeed;
  return f;
}

void CDlgNetspeedForm::ToRecord(tagNetSpeed* r) const {
  // Only the fields listed here are written; the record's other fields stay as they were.
  r->weekday = EntryWeekday(weekday);
  const uint32_t a = PickerHhmmss(start), b = PickerHhmmss(end);
  r->start = std::min(a, b);
  r->end = std::max(a, b);
  r->upSpeed = upSpeed;
  r->downSpeed = downSpeed;
}

CDlgFreqForm CDlgFreqForm::FromRecord(const tagDataPeriod& r, uint32_t mode) {
  CDlgFreqForm f;
  f.mode = mode;
  f.weekday = WeekdayEntry(r.weekday);
  Ordered(PickerHhmmss(HhmmssPicker(r.start)), PickerHhmmss(HhmmssPicker(r.end)), &f.start, &f.end);
  f.period = TimeToPicker(r.interval, true);
  f.threads = r.threads;
  return f;
}

void CDlgFreqForm::ToRecord(tagDataPeriod* r) const {
  r->weekday = EntryWeekday(weekday);
  const uint32_t a = PickerHhmmss(start), b = PickerHhmmss(end);
  r->start = std::min(a, b);
  r->end = std::max(a, b);
  // The interval is stored in seconds: 0 hours, 1 minute and 30 seconds give 90.
  r->interval = static_cast<uint32_t>(period.hour * 3600 + period.minute * 60 + period.second);
  // A count of 0 is stored as 1, and 40 is stored as 32.
  r->threads = std::clamp(threads, kMinThreads, kMaxThreads);
}
