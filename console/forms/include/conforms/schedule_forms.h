// The forms of the speed-rule and transfer-window dialogs. Both keep their two
// times ordered: the earlier is the start, the later the end, on opening and
// on OK. Thread-safe values.
#pragma once
#include <cstdint>

#include "concore/console_helpers.h"
#include "qvrecords/schedule_rules.h"

struct CDlgNetspeedForm {
  int weekday = 0;
  PickerTime start{0, 0, 0}, end{23, 59, 59};
  uint32_t upSpeed = 0, downSpeed = 0;  // K/s

  static CDlgNetspeedForm FromRecord(const tagNetSpeed& rule);
  int Validate() const { return 0; }
  void ToRecord(tagNetSpeed* rule) const;  // the origin byte stays
};

inline constexpr uint32_t kMinThreads = 1, kMaxThreads = 32;

struct CDlgFreqForm {
  uint32_t mode = 0;  // non-zero: the thread count may be edited
  int weekday = 0;
  PickerTime start{0, 0, 0}, end{23, 59, 59};
  PickerTime period{0, 1, 0};  // the interval as hours, minutes, seconds
  uint32_t threads = 1;

  static CDlgFreqForm FromRecord(const tagDataPeriod& rule, uint32_t mode);
  bool ThreadsEnabled() const { return mode != 0; }
  int Validate() const { return 0; }
  // The thread count is stored, kept within 1 to 32, editable or not.
  void ToRecord(tagDataPeriod* rule) const;
};

// The constructors' records: end 235959; a window also runs every 60 s on one thread.
tagNetSpeed NewNetspeedRule();
tagDataPeriod NewDataPeriod(uint32_t interval = 60);
