// Weekly rules of accounts judged against this library's copy of the clock,
// which the daemon's main loop hands over on every pass (QVIIsUpdate); nothing
// here reads the system clock. The same call collects the process-wide
// configuration-changed flag that any library raises with QVISetUpdate.
// A window holds when its weekday is 0 or the copy's weekday and the copy's
// time lies in start..end (hhmmss, both included); start > end never holds.
// Lists end at their first all-zero record or at count.
// Thread-safe: one writer of the clock copy, any number of readers.
#pragma once
#include "qvrecords/access_rules.h"
#include "qvrecords/schedule_rules.h"

// Stores the clock copy (weekday 1 to 7, Sunday 7; yyyymmdd; hhmmss) and
// returns the configuration-changed flag, clearing it in the same step.
unsigned long QVIIsUpdate(unsigned long weekday, unsigned long date, unsigned long time);

// Sets the configuration-changed flag (libraries pass 1).
void QVISetUpdate(unsigned long value);

// The clock copy as last handed over (all zero before the first hand-off).
unsigned long QVIClockWeekday();
unsigned long QVIClockDate();
unsigned long QVIClockTime();
unsigned long QVIClockSeconds();  // seconds of the day

// The number of table threads (1 to 32) a transfer may run with now, or 0.
// A rule counts when its window holds and it is due: the date of lastTick (the
// TMTick of the last run) is not the copy's date, or interval seconds have
// passed since it. Without such a rule, force gives the first rule's thread
// count (1 for an empty list) and no force gives 0.
unsigned long QVICHKPeriod(const tagDataPeriod* rules, unsigned long count, unsigned long force,
                           unsigned long lastTick);

// 1 when the window of any rule holds, else 0.
int QVICHKPeriodTime(const tagDataPeriod* rules, unsigned long count);

// Zeroes both outputs; for the first rule whose window holds sets them (K/s)
// and returns 1; 0 when no rule holds (no limit from this list).
int QVICHKSpeed(const tagNetSpeed* rules, unsigned long count, unsigned long* downSpeed, unsigned long* upSpeed);

// 1 when a rule whose window holds names one of the eight card addresses;
// else def (the account's card policy).
int QVICHKNetcard(const unsigned char cards[8][6], const tagNetcardAccess* rules, unsigned long count, int def);
