/*
 * Tests the IP address and network card access forms. Each typed text goes through Validate and
 * then ToRecord into a rule prefilled with filler bytes, and accepted texts are read back through
 * FromRecord to check what a reopened rule shows. The cases fix which texts are accepted, how much
 * of a text is read and what a refusal leaves in the record.
 */
#include "conforms/access_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvinfoctrl/ip_rule_text.h"

namespace {

// Each part is read up to its NUL or its fourth byte, with ';' after it, so an empty address reads
// ";;;;".
std::string Parts(const char (&parts)[4][4]) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += std::string(parts[i], ::strnlen(parts[i], 4)) + ";";
  return s;
}

TEST(IPAccessForm, AddressTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* low;
    const char* high;
    const char* shownAgain;  // the text a reopened rule shows
  } cases[] = {
      {"192.168.1.*", true, "192;168;1;*;", ";;;;", "192.168.1.*"},
      {"10.0.0.1-10.0.0.9", true, "10;0;0;1;", "10;0;0;9;", "10.0.0.1-10.0.0.9"},
      {"256.1.1.1", true, "256;1;1;1;", ";;;;", "256.1.1.1"},
      {"257.1.1.1", false, "", "", ""},
      {"300.1.1.1", false, "", "", ""},
      {"1.2.3", false, "", "", ""},
      {"1234.1.1.1", false, "", "", ""},
      {"1..2.3", false, "", "", ""},
      {"", false, "", "", ""},
      {"1.2.3.4-", false, "", "", ""},
      {"1.2.3.4.5", true, "1;2;3;4;", ";;;;", "1.2.3.4"},
      {"1.2.3.4.5-6.7.8.9.x", true, "1;2;3;4;", "6;7;8;9;", "1.2.3.4-6.7.8.9"},
      {"1?*.2.3.4", true, "1?*;2;3;4;", ";;;;", "1?*.2.3.4"},
      {"1a.2.3.4", false, "", "", ""},
      {"1 .2.3.4", false, "", "", ""},
      {"1.2.3.4x", false, "", "", ""},
      {"25?.1.1.1", true, "25?;1;1;1;", ";;;;", "25?.1.1.1"},
      {"3??.1.1.1", false, "", "", ""},
  };
  for (const Case& c : cases) {
    CDlgIPAccessForm form;
    form.address = c.text;
    EXPECT_EQ(form.Validate(), c.ok ? 0 : kIPAddressEdit) << c.text;
    tagIPAccess rule = NewIPAccessRule();
    // The 'x' filler shows that a refusal clears both addresses instead of leaving them as they
    // were.
    std::memset(rule.low, 'x', sizeof rule.low);  // a refusal clears both addresses
    std::memset(rule.high, 'x', sizeof rule.high);
    form.ToRecord(&rule);
    if (!c.ok) {
      EXPECT_EQ(Parts(rule.low) + Parts(rule.high), ";;;;;;;;") << c.text;
      continue;
    }
    EXPECT_EQ(Parts(rule.low), c.low) << c.text;
    EXPECT_EQ(Parts(rule.high), c.high) << c.text;
    EXPECT_EQ(CDlgIPAccessForm::FromRecord(rule).address, c.shownAgain) << c.text;
  }
}

TEST(IPAccessForm, FirstHundredTwentySevenCharacters) {
  // The dash at character 128 lies behind the cut: the high side is not read.
  std::string text = "1.2.3.4." + std::string(119, '9') + "-bad";
  CDlgIPAccessForm form;
  form.address = text;
  EXPECT_EQ(form.Validate(), 0);
  // The dash becomes the 127th, last read character, with nothing after it.
  text[126] = '-';  // inside the cut: an empty high side is refused
  form.address = text;
  EXPECT_EQ(form.Validate(), kIPAddressEdit);
}

// The reopened form shows weekday 9 as entry 0. A later ToRecord keeps origin, the unordered start
// and end, and the session limit even after allow is cleared.
TEST(IPAccessForm, RecordToFormAndBack) {
  tagIPAccess rule = NewIPAccessRule();
  EXPECT_EQ(+rule.end, 235959u);
  rule.origin = 7;
  rule.weekday = 9;
  rule.start = 80000;
  rule.end = 70000;  // kept unordered
  rule.allow = 1;
  rule.sessionLimit = 12;
  ASSERT_TRUE(qvinfo::ParseIPRuleAddress("127.0.0.*", &rule));
  CDlgIPAccessForm form = CDlgIPAccessForm::FromRecord(rule);
  EXPECT_EQ(form.weekday, 0);
  EXPECT_EQ(form.allow, 1);
  EXPECT_TRUE(form.SessionLimitEnabled());
  form.allow = 0;
  EXPECT_FALSE(form.SessionLimitEnabled());
  form.weekday = 3;
  form.ToRecord(&rule);
  EXPECT_EQ(+rule.origin, 7);
  EXPECT_EQ(+rule.allow, 0);
  EXPECT_EQ(+rule.sessionLimit, 12u);  // whatever the edit last held
  EXPECT_EQ(+rule.weekday, 3);
  EXPECT_EQ(+rule.start, 80000u);
  EXPECT_EQ(+rule.end, 70000u);
  // A high address alone shows no text.
  tagIPAccess highOnly{};
  // Only the high address is set, and the reopened form shows no text.
  std::memcpy(highOnly.high[0], "1", 1);
  EXPECT_EQ(CDlgIPAccessForm::FromRecord(highOnly).address, "");
}

TEST(NetcardForm, CardTexts) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t bytes[6];
  } cases[] = {
      {"001A2B3C4D5E", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"001a2b3c4d5e", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"001A2B3C4D5", false, {}},
      {"001A2B3C4D5E0", false, {}},
      {"0G1A2B3C4D5E", false, {}},  // a pair read only as far as it went would give 00
      {"001A2B3C4D5 ", false, {}},
  };
  for (const Case& c : cases) {
    CDlgNetcardForm form;
    form.card = c.text;
    EXPECT_EQ(form.Validate(), c.ok ? 0 : kNetcardEdit) << c.text;
    tagNetcardAccess rule = NewNetcardRule();
    // Unlike an IP refusal, a refused card leaves the 0xEE filler in place. An accepted card must
    // be exactly twelve hex digits in either case, and it reopens in upper case.
    std::memset(rule.card, 0xEE, 6);
    form.ToRecord(&rule);
    if (c.ok) {
      EXPECT_EQ(std::memcmp(rule.card, c.bytes, 6), 0) << c.text;
      EXPECT_EQ(CDlgNetcardForm::FromRecord(rule).card, "001A2B3C4D5E");
    } else {
      EXPECT_EQ(+rule.card[0], 0xEE) << c.text;
    }
  }
}

}  // namespace
