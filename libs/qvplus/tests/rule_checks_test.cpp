/*
 * Checks the rule evaluators against a fixed clock: single address rules with patterns, ranges,
 * weekdays and hours; ordered rule lists through both QVPAddressRefused and the online registry's
 * CHKAccess; the password kinds of QVPChkpasswd; file masks; and automatic deletion rules. The
 * fixture sets the clock to noon UTC on 20260708 before each test and clears it afterwards, so
 * every weekday, time-window and age case is read against that moment. Small builders turn dotted
 * text and arguments into zero-initialized rule structs.
 */
#include "qvplus/rule_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvtimer/clock.h"

namespace {

// Sets the clock globals to a UTC moment.
void SetNow(int date, int time) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The date is YYYYMMDD and the time HHMMSS. For 20260708 and 120000 this gives year 126 counted
  // from 1900, month 6 counted from zero, day 8, and 12:00:00, which timegm reads as UTC.
  std::tm tm{};
  tm.tm_year = date / 10000 - 1900;
  tm.tm_mon = date / 100 % 100 - 1;
  tm.tm_mday = date % 100;
  tm.tm_hour = time / 10000;
  tm.tm_min = time / 100 % 100;
  tm.tm_sec = time % 100;
  QVTSetClock(static_cast<int64_t>(timegm(&tm)));
  QVTKeepwatch();
}

tagIPAccess Rule(const char* low, const char* high, uint8_t allow, uint8_t weekday = 0, uint32_t start = 0,
                 uint32_t end = 235959) {
  tagIPAccess r{};
  r.allow = allow;
  r.weekday = weekday;
  r.start = start;
  r.end = end;
  // Splits dotted text into up to four parts, so "10.1.*.*" becomes "10", "1", "*", "*". memcpy
  // copies no terminator, so each part must fit in three characters and relies on r{} having
  // zeroed it. A null text leaves every part empty.
  auto fill = [](char (&parts)[4][4], const char* text) {
    for (int i = 0; i < 4 && text && *text; ++i) {
      const char* dot = std::strchr(text, '.');
      size_t n = dot ? size_t(dot - text) : std::strlen(text);
      std::memcpy(parts[i], text, n);
      text = dot ? dot + 1 : text + n;
    }
  };
  fill(r.low, low);
  fill(r.high, high);
  return r;
}

class RuleChecks : public ::testing::Test {
 protected:
  void SetUp() override { SetNow(20260708, 120000); }  // a Wednesday (3)
  // Setting the clock back to 0 keeps the fixed moment from carrying into later tests.
  void TearDown() override { QVTSetClock(0); }
};

