/*
 * Converts the stored file-mask and auto-delete records to their dialog forms and back. Size and
 * date conditions are stored as flag bits, and the dialogs show them as list entries; the two
 * tables map entry n to its flag and a flag word back to an entry. FileConditionForm holds the
 * part both dialogs share: pattern, sizes, dates and days. Each dialog's FromRecord calls
 * FromFields and then reads its own flag bits. Each ToRecord clears the record, fills the shared
 * part through ToFields and ORs in its own flags.
 */
#include "conforms/mask_forms.h"

#include <algorithm>
#include <cstring>

#include "concore/text_boundary.h"
#include "conforms/rule_times.h"
#include "qvmemory/fields.h"

namespace {

// Element 0 of each table is the entry with no condition and no flag, so entry n stands for
// element n.
constexpr uint32_t kSizeFlags[4] = {0, QV_MASK_SIZE_MIN, QV_MASK_SIZE_MAX, QV_MASK_SIZE_RANGE};
constexpr uint32_t kDateFlags[6] = {0, QV_MASK_DATE_RANGE, QV_MASK_DATE_PAST, QV_MASK_DATE_FUTURE,
                                    QV_MASK_DATE_BEFORE, QV_MASK_DATE_AFTER};

template <size_t M>
int FirstFlagEntry(uint32_t flags, const uint32_t (&table)[M]) {
  // Scans from index 1 and returns the first entry whose flag is set, or 0 when none is set. When
  // several flags are set, the earliest table entry wins: a word holding both QV_MASK_SIZE_MIN and
  // QV_MASK_SIZE_RANGE gives entry 1.
  for (size_t i = 1; i < M; ++i)
    if (flags & table[i]) return static_cast<int>(i);
  return 0;
}

}  // namespace

// Negative entries and entries past the table give 0, which means no condition.
uint32_t SizeEntryFlag(int entry) { return entry >= 0 && entry < 4 ? kSizeFlags[entry] : 0; }
uint32_t DateEntryFlag(int entry) { return entry >= 0 && entry < 6 ? kDateFlags[entry] : 0; }
int SizeEntryOf(uint32_t flags) { return FirstFlagEntry(flags, kSizeFlags); }
int DateEntryOf(uint32_t flags) { return FirstFlagEntry(flags, kDateFlags); }

void FileConditionForm::FromFields(uint32_t flags, uint32_t d1, uint32_t d2, uint32_t dayCount, uint32_t s1,
                                   uint32_t s2, const char (&pat)[32]) {
  sizeEntry = SizeEntryOf(flags);
  dateEntry = DateEntryOf(flags);
  size1 = s1;
  size2 = s2;
  days = dayCount;
  // The stored pattern is read up to its first NUL, or as all 32 bytes when it has none, and is
  // converted from GBK.
  pattern = GbkToUtf8(std::string_view(pat, ::strnlen(pat, sizeof pat)));
  // A stored date of 0 opens as the first or last mask date, so each picker always has a date to
  // show.
  date1 = DateToPicker(d1 ? d1 : kFirstMaskDate);
  date2 = DateToPicker(d2 ? d2 : kLastMaskDate);
}

// Only the pattern is checked, and only for having a GBK form. A failure returns the pattern
// edit's id.
int FileConditionForm::Validate() const {
  std::string gbk;
  return Utf8ToGbk(pattern, &gbk) ? 0 : kMaskPatternEdit;
}

FileConditionForm::Fields FileConditionForm::ToFields(char (&pat)[32]) const {
  // The stored pattern becomes "*" when the text is empty, when SetGbkField reports failure, or
  // when the result starts with NUL.
  if (pattern.empty() || !SetGbkField(pat, pattern) || pat[0] == '\0') qvm::SetField(pat, "*");
  Fields out{SizeEntryFlag(sizeEntry) | DateEntryFlag(dateEntry), 0, 0, days, 0, 0};
  // Sizes stay 0 unless the entry uses them. Entries 1 and 2 keep size1 only. Entry 3 stores the
  // pair low to high, so 500 and 100 become size1 100 and size2 500.
  if (sizeEntry == 1 || sizeEntry == 2) out.size1 = size1;
  if (sizeEntry == 3) {
    out.size1 = std::min(size1, size2);
    out.size2 = std::max(size1, size2);
  }
  const uint32_t a = PickerToDate(date1), b = PickerToDate(date2);
  if (dateEntry == 4 || dateEntry == 5) {
    // Only the first picker is enabled here: keep it as picked, and the
    // second never earlier, since the loader orders the two dates.
    out.date1 = a;
    out.date2 = std::max(a, b);
  } else {
    // For every other entry both dates are stored in order, so a later first picker is swapped
    // with the second.
    out.date1 = std::min(a, b);
    out.date2 = std::max(a, b);
  }
  return out;
}

