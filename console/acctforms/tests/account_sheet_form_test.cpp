/*
 * Checks the account sheet form for all seven kinds. It covers which pages a kind shows, in what
 * order and with which icon, and which record field or form copy each page edits, with its count
 * and arguments. It also covers the defaults a new account takes from the sheet context, what
 * FinishRecord writes back and raises, which get replies may open a sheet, and how an FTP user's
 * record loses what its groups lent it. Pages edit the rights, cardPolicy and maps copies, and the
 * record sees those only after FinishRecord.
 */
#include "acctforms/account_sheet_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "concore/srv_connect.h"
#include "qvdbclt/db_account.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

namespace acctforms {
namespace {

// No record offset can reach SIZE_MAX, so it can mark a part outside the record.
constexpr size_t kNone = SIZE_MAX;

// A packed field's value (gtest binds references).
template <class T>
T V(T v) {
  return v;
}

// 2026-12-15 10:20:30 packed.
constexpr uint32_t kNow = (26u << 26) | (12u << 22) | (15u << 17) | (10u << 12) | (20u << 6) | 30u;

// Each mask is distinct so the tests can tell which a kind took: entries 0 and 1 go to the
// database service, 2 and 3 to the database client.
SheetContext Context(int oem = 0) {
  SheetContext c;
  c.now = kNow;
  c.oemCode = oem;
  c.dbMasks[0] = "sowner";
  c.dbMasks[1] = "sstamp";
  c.dbMasks[2] = "cowner";
  c.dbMasks[3] = "cstamp";
  return c;
}

// Where a part lies: its offset in the record, or kNone for a part outside it.
size_t OffsetIn(const AccountSheetForm& form, const void* part) {
  const char* p = static_cast<const char*>(part);
  const char* r = form.Record();
  // Only a pointer in [Record, Record + recordSize) gives an offset; parts in the form's copies
  // give kNone.
  return p >= r && p < r + form.Kind().recordSize ? static_cast<size_t>(p - r) : kNone;
}

struct PageCase {
  SheetPageKind page;
  int icon;
  size_t offset;   // of part in the record, kNone for a copy or none
  size_t count;
};

using P = SheetPageKind;

TEST(AccountSheet, PagesInOrderWithTheirParts) {
  // A page that edits the whole record gets the record's start, offset 0, as its part.
  const size_t whole = 0;
  const struct Kind {
    int kind;
    std::vector<PageCase> pages;
  } kinds[] = {
      {0, {{P::Account, 156, whole, 0}, {P::Netcards, 217, offsetof(tagSysAccount, netcard), 64},
           {P::QorUserAccess, 187, kNone, 0}, {P::FtpAccess, 157, kNone, QVD_MAX_DOMAINS},
           {P::RTFile, 165, kNone, 0}, {P::RTdb, 170, kNone, 0}}},
      {1, {{P::Account, 156, whole, 0}, {P::FtpHomepath, 212, whole, 0}, {P::FtpDircfg, 200, kNone, 64},
           {P::IPConfig, 188, offsetof(tagAccountFTPUser, ipaccess), 64},
           {P::Netspeed, 194, offsetof(tagAccountFTPUser, netspeed), 64}, {P::TransInfo, 208, kNone, 0}}},
      {2, {{P::Account, 156, whole, 0}, {P::FtpDircfg, 200, kNone, 64},
           {P::IPConfig, 188, offsetof(tagAccountFTPGroup, ipaccess), 64},
           {P::Netspeed, 194, offsetof(tagAccountFTPGroup, netspeed), 64}, {P::TransInfo, 208, kNone, 0}}},
      {3, {{P::Account, 156, whole, 0}, {P::FlsNormal, 223, whole, 0},
           {P::Filemask, 247, offsetof(tagAccountFLService, homepath) + offsetof(tagMapedPath, masks), 8},
           {P::IPConfig, 188, offsetof(tagAccountFLService, ipaccess), 64},
           {P::Netspeed, 194, offsetof(tagAccountFLService, netspeed), 64},
           {P::Netcards, 217, offsetof(tagAccountFLService, netcard), 64}, {P::TransInfo, 208, kNone, 0}}},
      {4, {{P::FLCAccount, 156, whole, 0}, {P::FLCPolicy, 223, whole, 0},
           {P::Netcfg, 134, offsetof(tagAccountFLTrans, connection), 0},
           {P::Filemask, 247, offsetof(tagAccountFLTrans, filemask), 8},
           {P::FreqCfg, 227, offsetof(tagAccountFLTrans, period), 16},
           {P::Netspeed, 194, offsetof(tagAccountFLTrans, netspeed), 64},
           {P::Autodel, 263, offsetof(tagAccountFLTrans, delinfo), 8}, {P::TransInfo, 208, kNone, 0}}},
      {5, {{P::Account, 156, whole, 0}, {P::DBSNormal, 223, whole, 0}, {P::DBSExtcfg, 279, whole, 0},
           {P::Tablemgr, 238, offsetof(tagAccountDBService, tables), 2048},
           {P::IPConfig, 188, offsetof(tagAccountDBService, ipaccess), 64},
           {P::Netspeed, 194, offsetof(tagAccountDBService, netspeed), 64},
           {P::Netcards, 217, offsetof(tagAccountDBService, netcard), 64},
           {P::FreqCfg, 227, offsetof(tagAccountDBService, period), 16}, {P::DbsReplace, 222, whole, 0},
           {P::TransInfo, 208, kNone, 0}}},
      {6, {{P::DBCAccount, 156, whole, 0}, {P::DBCNormal, 170, whole, 0},
           {P::Netcfg, 134, offsetof(tagAccountDBTrans, srvconn), 0},
           {P::Tablemgr, 238, offsetof(tagAccountDBTrans, tablelist), 2048},
           {P::FreqCfg, 227, offsetof(tagAccountDBTrans, period), 16},
           {P::Netspeed, 194, offsetof(tagAccountDBTrans, netspeed), 64}, {P::TransInfo, 208, kNone, 0}}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    AccountSheetForm form(k.kind);
    form.SetNewDefaults(Context());
    const std::vector<SheetPage>& pages = form.Pages();
    // The counts must agree before the indexed loop reads k.pages[i].
    ASSERT_EQ(pages.size(), k.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(SheetPageClass(pages[i].page));
      EXPECT_EQ(pages[i].page, k.pages[i].page);
      EXPECT_EQ(pages[i].icon, k.pages[i].icon);
      // Only the statistics page goes into the second folder, and it is last.
      EXPECT_EQ(pages[i].folder, pages[i].page == P::TransInfo ? 1 : 0);
      if (pages[i].page == P::TransInfo) {
        EXPECT_EQ(i, pages.size() - 1);
        // Users and groups are counted under the FTP kind.
        EXPECT_EQ(pages[i].arg, static_cast<uint32_t>(k.kind == 2 ? 1 : k.kind));
        continue;
      }
      // The offset and the copy flag must agree: a part outside the record is always a copy.
      EXPECT_EQ(OffsetIn(form, pages[i].part), k.pages[i].offset);
      EXPECT_EQ(pages[i].copy, k.pages[i].offset == kNone);
      EXPECT_EQ(pages[i].count, k.pages[i].count);
    }
  }
}

// The second parts and the arguments: card-policy copies, the rights words'
// copies, the domains' rights in place, the period pages' modes and intervals,
// the local-path rule of the net pages.
TEST(AccountSheet, SecondPartsAndArguments) {
  AccountSheetForm sys(0);
  sys.SetNewDefaults(Context());
  const auto& s = sys.Pages();
  // On the system kind the netcard page's second part is the cardPolicy copy. The access pages
  // take rights copies: 0 for the 187 page, 5 with the record's domain rights for FTP, 1 and 2 for
  // files, and 3 and 4 for databases.
  EXPECT_EQ(s[1].part2, &sys.cardPolicy);
  EXPECT_EQ(s[2].part, &sys.rights[0]);
  EXPECT_EQ(s[3].part, &sys.rights[5]);
  EXPECT_EQ(OffsetIn(sys, s[3].part2), offsetof(tagSysAccount, domains));
  EXPECT_EQ(s[4].part, &sys.rights[1]);
  EXPECT_EQ(s[4].part2, &sys.rights[2]);
  EXPECT_EQ(s[5].part, &sys.rights[3]);
  EXPECT_EQ(s[5].part2, &sys.rights[4]);

  // Page 5 of kind 3 is Netcards, and page 2 of kind 1 is FtpDircfg, which edits the maps copy.
  AccountSheetForm fls(3);
  EXPECT_EQ(fls.Pages()[5].part2, &fls.cardPolicy);
  AccountSheetForm user(1);
  EXPECT_EQ(user.Pages()[2].part, user.maps);

  AccountSheetForm flc(4);
  EXPECT_EQ(flc.Pages()[2].arg, 1u);  // a local path may be used
  EXPECT_EQ(flc.Pages()[4].arg, 0u);
  EXPECT_EQ(flc.Pages()[4].arg2, 60u);  // a new window's interval
  AccountSheetForm dbs(5);
  // The service's table page gets the rules array as second part and its kind number, 5, as
  // argument. The client's gets 6.
  EXPECT_EQ(OffsetIn(dbs, dbs.Pages()[3].part2), offsetof(tagAccountDBService, rules));
  EXPECT_EQ(dbs.Pages()[3].arg, 5u);
  EXPECT_EQ(dbs.Pages()[7].arg, 0u);
  EXPECT_EQ(dbs.Pages()[7].arg2, 900u);
  EXPECT_EQ(dbs.Pages()[6].part2, &dbs.cardPolicy);
  // The OEM code changes none of the client's page arguments.
  for (int oem : {0, 1}) {
    AccountSheetForm dbc(6);
    dbc.SetNewDefaults(Context(oem));
    EXPECT_EQ(dbc.Pages()[2].arg, 0u);  // no local path
    // The client's table page gets the record start as its second part, not a rules array.
    EXPECT_EQ(dbc.Pages()[3].part2, dbc.Record());
    EXPECT_EQ(dbc.Pages()[3].arg, 6u);
    EXPECT_EQ(dbc.Pages()[4].arg, 1u);
    EXPECT_EQ(dbc.Pages()[4].arg2, 60u);
  }
}

TEST(AccountSheet, NewAccountDefaults) {
  // The expiry default is PackedDate of the context time with the year raised by one.
  const uint32_t inAYear = 20271215;
  EXPECT_EQ(PackedDate(kNow), 20261215u);
  {
    AccountSheetForm f(0);
    f.SetNewDefaults(Context());
    const auto* r = f.As<tagSysAccount>();
    // Every one of the 16 rights words starts all ones, and so does copy 5.
    for (int w = 0; w < 16; ++w) EXPECT_EQ(QVDRights(r->rights, w), 0xFFFFFFFFu) << w;
    EXPECT_EQ(V(r->cardPolicy), 1);
    EXPECT_EQ(f.rights[5], 0xFFFFFFFFu);
    EXPECT_EQ(f.cardPolicy, 1);
    EXPECT_EQ(f.Id(), 0u);
  }
  {
    AccountSheetForm f(1);
    f.SetNewDefaults(Context());
    const auto* r = f.As<tagAccountFTPUser>();
    EXPECT_EQ(V(r->expiry), inAYear);
    EXPECT_EQ(V(r->homepath.access), 0xFFFFFFFFu);
    // Only the FTP user leaves modified zero. The group and every other kind checked stamp it with
    // the context time.
    EXPECT_EQ(V(r->modified), 0u);
  }
  {
    AccountSheetForm f(2);
    f.SetNewDefaults(Context());
    EXPECT_EQ(f.As<tagAccountFTPGroup>()->modified, kNow);
  }
  {
    AccountSheetForm f(3);
    f.SetNewDefaults(Context());
    const auto* r = f.As<tagAccountFLService>();
    EXPECT_EQ(V(r->modified), kNow);
    EXPECT_EQ(V(r->expiry), inAYear);
    EXPECT_EQ(V(r->homepath.access), 0xFFFFFFFFu);
    EXPECT_EQ(V(r->cardPolicy), 1);
    const tagNetSpeed whole{0, 0, 0, 235959, 0, 0};
    // The first speed entry ends at 235959 with every other field zero, and the second is null,
    // ending the list.
    EXPECT_EQ(std::memcmp(&r->netspeed[0], &whole, sizeof whole), 0);
    EXPECT_TRUE(isnull_speed(&r->netspeed[1]));
  }
  {
    AccountSheetForm f(4);
    f.SetNewDefaults(Context());
    const auto* r = f.As<tagAccountFLTrans>();
    EXPECT_EQ(V(r->modified), kNow);
    EXPECT_EQ(V(r->tolerance), 2u);
    EXPECT_EQ(V(r->connection.connectTimeout), 15u);
    EXPECT_EQ(V(r->connection.sendTimeout), 60u);
    EXPECT_EQ(V(r->connection.recvTimeout), 60u);
    const tagDataPeriod day{0, 0, 235959, 900, 1};
    // Compared byte for byte against the aggregate. The second period is left unused.
    EXPECT_EQ(std::memcmp(&r->period[0], &day, sizeof day), 0);
    EXPECT_EQ(V(r->period[1].end), 0u);
    EXPECT_EQ(V(r->netspeed[0].end), 235959u);
  }
  {
    AccountSheetForm f(5);
    f.SetNewDefaults(Context());
    const auto* r = f.As<tagAccountDBService>();
    EXPECT_STREQ(r->dbinfo.owner, "sowner");
    EXPECT_STREQ(r->dbinfo.stampColumn, "sstamp");
    EXPECT_EQ(V(r->modified), kNow);
    EXPECT_EQ(V(r->expiry), inAYear);
    EXPECT_EQ(V(r->cardPolicy), 1);
    EXPECT_EQ(V(r->netspeed[0].end), 235959u);
  }
  // The client's period interval is 300 for OEM code 1 and 1800 otherwise. Its time-outs start at
  // 15, 300 and 300, and all tables are selected.
  for (int oem : {0, 1, 3}) {
    AccountSheetForm f(6);
    f.SetNewDefaults(Context(oem));
    const auto* r = f.As<tagAccountDBTrans>();
    EXPECT_STREQ(r->dbinfo.owner, "cowner");
    EXPECT_STREQ(r->dbinfo.stampColumn, "cstamp");
    EXPECT_EQ(V(r->modified), kNow);
    EXPECT_EQ(V(r->srvconn.connectTimeout), 15u);
    EXPECT_EQ(V(r->srvconn.sendTimeout), 300u);
    EXPECT_EQ(V(r->srvconn.recvTimeout), 300u);
    const tagDataPeriod day{0, 0, 235959, oem == 1 ? 300u : 1800u, 1};
    EXPECT_EQ(std::memcmp(&r->period[0], &day, sizeof day), 0) << oem;
    EXPECT_EQ(V(r->netspeed[0].end), 235959u);
    EXPECT_EQ(V(r->alltables), 1);
  }
}

// The owner names of the logon reply fill their fields, cut between characters.
TEST(AccountSheet, LongOwnerIsCutToItsField) {
  SheetContext c = Context();
  // This is 31 single bytes then one two-byte character. The stored owner ends after the 31, with
  // no half character.
  c.dbMasks[0] = std::string(31, 'a') + "\xD6\xD0";
  AccountSheetForm f(5);
  f.SetNewDefaults(c);
  EXPECT_EQ(std::string(f.As<tagAccountDBService>()->dbinfo.owner), std::string(31, 'a'));
}

TEST(AccountSheet, CopiesAreWrittenBackOnFinish) {
  AccountSheetForm sys(0);
  sys.SetNewDefaults(Context());
  // Distinct values show each copy lands in its own rights word.
  for (int w = 0; w < 6; ++w) sys.rights[w] = 0x100u + static_cast<uint32_t>(w);
  sys.cardPolicy = 3;
  // Before OK the record keeps its own values.
  EXPECT_EQ(QVDRights(sys.As<tagSysAccount>()->rights, 2), 0xFFFFFFFFu);
  sys.FinishRecord();
  for (int w = 0; w < 6; ++w) EXPECT_EQ(QVDRights(sys.As<tagSysAccount>()->rights, w), 0x100u + w);
  // Only the six copied words are written, and the rest keep their defaults.
  for (int w = 6; w < 16; ++w) EXPECT_EQ(QVDRights(sys.As<tagSysAccount>()->rights, w), 0xFFFFFFFFu);
  EXPECT_EQ(sys.As<tagSysAccount>()->cardPolicy, 3);

  for (int kind : {1, 2}) {
    AccountSheetForm f(kind);
    f.SetNewDefaults(Context());
    std::strcpy(f.maps[0].name, "pub");
    std::strcpy(f.maps[0].path, "/srv/pub");
    const tagMapedPath* stored = kind == 1 ? f.As<tagAccountFTPUser>()->mapedpath : f.As<tagAccountFTPGroup>()->mapedpath;
    EXPECT_STREQ(stored[0].name, "");
    f.FinishRecord();
    EXPECT_STREQ(stored[0].name, "pub");
    EXPECT_STREQ(stored[0].path, "/srv/pub");
  }
  // Both service kinds write the cardPolicy copy back on finish.
  for (int kind : {3, 5}) {
    AccountSheetForm f(kind);
    f.SetNewDefaults(Context());
    f.cardPolicy = 2;
    f.FinishRecord();
    const uint8_t policy = kind == 3 ? f.As<tagAccountFLService>()->cardPolicy : f.As<tagAccountDBService>()->cardPolicy;
    EXPECT_EQ(policy, 2);
  }
}

TEST(AccountSheet, DatabaseClientTimeoutsAreRaisedOnFinish) {
  // Finish raises each time-out to at least 15, 60 and 60 and keeps larger values. For example, 14
  // goes to 15 while 16 stays.
  const struct {
    uint32_t in[3], out[3];
  } cases[] = {
      {{5, 60, 30}, {15, 60, 60}},
      {{0, 0, 0}, {15, 60, 60}},
      {{14, 59, 59}, {15, 60, 60}},
      {{16, 61, 300}, {16, 61, 300}},
  };
  for (const auto& c : cases) {
    AccountSheetForm f(6);
    tagNetConnInfo& n = f.As<tagAccountDBTrans>()->srvconn;
    n.connectTimeout = c.in[0];
    n.sendTimeout = c.in[1];
    n.recvTimeout = c.in[2];
    f.FinishRecord();
    EXPECT_EQ(V(n.connectTimeout), c.out[0]);
    EXPECT_EQ(V(n.sendTimeout), c.out[1]);
    EXPECT_EQ(V(n.recvTimeout), c.out[2]);
  }
  // The file client's time-outs are the operator's.
  AccountSheetForm flc(4);
  flc.As<tagAccountFLTrans>()->connection.connectTimeout = 5;
  flc.FinishRecord();
  EXPECT_EQ(V(flc.As<tagAccountFLTrans>()->connection.connectTimeout), 5u);
}

// A get reply: status word, then the record. Only a whole record of the asked
// account opens a sheet.
TEST(AccountSheet, FetchedReplyChecks) {
  for (int kind = 0; kind <= 6; ++kind) {
    SCOPED_TRACE(kind);
    const AccountSheetKind& k = *SheetKind(kind);
    std::string reply(4 + k.recordSize, '\0');
    const uint32_t id = 77;
    // The record's first four bytes carry id 77, and the bytes at record offset 100 mark whether
    // the record was copied.
    std::memcpy(&reply[4], &id, 4);
    // 3004 echoes the asked id where the others answer their status.
    if (kind == 0) std::memcpy(&reply[0], &id, 4);
    std::memset(&reply[4 + 100], 'x', 8);
    auto view = [](const std::string& s, size_t n) { return ReplyView{s.data(), n}; };
    const struct {
      const char* what;
      std::string bytes;
      size_t size;
      uint32_t askedId;
      bool ok;
    } cases[] = {
        {"whole", reply, reply.size(), id, true},
        {"one byte short", reply, reply.size() - 1, id, false},
        {"status only", reply, 4, id, false},
        {"another id", reply, reply.size(), id + 1, false},
        {"head 1", std::string("\x01\0\0\0", 4) + reply.substr(4), reply.size(), id, false},
    };
    // A reply shorter than status plus record, one for another id, or one with head 1 is refused.
    // A refused reply leaves the form's id 0 and its record untouched.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      AccountSheetForm f(kind);
      EXPECT_EQ(f.TakeFetched(view(c.bytes, c.size), c.askedId), c.ok);
      std::string data;
      EXPECT_EQ(ReadAccountReply(k, view(c.bytes, c.size), c.askedId, &data), c.ok);
      if (!c.ok) {
        EXPECT_EQ(f.Id(), 0u);
        EXPECT_EQ(f.Record()[100], 0);
        continue;
      }
      EXPECT_EQ(f.Id(), id);
      EXPECT_EQ(f.Record()[100], 'x');
      // The status word is kept in the data only for kinds marked statusInFile.
      EXPECT_EQ(data.size(), k.statusInFile ? 4 + k.recordSize : k.recordSize);
    }
    EXPECT_FALSE(AccountSheetForm(kind).TakeFetched(ReplyView{}, 0));
  }
}

// A user's record as 3103 gives it holds its groups' folders ("\group\name")
// and merged rules; the file form keeps its own only, closed up.
TEST(AccountSheet, FtpUserKeepsOwnFoldersAndRules) {
  auto user = std::make_unique<tagAccountFTPUser>();
  std::memset(user.get(), 0, sizeof *user);
  std::strcpy(user->mapedpath[0].name, "\\staff\\pub");
  std::strcpy(user->mapedpath[1].name, "own");
  std::strcpy(user->mapedpath[1].path, "/srv/own");
  user->ipaccess[0].origin = 1;
  user->ipaccess[0].allow = 1;
  user->ipaccess[1].allow = 1;
  user->ipaccess[1].end = 1111;
  user->netspeed[0].end = 235959;
  user->netspeed[1].origin = 2;
  user->netspeed[1].end = 120000;
  // Folder names starting with '\' and rules with a nonzero origin came from groups and go. The
  // own entries that remain move up to fill from slot 0.
  KeepOwnFtpFolders(user.get());
  EXPECT_STREQ(user->mapedpath[0].name, "own");
  EXPECT_STREQ(user->mapedpath[0].path, "/srv/own");
  EXPECT_STREQ(user->mapedpath[1].name, "");
  EXPECT_EQ(V(user->ipaccess[0].origin), 0);
  EXPECT_EQ(V(user->ipaccess[0].end), 1111u);
  EXPECT_TRUE(isnull_ipaccess(&user->ipaccess[1]));
  EXPECT_EQ(V(user->netspeed[0].end), 235959u);
  EXPECT_TRUE(isnull_speed(&user->netspeed[1]));
}

}  // namespace
}  // namespace acctforms