TEST_F(RuleChecks, IPRules) {
  struct Case {
    tagIPAccess rule;
    unsigned char address[4];
    int expected;
  } cases[] = {
      {Rule("10.1.*.*", nullptr, 0), {10, 1, 2, 3}, 2},
      {Rule("10.1.*.*", nullptr, 0), {10, 2, 0, 1}, 0},
      {Rule("192.168.0.10", "192.168.0.20", 1), {192, 168, 0, 15}, 1},
      {Rule("192.168.0.10", "192.168.0.20", 1), {192, 168, 0, 10}, 1},
      {Rule("192.168.0.10", "192.168.0.20", 1), {192, 168, 0, 20}, 1},
      {Rule("192.168.0.10", "192.168.0.20", 1), {192, 168, 1, 5}, 0},  // part 3 is above
      {Rule("192.168.0.10", "192.168.0.20", 1), {192, 168, 0, 9}, 0},
      {Rule("192.168.1.1", nullptr, 1), {192, 168, 1, 1}, 1},
      {Rule("192.168.1.1", nullptr, 1), {192, 168, 1, 2}, 0},
      {Rule("192.168.1.1?", nullptr, 1), {192, 168, 1, 15}, 1},
      {Rule("192.168.1.1?", nullptr, 1), {192, 168, 1, 150}, 0},
      {Rule("10.0.0.5", "10.0.*.*", 1), {10, 0, 9, 9}, 1},   // a pattern high: a match is equal
      {Rule("10.0.0.5", "10.0.*.*", 1), {10, 1, 0, 0}, 0},   // no match is above
      {Rule("10.0.0.*", "10.0.0.9", 1), {10, 0, 0, 7}, 1},
      {Rule("10.0.0.*", "10.0.0.9", 1), {10, 0, 1, 7}, 0},   // a pattern low: no match is below
      {Rule("*.*.*.*", nullptr, 1, 3), {1, 2, 3, 4}, 1},     // Wednesday only, today
      {Rule("*.*.*.*", nullptr, 1, 4), {1, 2, 3, 4}, 0},     // Thursday only
      {Rule("*.*.*.*", nullptr, 1, 0, 130000, 140000), {1, 2, 3, 4}, 0},
      {Rule("*.*.*.*", nullptr, 0, 0, 110000, 120000), {1, 2, 3, 4}, 2},  // the end is included
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVPIPCheckAccess(c.address, &c.rule), c.expected)
        << c.rule.low[0] << "." << c.rule.low[1] << "." << c.rule.low[2] << "." << c.rule.low[3] << " weekday "
        << int(c.rule.weekday) << " for " << int(c.address[0]) << "." << int(c.address[1]) << "."
        << int(c.address[2]) << "." << int(c.address[3]);
  // Starting from Monday 20260706, days 1 to 7 walk Monday to Sunday. Weekday numbers thus run
  // from 1 for Monday to 7 for Sunday, and only day 3 matches the rule for weekday 3.
  for (int day = 1; day <= 7; ++day) {
    tagIPAccess rule = Rule("*.*.*.*", nullptr, 1, 3);
    SetNow(20260705 + day, 120000);  // 20260706 is a Monday
    unsigned char any[4] = {1, 2, 3, 4};
    EXPECT_EQ(QVPIPCheckAccess(any, &rule), day == 3 ? 1 : 0) << day;
  }
}

