// The file-client account's policy page (CPGFLCPolicy), on the account record
// in place: the local folder, the start path on the peer, the share's system
// user, the speed policy, the time difference and the compare mode. Plain
// values; texts GBK.
#pragma once
#include <cstdint>
#include <string>

#include "qvflclt/fl_account.h"

struct CPGFLCPolicyForm {
  static constexpr int kLocalFolderControl = 1083;
  static constexpr int kPolicyCount = 3;
  static const char* const kPolicies[kPolicyCount];  // "High speed", "Middle speed", "Low speed"

  std::string localFolder, startPath, osUser, osPassword;
  bool noNewerUpdate = false;  // "disable update newer file": the record's compare mode
  int policy = 0;
  // The time difference as a time of day; a day or more shows its hours cut to 23.
  int hours = 0, minutes = 0, seconds = 0;

  void FromRecord(const tagAccountFLTrans& record);
  int RefusedControl() const;  // the local folder's edit when it is empty, else 0
  void ToRecord(tagAccountFLTrans* record) const;
  uint32_t TimeDiff() const;
};
