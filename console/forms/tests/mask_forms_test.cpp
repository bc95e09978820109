/*
 * Tests the file mask and auto-delete mask forms, which share FileConditionForm. Size and date
 * choices become flag bits and values in each record type, and FromRecord must give back the same
 * choice. Most cases run once for each dialog through a base-class pointer, so one table of
 * expectations covers both record types.
 */
#include "conforms/mask_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "concore/text_boundary.h"
#include "conforms/rule_times.h"

namespace {

TEST(MaskForms, NewMaskUnchanged) {
  tagFileMask mask = NewFileMask();
  CDlgFilemaskForm form = CDlgFilemaskForm::FromRecord(mask);
  EXPECT_EQ(form.pattern, "*");
  EXPECT_EQ(form.date1, (PickerDate{1900, 1, 1}));
  EXPECT_EQ(form.date2, (PickerDate{9999, 12, 31}));
  tagFileMask out;
  // ToRecord must write every byte, so the 0x5A filler has to vanish and only the two dates and
  // the pattern may differ from zero.
  std::memset(&out, 0x5A, sizeof out);  // OK clears the whole record
  form.ToRecord(&out);
  tagFileMask expected{};
  expected.date1 = 19000101;
  expected.date2 = 99991231;
  expected.pattern[0] = '*';
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

// Entry 3 stores the two sizes low to high whichever order they were typed in. Entries 1 and 2
// store only the first size, and entry 0 stores none.
TEST(MaskForms, SizeEntriesToFlagsAndBack) {
  struct Case {
    int entry;
    uint32_t typed1, typed2, flag, size1, size2;
    bool size1On, size2On;
  } cases[] = {
      {0, 5, 6, 0, 0, 0, false, false},
      {1, 5, 6, 0x04, 5, 0, true, false},
      {2, 5, 6, 0x08, 5, 0, true, false},
      {3, 500, 100, 0x10, 100, 500, true, true},
      {3, 100, 500, 0x10, 100, 500, true, true},
  };
  for (const Case& c : cases) {
    for (int dialog = 0; dialog < 2; ++dialog) {
      FileConditionForm* base;
      CDlgFilemaskForm fm;
      CDlgAutodelMaskForm ad;
      base = dialog ? static_cast<FileConditionForm*>(&ad) : &fm;
      base->sizeEntry = c.entry;
      base->size1 = c.typed1;
      base->size2 = c.typed2;
      EXPECT_EQ(base->Size1Enabled(), c.size1On);
      EXPECT_EQ(base->Size2Enabled(), c.size2On);
      uint32_t flags, size1, size2;
      int reopened;
      if (dialog) {
        tagAutoDelInfo r;
        ad.ToRecord(&r);
        // Only the low byte is compared because the auto-delete record also carries its
        // destination and method bits higher up, as the last test shows.
        flags = r.flags & 0xFF;
        size1 = r.size1;
        size2 = r.size2;
        reopened = CDlgAutodelMaskForm::FromRecord(r).sizeEntry;
      } else {
        tagFileMask m;
        fm.ToRecord(&m);
        flags = m.flags;
        size1 = m.size1;
        size2 = m.size2;
        reopened = CDlgFilemaskForm::FromRecord(m).sizeEntry;
      }
      EXPECT_EQ(flags, c.flag) << c.entry;
      EXPECT_EQ(size1, c.size1) << c.entry;
      EXPECT_EQ(size2, c.size2) << c.entry;
      EXPECT_EQ(reopened, c.entry);
    }
  }
}

// The pickers are set out of order to see how each entry stores them.
TEST(MaskForms, DateEntriesToFlagsAndBack) {
  // Pickers: a later first date than the second one.
  const PickerDate later{2025, 6, 1}, earlier{2024, 1, 1};
  struct Case {
    int entry;
    uint32_t flag, date1, date2;
    bool d1On, d2On, daysOn;
  } cases[] = {
      {0, 0, 20240101, 20250601, false, false, false},
      {1, 0x100, 20240101, 20250601, true, true, false},
      {2, 0x200, 20240101, 20250601, false, false, true},
      {3, 0x400, 20240101, 20250601, false, false, true},
      // The first date stays as picked; the second never earlier than it.
      {4, 0x800, 20250601, 20250601, true, false, true},
      {5, 0x1000, 20250601, 20250601, true, false, true},
  };
  for (const Case& c : cases) {
    for (int dialog = 0; dialog < 2; ++dialog) {
      CDlgFilemaskForm fm;
      CDlgAutodelMaskForm ad;
      FileConditionForm* base = dialog ? static_cast<FileConditionForm*>(&ad) : &fm;
      base->dateEntry = c.entry;
      base->date1 = later;
      base->date2 = earlier;
      base->days = 7;
      EXPECT_EQ(base->Date1Enabled(), c.d1On) << c.entry;
      EXPECT_EQ(base->Date2Enabled(), c.d2On) << c.entry;
      EXPECT_EQ(base->DaysEnabled(), c.daysOn) << c.entry;
      uint32_t flags, d1, d2, days;
      int reopened;
      if (dialog) {
        tagAutoDelInfo r;
        ad.ToRecord(&r);
        // The auto-delete flags are masked to their low 16 bits, leaving out the destination and
        // method bits.
        flags = r.flags & 0xFFFF;
        d1 = r.date1, d2 = r.date2, days = r.days;
        reopened = CDlgAutodelMaskForm::FromRecord(r).dateEntry;
      } else {
        tagFileMask m;
        fm.ToRecord(&m);
        flags = m.flags, d1 = m.date1, d2 = m.date2, days = m.days;
        reopened = CDlgFilemaskForm::FromRecord(m).dateEntry;
      }
      EXPECT_EQ(flags, c.flag) << c.entry;
      EXPECT_EQ(d1, c.date1) << c.entry;
      EXPECT_EQ(d2, c.date2) << c.entry;
      EXPECT_EQ(days, 7u) << c.entry;  // stored whatever the entry
      EXPECT_EQ(reopened, c.entry);
    }
  }
}

// An empty pattern becomes "*", and a pattern is cut to 31 bytes. A two-byte character that would
// straddle the cut is dropped whole. Texts with no GBK or GB18030 form, and texts that are not
// valid UTF-8, are refused at the pattern edit.
TEST(MaskForms, Patterns) {
  // 30 ASCII bytes then a two-byte character: its bytes 31 and 32 would be cut apart.
  const std::string split = std::string(30, 'a') + "\xE9\x81\x8B";  // 運, GBK DF 5C
  struct Case {
    std::string typed;
    std::string stored;  // GBK
    int refusal;
  } cases[] = {
      {"", "*", 0},
      {std::string(40, 'x'), std::string(31, 'x'), 0},
      {split, std::string(30, 'a'), 0},
      {"\xE9\x81\x8B.txt", "\xDF\x5C.txt", 0},
      {"*\xF0\x9F\x98\x80", "*\x94\x39\xFC\x36", 0},  // an emoji: its GB18030 form
      {"\xEE\x9E\x8D", "", kMaskPatternEdit},             // U+E78D: private use, no form
      {"a\xC0\xAF", "", kMaskPatternEdit},                 // an overlong '/': not UTF-8
  };
  for (const Case& c : cases) {
    CDlgFilemaskForm form;
    form.pattern = c.typed;
    EXPECT_EQ(form.Validate(), c.refusal);
    if (c.refusal) continue;
    tagFileMask m;
    form.ToRecord(&m);
    EXPECT_EQ(std::string(m.pattern), c.stored);
  }
}

TEST(MaskForms, FilemaskTransferAndType) {
  struct Case {
    uint32_t flags;
    int transfer, type;
  } cases[] = {{0, 0, 0}, {0x20, 1, 0}, {0x40, 2, 0}, {0x60, 2, 0}, {0x02 | 0x20, 1, 1}};
  for (const Case& c : cases) {
    tagFileMask m = NewFileMask();
    m.flags = c.flags;
    CDlgFilemaskForm form = CDlgFilemaskForm::FromRecord(m);
    EXPECT_EQ(form.transfer, c.transfer) << c.flags;
    EXPECT_EQ(form.maskType, c.type) << c.flags;
    form.ToRecord(&m);
    EXPECT_EQ(+m.flags, c.flags == 0x60 ? 0x40u : c.flags);
  }
}

// Weekday 12 reopens as entry 0, and start and end stay unordered. Clearing destination and method
// writes the other bit of each pair, 0x10000 and 0x40000, in place of 0x20000 and 0x80000.
TEST(MaskForms, AutodelDestinationMethodAndTimes) {
  tagAutoDelInfo r = NewAutoDelRule();
  r.flags = 0x20000 | 0x80000 | 0x1000;
  r.weekday = 12;
  r.start = 230000;
  r.end = 10000;  // kept unordered
  r.days = 3;
  CDlgAutodelMaskForm form = CDlgAutodelMaskForm::FromRecord(r);
  EXPECT_EQ(form.destination, 1);
  EXPECT_EQ(form.method, 1);
  EXPECT_EQ(form.dateEntry, 5);
  EXPECT_EQ(form.weekday, 0);
  tagAutoDelInfo out;
  form.ToRecord(&out);
  EXPECT_EQ(+out.flags, 0x20000u | 0x80000u | 0x1000u);
  EXPECT_EQ(+out.start, 230000u);
  EXPECT_EQ(+out.end, 10000u);
  form.destination = form.method = 0;
  form.ToRecord(&out);
  EXPECT_EQ(+out.flags, 0x10000u | 0x40000u | 0x1000u);
}

}  // namespace