// An ordered list: the first rule that applies decides, allowing or refusing;
// rules that do not apply (another address, outside their hours) are passed
// over, and an empty rule ends the list. The same lists through the online
// registry's admission, which the services use beside the plain check.
TEST_F(RuleChecks, OrderedAddressRuleLists) {
  using List = std::vector<tagIPAccess>;
  // These match every address all day and close each list as the catch-all.
  const tagIPAccess refuseAll = Rule("*.*.*.*", nullptr, 0);
  const tagIPAccess allowAll = Rule("*.*.*.*", nullptr, 1);
  // 63 rules for addresses never used here, then the one that decides.
  auto sixtyFour = [](const tagIPAccess& last) {
    List rules;
    // Filler rule i covers 192.168.i.* with allow alternating by i, so none applies to the
    // 10.1.2.x addresses used here and only the 64th rule can decide.
    for (int i = 0; i < 63; ++i) rules.push_back(Rule(("192.168." + std::to_string(i) + ".*").c_str(), nullptr, i % 2));
    rules.push_back(last);
    return rules;
  };
  // A list in which no rule applies, or whose first applying rule allows, is not refused; only a
  // refusing rule that applies ahead of any empty rule refuses.
  struct Case {
    const char* what;
    List rules;
    unsigned char address[4];
    bool refused;
  } cases[] = {
      {"allow one then refuse all: the one", {Rule("10.1.2.3", nullptr, 1), refuseAll}, {10, 1, 2, 3}, false},
      {"allow one then refuse all: another", {Rule("10.1.2.3", nullptr, 1), refuseAll}, {10, 1, 2, 4}, true},
      {"refuse one then allow all: the one", {Rule("10.1.2.3", nullptr, 0), allowAll}, {10, 1, 2, 3}, true},
      {"refuse one then allow all: another", {Rule("10.1.2.3", nullptr, 0), allowAll}, {10, 1, 2, 4}, false},
      {"allow a range then refuse all: its high end", {Rule("10.1.2.1", "10.1.2.3", 1), refuseAll}, {10, 1, 2, 3},
       false},
      {"allow a range then refuse all: past it", {Rule("10.1.2.1", "10.1.2.3", 1), refuseAll}, {10, 1, 2, 4}, true},
      {"the second rule decides when the first does not apply",
       {Rule("10.9.*.*", nullptr, 0), Rule("10.1.2.3", nullptr, 1), refuseAll}, {10, 1, 2, 3}, false},
      {"an allowing rule outside its hours is passed over",
       {Rule("10.1.2.3", nullptr, 1, 0, 130000, 140000), refuseAll}, {10, 1, 2, 3}, true},
      {"a refusing rule outside its hours is passed over",
       {Rule("10.1.2.3", nullptr, 0, 0, 130000, 140000), Rule("10.1.2.3", nullptr, 1), refuseAll}, {10, 1, 2, 3},
       false},
      {"an allowing rule at the last second of its hours decides",
       {Rule("10.1.2.3", nullptr, 1, 0, 110000, 120000), refuseAll}, {10, 1, 2, 3}, false},
      {"an allowing rule of another weekday is passed over", {Rule("10.1.2.3", nullptr, 1, 4), refuseAll},
       {10, 1, 2, 3}, true},
      {"the 64th rule refuses", sixtyFour(Rule("10.1.2.3", nullptr, 0)), {10, 1, 2, 3}, true},
      {"the 64th rule allows before nothing", sixtyFour(Rule("10.1.2.3", nullptr, 1)), {10, 1, 2, 3}, false},
      {"none of 64 applies", sixtyFour(Rule("10.1.2.4", nullptr, 0)), {10, 1, 2, 3}, false},
      {"an empty rule ends the list", {Rule("10.1.2.4", nullptr, 1), tagIPAccess{}, refuseAll}, {10, 1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // count covers every rule in the vector, including a zeroed one, which still stops the scan
    // where it stands.
    const auto count = static_cast<unsigned long>(c.rules.size());
    EXPECT_EQ(QVPAddressRefused(c.address, c.rules.data(), count), c.refused);
    // With a zero second argument and a zero limit passed to CHKAccess only the rules decide, and
    // refusal must come back as QV_ERR_IPADDRESS and admission as QV_SUCCESS.
    IQVOnline online(0, 0);
    EXPECT_EQ(online.CHKAccess("u", c.address, c.rules.data(), count, 0),
              c.refused ? unsigned(QV_ERR_IPADDRESS) : unsigned(QV_SUCCESS));
  }
}

TEST_F(RuleChecks, PasswordKinds) {
  char md5[33];
  // The MD5 digest of "abc", written into 33 bytes: 32 hex characters plus the terminator.
  QVPMakeMd5(md5, sizeof(md5), "abc", 3);
  std::string lower(md5);
  // A lowered copy of the same digest must be refused, so the digest comparison is case-sensitive
  // and QVPMakeMd5 writes at least one letter that tolower changes.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Every refusal expects 203. Kind 0 compares the given text exactly, case included, and kind 1
  // compares its digest with the stored one. Kind 2 accepts anything; kind 3, with nothing stored,
  // takes the address-like text but not "guest"; kinds 4 and 99 refuse. A null given password acts
  // as empty text.
  struct Case {
    unsigned long kind;
    const char* given;
    const char* stored;
    unsigned long expected;
  } cases[] = {
      {0, "Secret", "Secret", 0},  {0, "secret", "Secret", 203}, {0, "", "", 0},
      {1, "abc", md5, 0},          {1, "abc", lower.c_str(), 203}, {1, "abd", md5, 203},
      {2, "anything", "x", 0},     {2, "", "x", 0},
      {3, "me@example.org", "", 0}, {3, "guest", "", 203},
      {4, "x", "x", 203},          {99, "", "", 203},
      {0, nullptr, "", 0},          {0, nullptr, "x", 203},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVPChkpasswd(c.kind, c.given, c.stored), c.expected) << c.kind << " " << (c.given ? c.given : "(null)");
}

// Builds a zeroed file mask from its flags, size and date bounds, day count and name pattern.
tagFileMask Mask(uint32_t flags, const char* pattern, uint32_t size1 = 0, uint32_t size2 = 0, uint32_t date1 = 0,
                 uint32_t date2 = 0, uint32_t days = 0) {
  tagFileMask m{};
  m.flags = flags;
  m.size1 = size1;
  m.size2 = size2;
  m.date1 = date1;
  m.date2 = date2;
  m.days = days;
  qvm::SetField(m.pattern, pattern);
  return m;
}

TEST_F(RuleChecks, FileMasks) {
  const tagFileMask includeTxt[] = {Mask(1, "*.txt")};
  const tagFileMask excludeTmpLarge[] = {Mask(0x02 | 0x04, "*.tmp", 1000)};
  // With "*" after the exclusion, small files fall through and are taken while a 5000-byte a.tmp
  // is left out. With attributes 0 the size bound is not looked at, so even a small a.tmp is left
  // out.
  const tagFileMask excludeLargeThenAll[] = {Mask(0x02 | 0x04, "*.tmp", 1000), Mask(1, "*")};
  const tagFileMask readOnlyTxt[] = {Mask(1 | 0x20, "*.txt")};  // not for files written into the store
  // Counting back seven days from 20260708 reaches 20260701, which is taken, while 20260630 is
  // not. The size range takes 20 at its top and not 9 below it; the date window takes 20260115 but
  // not 20260201.
  const tagFileMask recent[] = {Mask(1 | 0x200, "*", 0, 0, 0, 0, 7)};
  const tagFileMask window[] = {Mask(1 | 0x100, "*", 0, 0, 20260101, 20260131)};
  const tagFileMask sizes[] = {Mask(1 | 0x10, "*", 10, 20)};
  const tagFileMask emptyFirst[] = {Mask(0, ""), Mask(1, "*")};
  // Each case expects 1 when the file is taken and 0 when it is not. An empty list takes the file,
  // and so does a list whose first mask is empty. A list holding only an excluding mask takes
  // nothing, not even files its pattern does not match. The 0x20 mask is skipped for type 2 and
  // used for type 1.
  struct Case {
    const char* what;
    const tagFileMask* masks;
    unsigned long count;
    int attributes, type;
    const char* name;
    unsigned long date, size;
    int expected;
  } cases[] = {
      {"empty list", nullptr, 0, 0, 0, "a.doc", 0, 0, 1},
      {"include *.txt", includeTxt, 1, 0, 0, "a.doc", 0, 0, 0},
      {"include *.txt", includeTxt, 1, 0, 0, "a.txt", 0, 0, 1},
      {"exclusion only, small txt", excludeTmpLarge, 1, 1, 0, "a.txt", 0, 500, 0},
      {"exclusion only, large tmp", excludeTmpLarge, 1, 1, 0, "a.tmp", 0, 2000, 0},
      {"exclusion only, large txt", excludeTmpLarge, 1, 1, 0, "a.txt", 0, 2000, 0},
      {"exclusion skipped for small a.txt", excludeLargeThenAll, 2, 1, 0, "a.txt", 0, 5, 1},
      {"exclusion skipped for small a.tmp", excludeLargeThenAll, 2, 1, 0, "a.tmp", 0, 5, 1},
      {"exclusion holds for large a.tmp", excludeLargeThenAll, 2, 1, 0, "a.tmp", 0, 5000, 0},
      {"exclusion without attributes", excludeLargeThenAll, 2, 0, 0, "a.tmp", 0, 5, 0},
      {"skipped for writes", readOnlyTxt, 1, 0, 2, "a.txt", 0, 0, 0},
      {"taken for reads", readOnlyTxt, 1, 0, 1, "a.txt", 0, 0, 1},
      {"last 7 days: today", recent, 1, 1, 0, "a", 20260708, 0, 1},
      {"last 7 days: edge", recent, 1, 1, 0, "a", 20260701, 0, 1},
      {"last 7 days: older", recent, 1, 1, 0, "a", 20260630, 0, 0},
      {"date window", window, 1, 1, 0, "a", 20260115, 0, 1},
      {"date window, after", window, 1, 1, 0, "a", 20260201, 0, 0},
      {"size range", sizes, 1, 1, 0, "a", 0, 20, 1},
      {"size range, below", sizes, 1, 1, 0, "a", 0, 9, 0},
      {"empty first mask ends the list", emptyFirst, 2, 0, 0, "a", 0, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVPCheckFileMask(c.attributes, c.type, c.name, c.date, c.size, c.masks, c.count), c.expected) << c.what;
}

// Builds a zeroed deletion rule that applies all day, with a pattern, an optional weekday and a
// lower size bound.
tagAutoDelInfo DelRule(uint32_t flags, const char* pattern, uint8_t weekday = 0, uint32_t size1 = 0) {
  tagAutoDelInfo r{};
  r.flags = flags;
  r.weekday = weekday;
  r.start = 0;
  r.end = 235959;
  r.size1 = size1;
  qvm::SetField(r.pattern, pattern);
  return r;
}

TEST_F(RuleChecks, DeletionRules) {
  // Every rule carries QV_DEL_LOCAL and QV_DEL_BEFORE. The two flag arguments set to 1 select
  // them, and a 0 in either makes a matching deleting rule return 0.
  const uint32_t localBefore = QV_DEL_LOCAL | QV_DEL_BEFORE;
  const tagAutoDelInfo keepAll[] = {DelRule(localBefore | 0x02, "*")};
  const tagAutoDelInfo deleteLog[] = {DelRule(localBefore | 1, "*.log")};
  const tagAutoDelInfo keepThenDelete[] = {DelRule(localBefore | 0x02, "keep.*"), DelRule(localBefore | 1, "*")};
  const tagAutoDelInfo largeOnly[] = {DelRule(localBefore | 0x04, "*", 0, 100)};
  const tagAutoDelInfo thursday[] = {DelRule(localBefore | 1, "*", 4)};
  const tagAutoDelInfo endsEarly[] = {DelRule(0, ""), DelRule(localBefore | 1, "*")};
  // QVPCheckDelete returns 1 to delete and 0 to keep, here always for date 20260708. The first
  // matching rule decides: keep.me stops at the keeping rule, while other falls through to the
  // deleting one. The 100-byte bound keeps a 50-byte file unless attributes are 0. The Thursday
  // rule does not apply on this Wednesday, and an empty first rule ends the list with nothing
  // deleted.
  struct Case {
    const char* what;
    const tagAutoDelInfo* rules;
    unsigned long count;
    int attributes, flagA, flagB;
    const char* name;
    unsigned long size;
    int expected;
  } cases[] = {
      {"keep rule", keepAll, 1, 1, 1, 1, "a.log", 0, 0},
      {"delete *.log", deleteLog, 1, 1, 1, 1, "a.log", 0, 1},
      {"no match", deleteLog, 1, 1, 1, 1, "a.txt", 0, 0},
      {"remote side not selected", deleteLog, 1, 1, 0, 1, "a.log", 0, 0},
      {"after pass not selected", deleteLog, 1, 1, 1, 0, "a.log", 0, 0},
      {"first match keeps", keepThenDelete, 2, 1, 1, 1, "keep.me", 0, 0},
      {"second deletes", keepThenDelete, 2, 1, 1, 1, "other", 0, 1},
      {"too small", largeOnly, 1, 1, 1, 1, "a", 50, 0},
      {"large", largeOnly, 1, 1, 1, 1, "a", 150, 1},
      {"folder: no attributes", largeOnly, 1, 0, 1, 1, "a", 50, 1},
      {"other weekday", thursday, 1, 1, 1, 1, "a", 0, 0},
      {"empty rule ends the list", endsEarly, 2, 1, 1, 1, "a", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVPCheckDelete(c.attributes, c.flagA, c.flagB, c.name, 20260708, c.size, c.rules, c.count), c.expected)
        << c.what;
}

}  // namespace
