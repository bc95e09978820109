/*
 * Checks that ParseIPRuleAddress accepts dotted text with wildcards, per-field question marks and
 * address ranges, and rejects malformed text. It also checks that FormatIPRuleAddress gives an
 * accepted text back unchanged.
 */
#include "qvinfoctrl/ip_rule_text.h"

#include <gtest/gtest.h>

namespace {

TEST(IPRuleText, ParsesAndFormatsAddressTexts) {
  struct Case {
    const char* text;
    bool accepted;
    const char* formatted;
  } cases[] = {
      {"192.168.1.*", true, "192.168.1.*"},
      {"10.0.0.1-10.0.0.9", true, "10.0.0.1-10.0.0.9"},
      {"1?.2*.*.0", true, "1?.2*.*.0"},
      {"256.0.0.1", true, "256.0.0.1"},
      {"300.1.1.1", false, nullptr},
      {"257.1.1.1", false, nullptr},
      {"3*1.1.1.1", false, nullptr},  // three characters beginning with 3 to 9
      {"1.1.1", false, nullptr},
      {"1.1.1.1.1", false, nullptr},
      {"1..1.1", false, nullptr},
      {"1.1.1.1-", false, nullptr},
      {"1.1.1.1-2.2.2", false, nullptr},
      {"a.1.1.1", false, nullptr},
      {"1234.1.1.1", false, nullptr},
      {" 1.1.1.1", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    tagIPAccess rule{};
    // A marker value: whether the text is accepted or rejected, parsing must leave allow at 7, so
    // it writes only the address part of the rule.
    rule.allow = 7;
    EXPECT_EQ(qvinfo::ParseIPRuleAddress(c.text, &rule), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(qvinfo::FormatIPRuleAddress(rule), c.formatted);
    }
    EXPECT_EQ(rule.allow, 7);
  }
}

}  // namespace
