/*
 * Checks CFLCAccountForm and CPGFLCPolicyForm, the two page forms over a file client account
 * record. Records start from Filled, where every byte not covered by one of its strings is 0x5A.
 * ExpectOnlySpansChanged can then compare the record before and after ToRecord byte by byte, and
 * fails on any byte outside the ranges a form may write. The tests cover how out-of-range list
 * values are shown and stored, how long texts are cut, the packed modification date, the tolerance
 * shown in a time picker, and which empty fields are refused.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "acctforms/flc_account_form.h"
#include "acctforms/flc_policy_form.h"

namespace {

// A record whose every byte is set, so that a byte a page must not touch shows.
tagAccountFLTrans Filled() {
  tagAccountFLTrans r;
  // Each strcpy below overwrites only its string and terminator, so the rest of every char array
  // keeps the 0x5A filler.
  std::memset(&r, 0x5A, sizeof r);
  std::strcpy(r.connection.name, "mirror1");
  std::strcpy(r.connection.user, "peer");
  std::strcpy(r.connection.password, "pw");
  std::strcpy(r.homepath, "/data/in");
  std::strcpy(r.startpath, "/up/");
  std::strcpy(r.louser, "smb");
  std::strcpy(r.lopasswd, "smbpw");
  return r;
}

// A byte range [at, at + size) of the record that a form may change.
struct Span {
  size_t at, size;
};

// Bytes of `after` outside the spans equal those of `before`.
void ExpectOnlySpansChanged(const tagAccountFLTrans& before, const tagAccountFLTrans& after,
                            const std::vector<Span>& spans) {
  // Walks every byte of the record object, padding included, and returns at the first byte outside
  // all spans that differs, reporting its offset. A byte counts as inside when any span covers it.
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&after);
  for (size_t i = 0; i < sizeof before; ++i) {
    bool inside = false;
    for (const Span& s : spans) inside = inside || (i >= s.at && i < s.at + s.size);
    if (!inside) {
      ASSERT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
}

// Values at or past a list's end show as its last entry: endpoint 3 and 200 show as 2, and mode 4
// and 255 show as 3. The FTP mode instead maps every value other than 1 to 0, so 2 and 255 show as
// 0. ToRecord writes the shown index, so the out-of-range byte is replaced on save.
TEST(FLCAccountForm, ListsShowValuesPastTheirEndAsTheLastEntry) {
  struct Case {
    uint8_t endpoint, mode, ftptype;
    int shownEndpoint, shownMode, shownFtp;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},
      {2, 3, 1, 2, 3, 1},
      {3, 4, 2, 2, 3, 0},  // the FTP client takes only 1 as port mode
      {200, 255, 255, 2, 3, 0},
  };
  for (const Case& c : cases) {
    tagAccountFLTrans r = Filled();
    r.endpoint = c.endpoint;
    r.mode = c.mode;
    r.ftptype = c.ftptype;
    CFLCAccountForm form;
    form.FromRecord(r);
    EXPECT_EQ(form.endpoint, c.shownEndpoint) << int(c.endpoint);
    EXPECT_EQ(form.mode, c.shownMode) << int(c.mode);
    EXPECT_EQ(form.ftpMode, c.shownFtp) << int(c.ftptype);
    form.ToRecord(&r);
    EXPECT_EQ(r.endpoint, c.shownEndpoint);
    EXPECT_EQ(r.mode, c.shownMode);
    EXPECT_EQ(r.ftptype, c.shownFtp);
  }
}

// Every case starts by checking that the filler record's name, user and password reached the form.
// Then only the name varies, while disabled and user are changed the same way each time.
TEST(FLCAccountForm, StoresItsFieldsAndNothingElse) {
  struct Case {
    std::string name;
    int refused;
    size_t storedName;
  } cases[] = {
      {"mirror2", 0, 7},
      {"", CFLCAccountForm::kNameControl, 0},
      {std::string(70, 'n'), 0, 63},
      {std::string(62, 'n') + "\xD6\xD0", 0, 62},  // a double-byte character is not split
  };
  for (const Case& c : cases) {
    const tagAccountFLTrans before = Filled();
    CFLCAccountForm form;
    form.FromRecord(before);
    EXPECT_EQ(form.name, "mirror1");
    EXPECT_EQ(form.user, "peer");
    EXPECT_EQ(form.password, "pw");
    form.name = c.name;
    form.disabled = true;
    form.user = "u2";
    // An empty name makes RefusedControl return kNameControl, the control to go back to. A
    // 70-character name is stored as 63 characters. A name of 62 characters plus one double-byte
    // character is stored as 62 characters, because the 63-character cut would fall inside that
    // character.
    EXPECT_EQ(form.RefusedControl(), c.refused) << c.name;
    tagAccountFLTrans after = before;
    form.ToRecord(&after);
    EXPECT_EQ(std::strlen(after.connection.name), c.storedName);
    EXPECT_STREQ(after.connection.user, "u2");
    EXPECT_EQ(after.disabled, 1);
    // The connection's name, user and password are given 64 bytes each, so a 63-character name
    // plus terminator fits. The two spans with plain numbers are the other bytes this form may
    // write.
    const size_t conn = offsetof(tagAccountFLTrans, connection);
    ExpectOnlySpansChanged(before, after,
                           {{16, 3}, {3745, 1}, {conn + offsetof(tagNetConnInfo, name), 64},
                            {conn + offsetof(tagNetConnInfo, user), 64}, {conn + offsetof(tagNetConnInfo, password), 64}});
  }
}

TEST(FLCAccountForm, CreateDate) {
  // The shifts place the year past 2000 at bit 26 and up, the month in bits 22–25, the day in
  // 17–21, the hour in 12–16, the minute in 6–11 and the second in 0–5. So this value reads
  // 2026-12-15 01:02:03, and zero shows as dashes.
  const uint32_t packed = (26u << 26) | (12u << 22) | (15u << 17) | (1u << 12) | (2u << 6) | 3u;
  struct Case {
    uint32_t modified;
    const char* text;
  } cases[] = {{0, "-------- --:--:--"}, {packed, "2026-12-15 01:02:03"}};
  for (const Case& c : cases) {
    tagAccountFLTrans r = Filled();
    r.modified = c.modified;
    CFLCAccountForm form;
    form.FromRecord(r);
    EXPECT_EQ(form.ModifiedText(), c.text);
  }
}

// The tolerance is seconds shown as hours, minutes and seconds: 3725 reads 1:02:05 and 86399 reads
// 23:59:59. Policy values above 2 (3 and 7) show and save as 2, "Low speed". An empty start path
// shows and saves as "/".
TEST(FLCPolicyForm, LoadAndStore) {
  struct Case {
    const char* startPath;
    uint32_t tolerance;
    uint8_t policy;
    const char* shownStart;
    int h, m, s;
    const char* policyText;
    uint32_t storedTolerance;
    uint8_t storedPolicy;
  } cases[] = {
      {"", 3725, 7, "/", 1, 2, 5, "Low speed", 3725, 2},
      {"/up/", 2, 0, "/up/", 0, 0, 2, "High speed", 2, 0},
      {"/up/", 0, 1, "/up/", 0, 0, 0, "Middle speed", 0, 1},
      {"/up/", 86399, 3, "/up/", 23, 59, 59, "Low speed", 86399, 2},
      {"/up/", 90000, 2, "/up/", 23, 0, 0, "Low speed", 90000, 2},  // shown with its hours cut to 23, kept whole
  };
  for (const Case& c : cases) {
    tagAccountFLTrans before = Filled();
    std::strcpy(before.startpath, c.startPath);
    before.tolerance = c.tolerance;
    before.reserved = c.policy;
    // A timerule of 1 must show as noNewerUpdate and be written back as 1.
    before.timerule = 1;
    CPGFLCPolicyForm form;
    form.FromRecord(before);
    EXPECT_EQ(form.startPath, c.shownStart);
    EXPECT_EQ(form.ShownTime().hour, c.h) << c.tolerance;
    EXPECT_EQ(form.ShownTime().minute, c.m) << c.tolerance;
    EXPECT_EQ(form.ShownTime().second, c.s) << c.tolerance;
    EXPECT_STREQ(CPGFLCPolicyForm::kPolicies[form.policy], c.policyText);
    EXPECT_TRUE(form.noNewerUpdate);
    EXPECT_EQ(form.localFolder, "/data/in");
    EXPECT_EQ(form.osUser, "smb");
    EXPECT_EQ(form.osPassword, "smbpw");
    EXPECT_EQ(form.RefusedControl(), 0);
    tagAccountFLTrans after = before;
    form.ToRecord(&after);
    EXPECT_STREQ(after.startpath, c.shownStart);
    EXPECT_EQ(uint32_t{after.tolerance}, c.storedTolerance);
    EXPECT_EQ(after.reserved, c.storedPolicy);
    EXPECT_EQ(after.timerule, 1);
    // The two 200-byte spans at 20 and 220 match the 199-character cut tested below for the local
    // folder and start path.
    ExpectOnlySpansChanged(before, after, {{12, 4}, {19, 1}, {20, 200}, {220, 200}, {3616, 1 + 64 + 64}});
  }
}

// A picked time replaces the stored tolerance only when it differs from what the picker showed.
// 90000, shown as 23:00:00, survives when that time is picked back. Picking 22:00:00 instead
// writes 79200, and 23:00:01 writes 82801. For 3725, picking 1:02:05 keeps it and 0:00:07 writes
// 7.
TEST(FLCPolicyForm, OnlyAnotherPickedTimeReplacesTheStoredDifference) {
  struct Case {
    uint32_t stored;
    PickerTime picked;
    uint32_t written;
  } cases[] = {
      {90000, {23, 0, 0}, 90000},  // the picker as it was shown
      {90000, {22, 0, 0}, 79200},
      {90000, {23, 0, 1}, 82801},
      {3725, {1, 2, 5}, 3725},
      {3725, {0, 0, 7}, 7},
      {0, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    tagAccountFLTrans r = Filled();
    r.tolerance = c.stored;
    CPGFLCPolicyForm form;
    form.FromRecord(r);
    form.TakePickedTime(c.picked);
    form.ToRecord(&r);
    EXPECT_EQ(uint32_t{r.tolerance}, c.written) << c.stored << " " << c.picked.hour << ":" << c.picked.second;
  }
}

// An empty local folder is refused with kLocalFolderControl, yet ToRecord still writes it as
// empty. Texts longer than their fields are cut: the folder and start path to 199 characters, the
// OS password to 63.
TEST(FLCPolicyForm, AnEmptyLocalFolderIsRefusedAndTextsAreCut) {
  struct Case {
    std::string local;
    int refused;
    size_t stored;
  } cases[] = {
      {"", CPGFLCPolicyForm::kLocalFolderControl, 0},
      {std::string(250, 'p'), 0, 199},
      {"/data/out", 0, 9},
  };
  for (const Case& c : cases) {
    tagAccountFLTrans r = Filled();
    CPGFLCPolicyForm form;
    form.FromRecord(r);
    form.localFolder = c.local;
    form.startPath = std::string(300, 's');
    form.osPassword = std::string(64, 'w');
    EXPECT_EQ(form.RefusedControl(), c.refused);
    form.ToRecord(&r);
    EXPECT_EQ(std::strlen(r.homepath), c.stored);
    EXPECT_EQ(std::strlen(r.startpath), 199u);
    EXPECT_EQ(std::strlen(r.lopasswd), 63u);
  }
}

}  // namespace
