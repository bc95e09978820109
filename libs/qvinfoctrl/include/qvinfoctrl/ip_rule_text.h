// The address text of an IP-address rule: four parts joined by '.', then
// optionally '-' and four more parts for the high address. A part is one to
// three characters, each a digit, '*' or '?'.
#pragma once
#include <string>
#include <string_view>

#include "qvrecords/access_rules.h"

namespace qvinfo {

// One address part into its 4-byte slot (NUL-padded); false (slot unchanged)
// for an empty part, more than three characters, a character other than a
// digit, '*' or '?', a leading number above 256, or three characters
// beginning with 3 to 9.
bool ParseIPRulePart(std::string_view part, char (&slot)[4]);

// Fills rule->low and rule->high; false (rule unchanged) when the text is
// refused: a malformed part, a number above 256, or a three-character part
// beginning with 3 to 9.
bool ParseIPRuleAddress(std::string_view text, tagIPAccess* rule);

// The text that ParseIPRuleAddress reads back into the same parts.
std::string FormatIPRuleAddress(const tagIPAccess& rule);

}  // namespace qvinfo
