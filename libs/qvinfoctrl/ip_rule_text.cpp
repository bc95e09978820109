/*
 * Parses and formats the address text of an IP access rule: either one dotted address or two
 * joined by '-'. Each address has four parts, and each part holds up to three characters drawn
 * from digits, '*' and '?'. Parts are stored as text in 4-byte slots, which lets wildcards
 * survive, and FormatIPRuleAddress rebuilds the text from those slots.
 */
#include "qvinfoctrl/ip_rule_text.h"

#include <cstring>

namespace qvinfo {

bool ParseIPRulePart(std::string_view part, char (&out)[4]) {
  if (part.empty() || part.size() > 3) return false;
  int number = 0;
  bool leadingDigits = true;
  for (char c : part) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '*' && c != '?') return false;
    // Only digits before the first wildcard count toward the number, so "1*" gives 1, "25?" gives
    // 25 and "*9" gives 0.
    if (digit && leadingDigits) number = number * 10 + (c - '0');
    if (!digit) leadingDigits = false;
  }
  if (number > 256) return false;
  if (part.size() == 3 && part[0] >= '3' && part[0] <= '9') return false;
  // Zeroing first means even a three-character part keeps a zero in byte 3.
  std::memset(out, 0, sizeof(out));
  std::memcpy(out, part.data(), part.size());
  return true;
}

namespace {

bool ParseAddress(std::string_view text, char (&parts)[4][4]) {
  for (int i = 0; i < 4; ++i) {
    // The first three parts end at a dot and the fourth takes the rest. In "1.2.3.4.5" the fourth
    // part is "4.5", which fails on its dot.
    size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return false;
    if (!ParseIPRulePart(text.substr(0, dot), parts[i])) return false;
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return true;
}

std::string JoinParts(const char (&parts)[4][4]) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    if (i) s += '.';
    s.append(parts[i], ::strnlen(parts[i], 4));
  }
  return s;
}

}  // namespace

bool ParseIPRuleAddress(std::string_view text, tagIPAccess* rule) {
  char low[4][4] = {}, high[4][4] = {};
  size_t dash = text.find('-');
  // With no dash, substr(0, npos) takes the whole text and high stays all zero.
  if (!ParseAddress(text.substr(0, dash), low)) return false;
  if (dash != std::string_view::npos && !ParseAddress(text.substr(dash + 1), high)) return false;
  // The rule is written only after both addresses parse, so a failed parse leaves it unchanged.
  std::memcpy(rule->low, low, sizeof(low));
  std::memcpy(rule->high, high, sizeof(high));
  return true;
}

std::string FormatIPRuleAddress(const tagIPAccess& rule) {
  std::string text = JoinParts(rule.low);
  // The high address is written only when its first part is non-empty, which holds only for text
  // that had a dash.
  if (rule.high[0][0]) text += "-" + JoinParts(rule.high);
  return text;
}

}  // namespace qvinfo
