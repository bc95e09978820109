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
  // A time of day holds at most this many seconds; larger stored values show as it.
  static constexpr uint32_t kMaxTimeDiff = 23 * 3600 + 59 * 60 + 59;

  std::string localFolder, startPath, osUser, osPassword;
  bool noNewerUpdate = false;  // "disable update newer file": the record's compare mode
  int policy = 0;
  int hours = 0, minutes = 0, seconds = 0;  // the time difference as a time of day

  void FromRecord(const tagAccountFLTrans& record);
  int RefusedControl() const;  // the local folder's edit when it is empty, else 0
  void ToRecord(tagAccountFLTrans* record) const;
  uint32_t TimeDiff() const { return static_cast<uint32_t>(hours * 3600 + minutes * 60 + seconds); }
};
