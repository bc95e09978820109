/*
 * Checks how CDBSNormalForm and CDBSExtcfgForm carry a database service account record into page
 * values and back. Each test builds a zeroed record through Record, calls FromRecord, changes page
 * fields, calls ToRecord and then reads the record's fields. So FromRecord comes before any page
 * value is read or set. The cases fix the default owner and mask names, the flag byte rebuilt from
 * the check boxes, which controls are enabled for an account type and security mode, and the
 * client id that is stored only while gathering.
 */
#include "acctforms/dbs_normal_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Zeroes the whole record before filling it, so every field a case does not set reads as empty or
// zero. The user is "scott" and the charset 33 in every record, and the first test expects the
// charset to come back unchanged.
std::unique_ptr<tagAccountDBService> Record(uint8_t dbms, const char* server, const char* owner, const char* stamp) {
  auto r = std::make_unique<tagAccountDBService>();
  std::memset(r.get(), 0, sizeof *r);
  r->dbinfo.kind = dbms;
  std::strcpy(r->dbinfo.server, server);
  std::strcpy(r->dbinfo.user, "scott");
  std::strcpy(r->dbinfo.owner, owner);
  std::strcpy(r->dbinfo.stampColumn, stamp);
  r->dbinfo.charset = 33;
  return r;
}

TEST(DBSNormalForm, OwnerAndMaskNameDefaults) {
  struct Case {
    uint8_t dbms;
    const char* server;
    const char* owner;
    const char* stamp;
    const char* shownOwner;
    const char* shownMask;
  } cases[] = {
      {0, "db1", "", "", "dbo", "qordbmask"},
      {2, "db1", "", "", "scott", "qordbmask"},
      {1, "db1", "app", "stamp", "app", "stamp"},
      {0, "", "", "", "", "qordbmask"},  // no server, no schema guess
  };
  // An empty owner shows as "dbo" for kind 0 and as the user name for kind 2. With an empty server
  // the owner stays empty. An empty stamp column shows as "qordbmask" in each case.
  for (const Case& c : cases) {
    auto r = Record(c.dbms, c.server, c.owner, c.stamp);
    CDBSNormalForm form;
    form.FromRecord(*r);
    EXPECT_EQ(form.owner, c.shownOwner) << int(c.dbms) << c.server;
    EXPECT_EQ(form.maskName, c.shownMask);
    form.ToRecord(r.get());
    EXPECT_STREQ(r->dbinfo.owner, c.shownOwner);  // saved as shown
    EXPECT_STREQ(r->dbinfo.stampColumn, c.shownMask);
    // Record left tableListFlag zero, so the 1 here is written by ToRecord itself.
    EXPECT_EQ(r->tableListFlag, 1);
    EXPECT_EQ(int32_t{r->dbinfo.charset}, 33);  // not the page's
  }
}

TEST(DBSNormalForm, FlagsFromTheBoxes) {
  struct Case {
    bool odbc;
    int security;
    bool enforce, nulls, ignore;
    uint8_t flags;
  } cases[] = {
      {true, 0, true, false, false, 0x03},
      {true, 0, false, true, true, 0x1F},
      {false, 1, true, false, false, 0x00},
      {false, 1, false, false, false, 0x04},
  };
  // Traced from the table: odbc with enforce gives 0x03, and odbc with nulls and ignore but no
  // enforce gives 0x1F. Without odbc and with security 1, enforce alone gives 0x00 and no boxes
  // gives 0x04.
  for (const Case& c : cases) {
    auto r = Record(0, "s", "", "");
    r->dbinfo.flags = 0xE0;  // bits the page has no box for are not kept
    CDBSNormalForm form;
    form.FromRecord(*r);
    form.odbc = c.odbc;
    form.security = c.security;
    form.enforceStructure = c.enforce;
    form.nullStamps = c.nulls;
    form.ignoreOutOfRange = c.ignore;
    form.ToRecord(r.get());
    EXPECT_EQ(r->dbinfo.flags, c.flags);
    // A fresh form loaded from the saved record must return the same byte through Flags, so the
    // boxes survive a round trip.
    CDBSNormalForm back;
    back.FromRecord(*r);
    EXPECT_EQ(back.Flags(), c.flags);
  }
}

// One form object serves both cases, so each case overwrites accountType and security before
// asking. Type 0 with security 1 enables mask name, ignore and logon but not enforce; type 1 with
// security 0 enables only enforce.
TEST(DBSNormalForm, EnableRules) {
  CDBSNormalForm form;
  struct Case {
    int type, security;
    bool mask, ignore, enforce, logon;
  } cases[] = {{0, 1, true, true, false, true}, {1, 0, false, false, true, false}};
  for (const Case& c : cases) {
    form.accountType = c.type;
    form.security = c.security;
    EXPECT_EQ(form.MaskNameEnabled(), c.mask);
    EXPECT_EQ(form.IgnoreOutOfRangeEnabled(), c.ignore);
    EXPECT_EQ(form.EnforceStructureEnabled(), c.enforce);
    EXPECT_EQ(form.LogonEnabled(), c.logon);
  }
}

TEST(DBSExtcfgForm, ClientIdIsZeroWhenNotGathering) {
  struct Case {
    bool gather;
    int32_t typed, stored;
  } cases[] = {{false, 42, 0}, {true, 42, 42}};
  for (const Case& c : cases) {
    auto r = Record(0, "", "", "");
    CDBSExtcfgForm form;
    form.FromRecord(*r);
    // FromRecord leaves gather false for the zeroed record that Record builds.
    EXPECT_FALSE(form.gather);
    form.gather = c.gather;
    form.clientId = c.typed;
    form.codeMap = 2;
    form.gatherName = std::string(80, 'g');
    form.ToRecord(r.get());
    EXPECT_EQ(int32_t{r->dbinfo.clientId}, c.stored);
    EXPECT_EQ(int32_t{r->dbinfo.codeMap}, 2);
    // An 80-character gather name is cut to 63 characters, whether or not gathering is on.
    EXPECT_EQ(std::strlen(r->gather), 63u);
  }
}

}  // namespace
