// The file-client account's first page (CFLCAccount), on the account record
// in place: name, endpoint, transfer mode, the peer's logon, FTP mode and the
// disabled flag. Plain values; texts GBK.
#pragma once
#include <cstdint>
#include <string>

#include "qvflclt/fl_account.h"

struct CFLCAccountForm {
  static constexpr int kNameControl = 1074;
  static constexpr int kEndpointCount = 3;
  static constexpr int kModeCount = 4;
  static constexpr int kFtpModeCount = 2;
  // The lists' built-in entries; the language's "srvtype%d" and "udtype%d" replace the first two.
  static const char* const kEndpoints[kEndpointCount];
  static const char* const kModes[kModeCount];
  static const char* const kFtpModes[kFtpModeCount];

  bool disabled = false;
  int endpoint = 0;  // list index: 0 peer, 1 path, 2 FTP
  int mode = 0;      // list index: mirror/different download, mirror/different upload
  int ftpMode = 0;   // 0 passive, 1 port
  std::string name, user, password;
  uint32_t modified = 0;

  void FromRecord(const tagAccountFLTrans& record);
  // The control that refuses the save (the name's edit when the name is
  // empty), 0 when the page may be stored.
  int RefusedControl() const;
  // Writes the page's fields; every other byte of the record stays.
  void ToRecord(tagAccountFLTrans* record) const;
  // "create date": "YYYY-MM-DD hh:mm:ss", or "-------- --:--:--" for none.
  std::string ModifiedText() const;
};
