/*
 * Tests that the net-speed and frequency forms turn rule records into picker values and back. They
 * check that times come out ordered and thread counts are limited, and that fields the forms do
 * not edit keep their values.
 */
#include "conforms/schedule_forms.h"

#include <gtest/gtest.h>

#include "conforms/rule_times.h"

namespace {

TEST(NetspeedForm, TimesOrderedOnOpeningAndOnOk) {
  tagNetSpeed rule = NewNetspeedRule();
  rule.origin = 2;
  rule.weekday = 8;
  // Times are packed as hhmmss, so 180000 is 18:00:00; a start later than its end comes out
  // swapped.
  rule.start = 180000;
  rule.end = 80000;
  rule.upSpeed = 100;
  CDlgNetspeedForm form = CDlgNetspeedForm::FromRecord(rule);
  EXPECT_EQ(form.start, (PickerTime{8, 0, 0}));
  EXPECT_EQ(form.end, (PickerTime{18, 0, 0}));
  // The stored weekday 8 shows in the form as 0.
  EXPECT_EQ(form.weekday, 0);
  form.start = {23, 0, 0};  // the operator swaps them again
  form.ToRecord(&rule);
  EXPECT_EQ(+rule.start, 180000u);
  EXPECT_EQ(+rule.end, 230000u);
  EXPECT_EQ(+rule.origin, 2);
  EXPECT_EQ(+rule.upSpeed, 100u);
}

TEST(FreqForm, IntervalAndThreads) {
  tagDataPeriod rule = NewDataPeriod();
  EXPECT_EQ(+rule.interval, 60u);
  EXPECT_EQ(+rule.threads, 1u);
  // 3661 seconds is 1 hour, 1 minute and 1 second.
  rule.interval = 3661;
  CDlgFreqForm form = CDlgFreqForm::FromRecord(rule, 1);
  EXPECT_EQ(form.period, (PickerTime{1, 1, 1}));
  // With threads enabled (mode non-zero), a typed count is held to 1..32: 40 and 33 become 32, and
  // 0 becomes 1. With mode 0 the stored count passes through.
  struct Case {
    uint32_t mode, stored, typed, kept;
  } cases[] = {
      {1, 1, 40, 32}, {1, 1, 0, 1}, {1, 20, 20, 20}, {0, 1, 1, 1}, {0, 20, 20, 20}, {1, 1, 33, 32},
  };
  for (const Case& c : cases) {
    rule.threads = c.stored;
    form = CDlgFreqForm::FromRecord(rule, c.mode);
    EXPECT_EQ(form.ThreadsEnabled(), c.mode != 0);
    EXPECT_EQ(form.threads, c.stored);
    if (form.ThreadsEnabled()) form.threads = c.typed;
    // Writing into a zeroed record shows that ToRecord sets both interval and threads itself.
    tagDataPeriod out{};
    form.ToRecord(&out);
    EXPECT_EQ(+out.threads, c.kept) << c.typed;
    EXPECT_EQ(+out.interval, 3661u);
  }
}

}  // namespace
