/*
 * Unit tests for the database-client account page and its connection page, run on records without
 * a daemon. Filled sets every byte to 0x5A before filling the connection strings. After
 * FromRecord, edits and ToRecord, ExpectOnlyChanged can then show the page wrote nothing outside
 * listed byte spans. Table cases cover stored-to-shown mapping, write-back, enabled controls and
 * GetConnInfo output.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "acctforms/dbc_account_form.h"
#include "acctforms/dbc_normal_form.h"

namespace {

// A record whose every byte is set, so that a byte a page must not touch shows.
std::unique_ptr<tagAccountDBTrans> Filled() {
  auto r = std::make_unique<tagAccountDBTrans>();
  std::memset(r.get(), 0x5A, sizeof *r);
  std::strcpy(r->srvconn.name, "peerdb");
  std::strcpy(r->srvconn.user, "peer");
  std::strcpy(r->srvconn.password, "pw");
  tagDBConnInfo& db = r->dbinfo;
  db.kind = QV_DBMS_MYSQL;
  db.flags = 0;
  db.charset = 1;
  std::strcpy(db.server, "127.0.0.1");
  std::strcpy(db.database, "shop");
  std::strcpy(db.user, "scott");
  std::strcpy(db.password, "tiger");
  std::strcpy(db.owner, "app");
  std::strcpy(db.stampColumn, "stamp");
  return r;
}

// Bytes of `after` outside [at, at + size) equal those of `before`.
void ExpectOnlyChanged(const void* before, const void* after, size_t bytes, std::initializer_list<std::pair<size_t, size_t>> spans) {
  const auto* a = static_cast<const unsigned char*>(before);
  const auto* b = static_cast<const unsigned char*>(after);
  for (size_t i = 0; i < bytes; ++i) {
    bool inside = false;
    // A byte is exempt when it lies in any listed span; the first other byte that differs fails
    // with its offset.
    for (auto [at, size] : spans) inside = inside || (i >= at && i < at + size);
    if (!inside) {
      ASSERT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
}

TEST(DBCAccountForm, LoadStoreAndTheAllTablesRule) {
  struct Case {
    // Stored direction, alltables and batch, then the shown direction, whether the all-tables box
    // is enabled, the policy text and the batch written back.
    uint8_t direction, alltables, batch;
    int shownDirection;
    bool allTablesEnabled;
    const char* policyText;
    uint8_t storedBatch;
  } cases[] = {
      {0, 1, 0, 0, true, "High speed", 0},
      {1, 1, 1, 1, false, "Middle speed", 1},  // disabled for upload, still written back
      {1, 0, 3, 1, false, "Low speed", 2},
      {7, 1, 9, 1, false, "Low speed", 2},
  };
  // A stored direction of 7 shows and is stored as 1. Batch 3 or 9 shows as the third policy and
  // is written back as 2.
  for (const Case& c : cases) {
    auto before = Filled();
    before->direction = c.direction;
    before->alltables = c.alltables;
    before->batch = c.batch;
    CDBCAccountForm form;
    form.FromRecord(*before);
    EXPECT_EQ(form.direction, c.shownDirection);
    EXPECT_EQ(form.AllTablesEnabled(), c.allTablesEnabled);
    EXPECT_EQ(form.allTables, c.alltables != 0);
    EXPECT_STREQ(CDBCAccountForm::kPolicies[form.policy], c.policyText);
    EXPECT_EQ(form.name, "peerdb");
    EXPECT_EQ(form.RefusedControl(), 0);
    // after starts as a copy of before, so only what ToRecord writes can differ.
    auto after = std::make_unique<tagAccountDBTrans>(*before);
    form.ToRecord(after.get());
    EXPECT_EQ(after->direction, c.shownDirection);
    EXPECT_EQ(after->alltables, c.alltables);
    EXPECT_EQ(after->batch, c.storedBatch);
    // Besides these fixed offsets, only the batch byte may change.
    ExpectOnlyChanged(before.get(), after.get(), sizeof *before,
                      {{12, 3}, {19, 64}, {691, 64}, {755, 64}, {offsetof(tagAccountDBTrans, batch), 1}});
  }
}

TEST(DBCAccountForm, AnEmptyNameIsRefused) {
  struct Case {
    std::string name;
    int refused;
  } cases[] = {{"", CDBCAccountForm::kNameControl}, {"x", 0}, {std::string(80, 'x'), 0}};
  // Only the empty name is refused; an 80-character name passes, but the stored name keeps 63
  // characters.
  for (const Case& c : cases) {
    auto r = Filled();
    CDBCAccountForm form;
    form.FromRecord(*r);
    form.name = c.name;
    EXPECT_EQ(form.RefusedControl(), c.refused);
    form.ToRecord(r.get());
    EXPECT_EQ(std::strlen(r->srvconn.name), std::min<size_t>(c.name.size(), 63));
  }
}

TEST(DBCNormalForm, OwnerAndMaskNameShown) {
  struct Case {
    uint8_t dbms;
    const char* server;
    const char* owner;
    const char* stamp;
    const char* shownOwner;
    const char* shownMask;
  } cases[] = {
      {QV_DBMS_MSSQL, "db1", "", "", "dbo", "qordbmask"},
      {QV_DBMS_MYSQL, "db1", "", "", "scott", "qordbmask"},
      {QV_DBMS_ORACLE, "db1", "app", "st", "app", "st"},
      {QV_DBMS_MSSQL, "", "", "", "", "qordbmask"},  // no server, no schema guess
  };
  // MSSQL with an empty owner shows dbo, and MySQL shows the database user. A given owner and
  // stamp column stay; without a server the owner stays empty. An empty stamp column shows
  // qordbmask, and ToRecord stores exactly what was shown.
  for (const Case& c : cases) {
    auto r = Filled();
    r->dbinfo.kind = c.dbms;
    std::strcpy(r->dbinfo.server, c.server);
    std::strcpy(r->dbinfo.owner, c.owner);
    std::strcpy(r->dbinfo.stampColumn, c.stamp);
    CDBCNormalForm form;
    form.FromRecord(*r);
    EXPECT_EQ(form.owner, c.shownOwner) << int(c.dbms) << c.server;
    EXPECT_EQ(form.maskName, c.shownMask);
    form.ToRecord(r.get());
    EXPECT_STREQ(r->dbinfo.owner, c.shownOwner);
    EXPECT_STREQ(r->dbinfo.stampColumn, c.shownMask);
  }
}

TEST(DBCNormalForm, FlagsAndCharset) {
  struct Case {
    uint8_t storedFlags;
    int32_t storedCharset;
    bool odbc;
    int security;
    bool enforce, nulls;
    uint8_t flags;
    int charset;
  } cases[] = {
      {0x00, 1, true, 0, true, false, 0x03, 1},
      {0xFF, 0, true, 0, false, true, 0x0F, 0},  // 0x10 and up are not this page's
      {0x10, 33, false, 1, true, false, 0x00, 0},
      {0x06, 1, false, 1, false, false, 0x04, 1},
  };
  // With security 1 and structure enforced no flag is set. odbc with security 0 gives 0x03,
  // enforcement off adds 0x04 and null stamps add 0x08, so the second case reaches 0x0F. Stored
  // bits from 0x10 up end as 0, and a stored charset of 33 reads as 0.
  for (const Case& c : cases) {
    auto r = Filled();
    r->dbinfo.flags = c.storedFlags;
    r->dbinfo.charset = c.storedCharset;
    CDBCNormalForm form;
    form.FromRecord(*r);
    EXPECT_EQ(form.charset, c.charset) << c.storedCharset;
    EXPECT_EQ(form.Flags(), c.storedFlags & 0x0F) << int(c.storedFlags);
    form.odbc = c.odbc;
    form.security = c.security;
    form.enforceStructure = c.enforce;
    form.nullStamps = c.nulls;
    form.ToRecord(r.get());
    EXPECT_EQ(r->dbinfo.flags, c.flags);
    EXPECT_EQ(int32_t{r->dbinfo.charset}, c.charset);
  }
}

TEST(DBCNormalForm, EnableRules) {
  struct Case {
    int dbms;
    bool odbc;
    int security, direction;
    bool charset, database, logon, mask, enforce;
  } cases[] = {
      {QV_DBMS_MYSQL, false, 1, 0, true, true, true, false, true},
      {QV_DBMS_MSSQL, true, 0, 1, false, false, false, true, false},
      {QV_DBMS_ORACLE, false, 1, 1, false, true, true, true, false},
      {QV_DBMS_DB2, true, 1, 0, false, false, true, false, true},
  };
  // In these cases charset is enabled only for MySQL without ODBC, database only without ODBC and
  // logon only with security 1. The mask name is enabled only for direction 1 and structure
  // enforcement only for direction 0.
  for (const Case& c : cases) {
    CDBCNormalForm form;
    form.dbms = c.dbms;
    form.odbc = c.odbc;
    form.security = c.security;
    EXPECT_EQ(form.CharsetEnabled(), c.charset) << c.dbms;
    EXPECT_EQ(form.DatabaseEnabled(), c.database);
    EXPECT_EQ(form.LogonEnabled(), c.logon);
    EXPECT_EQ(CDBCNormalForm::MaskNameEnabled(c.direction), c.mask);
    EXPECT_EQ(CDBCNormalForm::EnforceStructureEnabled(c.direction), c.enforce);
  }
}

TEST(DBCNormalForm, GetConnInfoLeavesTheStampColumnAndWhatThePageDoesNotHold) {
  auto r = Filled();
  CDBCNormalForm form;
  form.FromRecord(*r);
  form.dbms = QV_DBMS_MSSQL;
  form.charset = 0;
  form.odbc = true;
  form.server = "dsn1";
  form.owner = std::string(40, 'o');
  form.maskName = "changed";
  tagDBConnInfo info;
  // The 0x33 fill marks what GetConnInfo leaves alone; the stamp column keeps ts although maskName
  // was changed.
  std::memset(&info, 0x33, sizeof info);
  std::strcpy(info.stampColumn, "ts");
  const tagDBConnInfo before = info;
  form.GetConnInfo(&info);
  EXPECT_EQ(info.kind, QV_DBMS_MSSQL);
  EXPECT_EQ(info.flags, CDBCNormalForm::kOdbc);
  EXPECT_EQ(int32_t{info.charset}, 0);
  EXPECT_STREQ(info.server, "dsn1");
  // database, user and password were not edited, so they come from the record the form loaded.
  EXPECT_STREQ(info.database, "shop");
  EXPECT_STREQ(info.user, "scott");
  EXPECT_STREQ(info.password, "tiger");
  // The 40-character owner arrives cut to 31 characters.
  EXPECT_EQ(std::strlen(info.owner), 31u);
  EXPECT_STREQ(info.stampColumn, "ts");
  // Only the listed spans may change; every other byte keeps the 0x33 fill.
  ExpectOnlyChanged(&before, &info, sizeof info,
                    {{0, 2}, {offsetof(tagDBConnInfo, server), 64 * 3 + 32},
                     {offsetof(tagDBConnInfo, charset), 4}, {offsetof(tagDBConnInfo, password), 64}});
}

TEST(DBCPages, ANewAccountsDefaultsShow) {
  // A new database-client account: zeroed, all tables on, owner and stamp
  // column from the logon reply.
  auto r = std::make_unique<tagAccountDBTrans>();
  std::memset(r.get(), 0, sizeof *r);
  r->alltables = 1;
  std::strcpy(r->dbinfo.owner, "dbo");
  std::strcpy(r->dbinfo.stampColumn, "qvstamp");
  CDBCAccountForm account;
  account.FromRecord(*r);
  EXPECT_TRUE(account.allTables);
  EXPECT_TRUE(account.AllTablesEnabled());
  // A zero modified time shows as dashes, and the empty name makes the name control the one
  // refused.
  EXPECT_EQ(account.ModifiedText(), "-------- --:--:--");
  EXPECT_EQ(account.RefusedControl(), CDBCAccountForm::kNameControl);
  CDBCNormalForm normal;
  normal.FromRecord(*r);
  EXPECT_EQ(normal.owner, "dbo");
  EXPECT_EQ(normal.maskName, "qvstamp");
  // Stored flags of 0 show as security 1 with structure enforced.
  EXPECT_EQ(normal.security, 1);
  EXPECT_TRUE(normal.enforceStructure);
  // Owner and stamp column from the logon reply survive a store unchanged.
  normal.ToRecord(r.get());
  EXPECT_STREQ(r->dbinfo.owner, "dbo");
  EXPECT_STREQ(r->dbinfo.stampColumn, "qvstamp");
}

}  // namespace
