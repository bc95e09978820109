// The file-client account's policy page (CPGFLCPolicy), on the account record
// in place: the local folder, the start path on the peer, the share's system
// user, the speed policy, the time difference and the compare mode. Plain
// values; texts GBK.
#pragma once
#include <cstdint>
#include <string>

#include "concore/console_helpers.h"
#include "qvflclt/fl_account.h"

struct CPGFLCPolicyForm {
  static constexpr int kLocalFolderControl = 1083;
  static constexpr int kPolicyCount = 3;
  static const char* const kPolicies[kPolicyCount];  // "High speed", "Middle speed", "Low speed"

  std::string localFolder, startPath, osUser, osPassword;
  bool noNewerUpdate = false;  // "disable update newer file": the record's compare mode
  int policy = 0;
  uint32_t timeDiff = 0;  // seconds, as stored

  void FromRecord(const tagAccountFLTrans& record);
  int RefusedControl() const;  // the local folder's edit when it is empty, else 0
  void ToRecord(tagAccountFLTrans* record) const;
  // The time difference as the picker shows it, a time of day: a day or more
  // shows its hours cut to 23.
  PickerTime ShownTime() const;
  // The picker's time at the save: another time than the shown one replaces
  // the difference; the shown one keeps the stored value, so an untouched day
  // or more is not cut to 23 hours.
  void TakePickedTime(const PickerTime& picked);
};
