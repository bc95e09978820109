/*
 * Tests the account page form against each record type it edits: a load and a store touch only the
 * page's own fields, each mode hides its own controls and offers its own number of password kinds,
 * the group list text is split and cut, kind 1 turns a password into a digest, and expiry dates
 * are shown and written back. Records start either zeroed or filled with a byte pattern, so a
 * stray write or a lost field shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ftpforms/account_form.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

namespace {

// The date the loads take as today; a missing expiry becomes one year later, 20271215, as the
// Expiry cases show.
constexpr uint32_t kToday = 20261215;

// A record filled with a pattern, so that any byte the page should not touch shows.
template <class R>
std::unique_ptr<R> Patterned() {
  // Byte i gets 0x41 + i % 23, so bytes 0, 22 and 23 hold 0x41, 0x57 and 0x41.
  auto r = std::make_unique<R>();
  auto* bytes = reinterpret_cast<unsigned char*>(r.get());
  for (size_t i = 0; i < sizeof(R); ++i) bytes[i] = static_cast<unsigned char>(0x41 + i % 23);
  return r;
}

// Bytes that differ between two records, as offsets.
template <class R>
std::vector<size_t> Changed(const R& a, const R& b) {
  std::vector<size_t> out;
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof(R); ++i)
    if (x[i] != y[i]) out.push_back(i);
  return out;
}

// Every changed byte lies in one of the page's fields of the record.
struct Span {
  size_t offset, size;
};
// True when every changed offset falls in some span [offset, offset + size); an empty change list
// is also true, so the EXPECTs beside each call check that the edited fields did change.
bool Inside(const std::vector<size_t>& changed, const std::vector<Span>& fields) {
  for (size_t c : changed) {
    bool in = false;
    for (const Span& s : fields) in = in || (c >= s.offset && c < s.offset + s.size);
    if (!in) return false;
  }
  return true;
}

// The same edits in every mode, so each record's checks below can look for these values.
void Edit(CPGAccountForm& f) {
  f.name = "renamed";
  f.userName = "Display";
  f.memo = "memo";
  f.password = "secret";
  f.disabled = true;
  f.expiry = {2030, 6, 7};
  f.maxOnline = 4;
}

// Each block loads one record type, edits through the form, stores, then checks the edited fields
// and that every changed byte lies within the listed spans of fields the page owns.
TEST(AccountForm, EachRecordLoadsAndStoresOnlyItsFields) {
  {
    auto r = Patterned<tagSysAccount>();
    // Known expiry and password kind are set before loading, so the loaded kind and the stored
    // date can be checked.
    r->expiry = 20300101;
    r->passwordMode = 1;
    std::strcpy(r->name, "ops");
    const tagSysAccount before = *r;
    CPGAccountForm f;
    f.LoadSysAccount(*r, kToday);
    EXPECT_EQ(f.mode, kAccountSystem);
    EXPECT_EQ(f.passwordKind, 1);
    EXPECT_EQ(f.name, "ops");
    Edit(f);
    ASSERT_EQ(f.StoreSysAccount(r.get()), kAccountOk);
    EXPECT_STREQ(r->name, "renamed");
    EXPECT_STREQ(r->user, "Display");
    EXPECT_EQ(+r->expiry, 20300607u);
    EXPECT_EQ(+r->disabled, 1);
    EXPECT_TRUE(Inside(Changed(before, *r), {{16, 64}, {144, 64}, {80, 64}, {337, 1}, {12, 4}, {336, 1}, {208, 128}}));
  }
  {
    auto r = Patterned<tagAccountFTPUser>();
    r->expiry = 20300101;
    r->passwordKind = 3;
    // Slot 2 is left empty: the load stops there, so "hidden" in slot 3 is not shown, and the
    // store clears slot 3 because the new list has only two names.
    std::memset(r->ingroup, 0, sizeof r->ingroup);
    std::strcpy(r->ingroup[0], "a");
    std::strcpy(r->ingroup[1], "b");
    std::strcpy(r->ingroup[3], "hidden");
    const auto before = std::make_unique<tagAccountFTPUser>(*r);
    CPGAccountForm f;
    f.LoadFtpUser(*r, kToday);
    EXPECT_EQ(f.mode, kAccountFtpUser);
    EXPECT_EQ(f.passwordKind, 0);  // kind 3 is clear text to the FTP server
    EXPECT_EQ(f.groups, "a,b");
    Edit(f);
    f.groups = "x,y";
    ASSERT_EQ(f.StoreFtpUser(r.get()), kAccountOk);
    EXPECT_EQ(+r->maxonline, 4u);
    EXPECT_STREQ(r->ingroup[1], "y");
    EXPECT_EQ(+r->ingroup[3][0], 0);
    EXPECT_TRUE(Inside(Changed(*before, *r), {{12, 64}, {76, 64}, {140, 64}, {409, 1}, {404, 4}, {408, 1}, {52394, 4},
                                             {204, 200}, {51370, 1024}}));
  }
  {
    auto r = Patterned<tagAccountFTPGroup>();
    const auto before = std::make_unique<tagAccountFTPGroup>(*r);
    CPGAccountForm f;
    // A group offers no password kinds.
    f.LoadFtpGroup(*r);
    EXPECT_EQ(f.mode, kAccountFtpGroup);
    EXPECT_EQ(f.PasswordKindCount(), 0);
    Edit(f);
    ASSERT_EQ(f.StoreFtpGroup(r.get()), kAccountOk);
    EXPECT_STREQ(r->groupname, "Display");
    EXPECT_EQ(+r->maxonline, 4u);
    EXPECT_TRUE(Inside(Changed(*before, *r), {{9, 64}, {73, 64}, {8, 1}, {50577, 4}, {137, 200}}));
  }
  {
    auto r = Patterned<tagAccountFLService>();
    r->expiry = 20300101;
    r->passwordKind = 3;
    const auto before = std::make_unique<tagAccountFLService>(*r);
    CPGAccountForm f;
    f.LoadFlsUser(*r, kToday);
    EXPECT_EQ(f.mode, kAccountService);
    // The file-service load keeps kind 3 as it is, unlike the FTP user's load, which shows kind 3
    // as 0.
    EXPECT_EQ(f.passwordKind, 3);
    Edit(f);
    ASSERT_EQ(f.StoreFlsUser(r.get()), kAccountOk);
    EXPECT_EQ(+r->passwordKind, 3);
    EXPECT_TRUE(Inside(Changed(*before, *r),
                       {{16, 64}, {80, 64}, {144, 64}, {409, 1}, {12, 4}, {408, 1}, {415, 4}, {208, 200}}));
  }
  {
    auto r = Patterned<tagAccountDBService>();
    r->expiry = 20300101;
    r->passwordKind = 2;
    const auto before = std::make_unique<tagAccountDBService>(*r);
    CPGAccountForm f;
    f.LoadDbsUser(*r, kToday);
    EXPECT_EQ(f.passwordKind, 2);
    // Kind 2 turns the password box off for the database service.
    EXPECT_FALSE(f.PasswordEnabled());
    Edit(f);
    ASSERT_EQ(f.StoreDbsUser(r.get()), kAccountOk);
    EXPECT_EQ(+r->maxonline, 4u);
    EXPECT_TRUE(Inside(Changed(*before, *r),
                       {{16, 64}, {80, 64}, {144, 64}, {410, 1}, {12, 4}, {408, 1}, {413, 4}, {208, 200}}));
  }
}

// For each mode, how many controls the form hides and how many password kinds it lists; system
// mode hides the max-online spin but keeps the password box.
TEST(AccountForm, HiddenControlsAndKindsPerMode) {
  CPGAccountForm f;
  const struct {
    int mode;
    size_t hidden;
    int kinds;
  } cases[] = {{kAccountFtpUser, 0, 3}, {kAccountFtpGroup, 10, 0}, {kAccountSystem, 6, 2}, {kAccountService, 3, 4}};
  for (const auto& c : cases) {
    f.mode = c.mode;
    EXPECT_EQ(f.HiddenControls().size(), c.hidden) << c.mode;
    EXPECT_EQ(f.PasswordKindCount(), c.kinds) << c.mode;
  }
  f.mode = kAccountSystem;
  const auto hidden = f.HiddenControls();
  EXPECT_NE(std::find(hidden.begin(), hidden.end(), kAccountMaxSpin), hidden.end());
  EXPECT_EQ(std::find(hidden.begin(), hidden.end(), kAccountPassword), hidden.end());
}

// Empty parts are dropped; seventeen names are refused with kAccountGroups and leave the slots as
// they were; a 70-byte name is cut to the 63 bytes a slot holds. Each stored record is loaded
// again to check that the text comes back.
TEST(AccountForm, GroupsText) {
  const struct {
    std::string text;
    int result;
    std::vector<std::string> stored;
  } cases[] = {
      {"a,b", kAccountOk, {"a", "b"}},
      {"a,,b", kAccountOk, {"a", "b"}},
      {"g1,g2,g3,g4,g5,g6,g7,g8,g9,g10,g11,g12,g13,g14,g15,g16,g17", kAccountGroups, {"old"}},
      {std::string(70, 'n'), kAccountOk, {std::string(63, 'n')}},
  };
  for (const auto& c : cases) {
    auto r = std::make_unique<tagAccountFTPUser>();
    std::strcpy(r->ingroup[0], "old");
    CPGAccountForm f;
    f.LoadFtpUser(*r, kToday);
    f.groups = c.text;
    EXPECT_EQ(f.StoreFtpUser(r.get()), c.result) << c.text;
    // All sixteen slots are checked, so slots past the stored names must be empty.
    for (size_t i = 0; i < 16; ++i)
      EXPECT_EQ(std::string(r->ingroup[i]), i < c.stored.size() ? c.stored[i] : "") << c.text << i;
    CPGAccountForm again;
    again.LoadFtpUser(*r, kToday);
    if (c.result == kAccountOk) {
      EXPECT_EQ(again.groups, c.stored.size() == 2 ? "a,b" : c.stored[0]);
    }
  }
}

// With kind 1, OK turns the typed password into a 32-character upper-case hexadecimal text. A text
// already in that form is kept, so confirming twice leaves it alone. Lower-case or non-hexadecimal
// text of that length is digested like any password. Kinds 0 and 2 keep the text as typed.
TEST(AccountForm, DigestRule) {
  const std::string digestOfAbc = "900150983CD24FB0D6963F7D28E17F72";
  const struct {
    int kind;
    std::string typed, stored;
  } cases[] = {
      {1, "abc", digestOfAbc},
      {1, digestOfAbc, digestOfAbc},  // confirmed again
      {1, "900150983cd24fb0d6963f7d28e17f72", "EC0405C5AEF93E771CD80E0DB180B88B"},
      {1, "900150983CD24FB0D6963F7D28E17F7G", "F799302D54BCA499A5CA5563132E0202"},
      {0, "abc", "abc"},
      {2, "abc", "abc"},
  };
  for (const auto& c : cases) {
    CPGAccountForm f;
    f.mode = kAccountFtpUser;
    f.passwordKind = c.kind;
    f.password = c.typed;
    f.OnOK();
    EXPECT_EQ(f.password, c.stored) << c.typed;
  }
}

// 0, or a value below 2001000, becomes today plus one year, and the load itself writes that into
// the record. A month or day out of range is clamped for display only: 20081399 shows 2008-12-31
// while the record keeps 20081399. February 31 shows as the 29th or the 28th by leap year. From
// 20240229 the record gets 20250229 but the picker shows 2025-02-28. The store then writes the
// picker's date.
TEST(AccountForm, Expiry) {
  const struct {
    uint32_t stored, today;
    PickerDate shown;
    uint32_t record;
  } cases[] = {
      {0, kToday, {2027, 12, 15}, 20271215},
      {2000101, kToday, {2027, 12, 15}, 20271215},  // below 2001000, not a date
      {19990101, kToday, {1999, 1, 1}, 19990101},
      {20081399, kToday, {2008, 12, 31}, 20081399},
      {20080231, kToday, {2008, 2, 29}, 20080231},
      {20070231, kToday, {2007, 2, 28}, 20070231},
      {0, 20240229, {2025, 2, 28}, 20250229},
  };
  for (const auto& c : cases) {
    auto r = std::make_unique<tagAccountFTPUser>();
    r->expiry = c.stored;
    CPGAccountForm f;
    f.LoadFtpUser(*r, c.today);
    EXPECT_EQ(+r->expiry, c.record) << c.stored;
    EXPECT_EQ(f.expiry.year, c.shown.year) << c.stored;
    EXPECT_EQ(f.expiry.month, c.shown.month) << c.stored;
    EXPECT_EQ(f.expiry.day, c.shown.day) << c.stored;
    ASSERT_EQ(f.StoreFtpUser(r.get()), kAccountOk);
    EXPECT_EQ(+r->expiry, PickerToDate(c.shown)) << c.stored;
  }
  // The max-online spin stays at 0 when stepped down from 0, and steps up by one.
  CPGAccountForm f;
  f.StepMaxOnline(-1);
  EXPECT_EQ(f.maxOnline, 0u);
  f.StepMaxOnline(1);
  EXPECT_EQ(f.maxOnline, 1u);
}

}  // namespace
