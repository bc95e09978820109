// The forms of the IP-access and network-card rule dialogs: a rule record
// shown as controls, read back on OK. Texts are UTF-8; Validate names the
// control that gets the focus on a refusal (0: none). Thread-safe values.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "concore/console_helpers.h"
#include "qvrecords/access_rules.h"

enum AccessFormControl : int {
  kIPAddressEdit = 1050,
  kNetcardEdit = 1111,
};

// The address text as the IP dialog reads it: the first 127 characters, split
// at the first '-'; each side four parts, anything behind the fourth part of a
// side ignored. Fills rule->low and rule->high, both cleared when refused.
bool ParseDialogIPAddress(std::string_view text, tagIPAccess* rule);
// Twelve hexadecimal digits (either case) into six bytes; false otherwise.
bool ParseNetcardText(std::string_view text, uint8_t (&card)[6]);
std::string NetcardText(const uint8_t (&card)[6]);  // "%02X" six times

struct CDlgIPAccessForm {
  int weekday = 0;  // list entry
  PickerTime start{0, 0, 0}, end{23, 59, 59};
  int allow = 0;  // radio index: 0 refuse, 1 allow
  uint32_t sessionLimit = 0;
  std::string address;

  static CDlgIPAccessForm FromRecord(const tagIPAccess& rule);
  // The session limit is editable only for an allowing rule.
  bool SessionLimitEnabled() const { return allow == 1; }
  int Validate() const;
  // Writes weekday, times, limit, allow byte and addresses (cleared when the
  // text is refused); the origin byte stays.
  void ToRecord(tagIPAccess* rule) const;
};

struct CDlgNetcardForm {
  int weekday = 0;
  PickerTime start{0, 0, 0}, end{23, 59, 59};
  std::string card;

  static CDlgNetcardForm FromRecord(const tagNetcardAccess& rule);
  int Validate() const;
  void ToRecord(tagNetcardAccess* rule) const;  // the card only when valid
};

// The constructors' records: all zero but the end 235959.
tagIPAccess NewIPAccessRule();
tagNetcardAccess NewNetcardRule();