// The record a new mask starts from: no flags, the widest date range and the pattern "*".
// CatchAllMask returns this record.
tagFileMask NewFileMask() {
  tagFileMask m{};
  m.date1 = kFirstMaskDate;
  m.date2 = kLastMaskDate;
  m.pattern[0] = '*';
  return m;
}

tagAutoDelInfo NewAutoDelRule() {
  tagAutoDelInfo r{};
  r.end = 235959;
  r.date1 = kFirstMaskDate;
  r.date2 = kLastMaskDate;
  // End 235959 makes the window run from start 0 to the end of the day.
  r.pattern[0] = '*';
  return r;
}

CDlgFilemaskForm CDlgFilemaskForm::FromRecord(const tagFileMask& m) {
  CDlgFilemaskForm f;
  f.FromFields(m.flags, m.date1, m.date2, m.days, m.size1, m.size2, m.pattern);
  // NOT_READ takes precedence over NOT_WRITE when both are set, and ToRecord writes back only one
  // of them.
  f.transfer = (m.flags & QV_MASK_NOT_READ) ? 2 : (m.flags & QV_MASK_NOT_WRITE) ? 1 : 0;
  f.maskType = (m.flags & QV_MASK_EXCLUDE) ? 1 : 0;
  return f;
}

void CDlgFilemaskForm::ToRecord(tagFileMask* m) const {
  // Every byte is cleared first, so any field this form does not set is stored as 0.
  std::memset(m, 0, sizeof *m);
  const Fields v = ToFields(m->pattern);
  m->date1 = v.date1, m->date2 = v.date2, m->days = v.days, m->size1 = v.size1, m->size2 = v.size2;
  uint32_t flags = v.flags;
  if (maskType == 1) flags |= QV_MASK_EXCLUDE;
  if (transfer == 1) flags |= QV_MASK_NOT_WRITE;
  if (transfer == 2) flags |= QV_MASK_NOT_READ;
  m->flags = flags;
}

CDlgAutodelMaskForm CDlgAutodelMaskForm::FromRecord(const tagAutoDelInfo& r) {
  CDlgAutodelMaskForm f;
  f.FromFields(r.flags, r.date1, r.date2, r.days, r.size1, r.size2, r.pattern);
  f.destination = (r.flags & QV_DEL_REMOTE) ? 1 : 0;
  f.method = (r.flags & QV_DEL_AFTER) ? 1 : 0;
  f.weekday = WeekdayEntry(r.weekday);
  f.start = HhmmssPicker(r.start);
  f.end = HhmmssPicker(r.end);
  return f;
}

void CDlgAutodelMaskForm::ToRecord(tagAutoDelInfo* r) const {
  std::memset(r, 0, sizeof *r);
  const Fields v = ToFields(r->pattern);
  r->date1 = v.date1, r->date2 = v.date2, r->days = v.days, r->size1 = v.size1, r->size2 = v.size2;
  uint32_t flags = v.flags;
  // One bit of each pair is always added. Any destination other than 1 counts as local, and any
  // method other than 1 counts as before.
  flags |= destination == 1 ? QV_DEL_REMOTE : QV_DEL_LOCAL;
  flags |= method == 1 ? QV_DEL_AFTER : QV_DEL_BEFORE;
  r->flags = flags;
  // Entries outside 0 to 7 are stored as weekday 0.
  r->weekday = EntryWeekday(weekday);
  r->start = PickerHhmmss(start);
  r->end = PickerHhmmss(end);
}
