/*
 * Tests IQVIniCtrl, an INI-file store that holds passwords and connection, rule and folder records
 * as '|'-separated key values. The fixture gives each test a file in a temporary folder and a
 * generator with a fixed seed, so every run draws the same random texts and numbers. SaveAndReopen
 * saves through one store, writes the file and opens a second store on it, so round trips pass
 * through the disk. Loaded records are compared byte for byte with memcmp, and each QVICanStore*
 * predicate is checked against what the matching saver accepts, with a refused save leaving the
 * store not dirty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvinfoctrl/storable.h"
#include "qvmemory/fields.h"
#include "temp_folder.h"

namespace {

// Each test gets its own TempFolder, and rng_ is seeded with 1234, so a failing round can be
// reproduced exactly.
class IniRecords : public ::testing::Test {
 protected:
  // Every store in a test opens this same path, so a store opened later reads what an earlier one
  // saved.
  std::string File() const { return folder_ / "account.ini"; }
  // Saves through one store, writes the file and reads it into a fresh store.
  template <class Save>
  std::unique_ptr<IQVIniCtrl> SaveAndReopen(Save save) {
    {
      // The constructor takes a printf-style format, so "%s" stops characters in the path from
      // being read as directives. The inner block ends this store's life before the second store
      // is constructed.
      IQVIniCtrl ini("%s", File().c_str());
      save(ini);
      // EXPECT rather than ASSERT lets the reopen still run when Save does not return 1.
      EXPECT_EQ(ini.Save(), 1);
    }
    return std::make_unique<IQVIniCtrl>("%s", File().c_str());
  }

  // The length is drawn uniformly from [0 or 1, maxLen]. A double-byte pair (lead 0xB0..0xEF,
  // trail 0xA1..0xFE) is added only when two or more bytes are still missing, so the text is never
  // longer than len. For example, maxLen 63 never gives more than 63 bytes.
  std::string RandomText(size_t maxLen, bool allowEmpty = true) {
    // Printable ASCII (no '|'), and GBK double-byte characters.
    size_t len = std::uniform_int_distribution<size_t>(allowEmpty ? 0 : 1, maxLen)(rng_);
    std::string s;
    while (s.size() < len) {
      if (len - s.size() >= 2 && rng_() % 5 == 0) {
        s += static_cast<char>(0xB0 + rng_() % 0x40);
        s += static_cast<char>(0xA1 + rng_() % 0x5E);
      } else {
        // ' ' + 0..94 spans 0x20..0x7E. '|' is turned into '_' so random texts never hold the
        // separator, and round trips can expect exact equality.
        char c = static_cast<char>(' ' + rng_() % 95);
        s += c == '|' ? '_' : c;
      }
    }
    return s;
  }
  uint32_t U32() { return static_cast<uint32_t>(rng_()); }

  TempFolder folder_;
  std::mt19937 rng_{1234};
};

// SetPasswd writes "flag|text": flag 1 keeps clear text, while flag 0 writes "0|" followed by
// EncodeStoredPassword of the text. The flag is kept in one byte, so 257 is stored as "1" and
// reads back as 1.
TEST_F(IniRecords, StoredPasswords) {
  IQVIniCtrl ini("%s", File().c_str());
  char out[64];
  // Starting at 9 shows that GetPasswd really writes the flag, including the zero cases.
  unsigned char flag = 9;
  struct Case {
    const char* password;
    unsigned flag;
    const char* stored;  // null: enciphered, compared by decoding
  } cases[] = {{"clear text", 1, "1|clear text"}, {"", 0, "0|"}, {"secret", 0, nullptr}, {"x", 257, "1|x"}};
  for (const Case& c : cases) {
    ASSERT_EQ(ini.SetPasswd("users", "pw", c.password, c.flag), 1);
    if (c.stored) EXPECT_STREQ(ini.GetKey("users", "pw"), c.stored);
    else EXPECT_EQ(std::string(ini.GetKey("users", "pw")), "0|" + EncodeStoredPassword(c.password));
    ini.GetPasswd("users", "pw", out, &flag);
    EXPECT_STREQ(out, c.password);
    EXPECT_EQ(flag, static_cast<unsigned char>(c.flag));
  }
  // A value with no '|' reads back as an empty password with flag 0.
  ini.SetString("users", "pw", "no bar");
  ini.GetPasswd("users", "pw", out, &flag);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(flag, 0);
  // A password holding a line break is refused with 0.
  EXPECT_EQ(ini.SetPasswd("users", "pw", "two\nlines", 1), 0);

  // Random passwords survive the file.
  std::vector<std::string> passwords;
  // The 100 random passwords of up to 63 bytes are saved with flag 0, so each one reaches the file
  // enciphered and must decode to the same bytes.
  auto again = SaveAndReopen([&](IQVIniCtrl& store) {
    for (int i = 0; i < 100; ++i) {
      passwords.push_back(RandomText(63));
      // KEY formats the key names "pw0" to "pw99". An ASSERT failing here returns only from the
      // lambda.
      ASSERT_EQ(store.SetPasswd("users", store.KEY("pw%d", i), passwords.back().c_str(), 0), 1);
    }
  });
  for (int i = 0; i < 100; ++i) {
    again->GetPasswd("users", again->KEY("pw%d", i), out, &flag);
    EXPECT_EQ(std::string(out), passwords[i]) << i;
  }
}

// Both sides start zeroed with {}, so memcmp over the whole struct passes only if loading sets
// every field exactly as it was saved.
TEST_F(IniRecords, ConnectionRecordsRoundTrip) {
  for (int round = 0; round < 20; ++round) {
    tagNetConnInfo net{};
    net.flags = U32();
    qvm::SetField(net.name, RandomText(63));
    qvm::SetField(net.host, RandomText(63));
    net.port = U32();
    qvm::SetField(net.soapHost, RandomText(63));
    net.soapPort = U32();
    qvm::SetField(net.pipeName, RandomText(63));
    qvm::SetField(net.localPath, RandomText(199));
    qvm::SetField(net.proxyHost, RandomText(63));
    net.proxyPort = U32();
    qvm::SetField(net.proxyUser, RandomText(63));
    qvm::SetField(net.proxyPassword, RandomText(63));
    net.connectTimeout = U32();
    net.sendTimeout = U32();
    net.recvTimeout = U32();
    qvm::SetField(net.user, RandomText(63));
    qvm::SetField(net.password, RandomText(63));

    tagDBConnInfo db{};
    // kind and codeMap stay within 0..3, and the owner is never empty, because an empty owner is
    // filled in on load (see ConnectionDefaults).
    db.kind = static_cast<uint8_t>(rng_() % 4);
    db.flags = static_cast<uint8_t>(rng_());
    qvm::SetField(db.server, RandomText(63));
    qvm::SetField(db.database, RandomText(63));
    qvm::SetField(db.user, RandomText(63));
    qvm::SetField(db.owner, RandomText(31, false));
    db.charset = static_cast<int32_t>(U32());
    db.clientId = static_cast<int32_t>(U32());
    db.codeMap = static_cast<int32_t>(rng_() % 4);
    qvm::SetField(db.password, RandomText(63));
    qvm::SetField(db.stampColumn, RandomText(63));

    auto again = SaveAndReopen([&](IQVIniCtrl& ini) {
      EXPECT_EQ(ini.SaveConnInfo("peer", &net), 1);
      EXPECT_EQ(ini.SaveDBInfo("db", &db), 1);
    });
    tagNetConnInfo net2{};
    tagDBConnInfo db2{};
    EXPECT_EQ(again->LoadConnInfo("peer", &net2), 1);
    EXPECT_EQ(again->LoadDBInfo("db", &db2), 1);
    EXPECT_EQ(std::memcmp(&net, &net2, sizeof(net)), 0) << "round " << round;
    EXPECT_EQ(std::memcmp(&db, &db2, sizeof(db)), 0) << "round " << round;
  }
}

// A section with no keys still yields timeouts of 15, 60 and 60.
TEST_F(IniRecords, ConnectionDefaults) {
  IQVIniCtrl ini("%s", File().c_str());
  tagNetConnInfo net{};
  ini.LoadConnInfo("nothing", &net);
  EXPECT_EQ(uint32_t(net.connectTimeout), 15u);
  EXPECT_EQ(uint32_t(net.sendTimeout), 60u);
  EXPECT_EQ(uint32_t(net.recvTimeout), 60u);

  // The first dbserver field packs kind and flags: 770 = 3 * 256 + 2 gives kind 2 and flags 3.
  // With no owner key, kind 0 takes "dbo", and otherwise the owner is the dbuser name cut to 31
  // characters, as the 40-character case shows.
  struct Case {
    const char* dbserver;
    const char* dbuser;
    const char* owner;
    uint8_t kind, flags;
  } cases[] = {
      {"0|srv|base", "sa|", "dbo", 0, 0},
      {"1|srv|base", "maria|", "maria", 1, 0},
      {"770|srv|base", "0123456789012345678901234567890123456789|", "0123456789012345678901234567890", 2, 3},
  };
  for (const Case& c : cases) {
    ini.SetString("db", "dbserver", c.dbserver);
    ini.SetString("db", "dbuser", c.dbuser);
    tagDBConnInfo db{};
    ini.LoadDBInfo("db", &db);
    EXPECT_STREQ(db.owner, c.owner);
    EXPECT_EQ(db.kind, c.kind);
    EXPECT_EQ(uint32_t(db.flags), c.flags);
  }

  // QVIDBScript writes into out and returns it. Kinds 0 and 1 give a prefixed
  // "[server].[database]", kind 2 gives only the server, kind 3 has no prefix, and an empty server
  // gives "".
  struct Script {
    uint8_t kind;
    const char* server;
    const char* expected;
  } scripts[] = {{0, "srv", "MSSQL:[srv].[base]"}, {1, "srv", "MYSQL:[srv].[base]"}, {2, "srv", "ORACLE:[srv]"},
                 {3, "srv", "[srv].[base]"},       {0, "", ""}};
  for (const Script& s : scripts) {
    tagDBConnInfo db{};
    db.kind = s.kind;
    qvm::SetField(db.server, s.server);
    qvm::SetField(db.database, "base");
    char out[160];
    EXPECT_STREQ(QVIDBScript(out, sizeof(out), &db), s.expected);
  }
}

TEST_F(IniRecords, RuleListsAtTheirLargestRoundTrip) {
  std::vector<tagIPAccess> ip(64);
  // One address octet: one time in four a wildcard form, otherwise a decimal value in 0..255.
  auto part = [&](char (&p)[4]) {
    const char* forms[] = {"*", "1?", "2*", "?"};
    if (rng_() % 4 == 0) qvm::SetField(p, forms[rng_() % 4]);
    else qvm::SetField(p, std::to_string(rng_() % 256));
  };
  for (auto& r : ip) {
    r.allow = static_cast<uint8_t>(rng_() % 2);
    r.weekday = static_cast<uint8_t>(rng_() % 8);
    r.start = U32();
    r.end = U32();
    r.sessionLimit = U32();
    for (auto& p : r.low) part(p);
    // Only half the rules get a high part. As ListEdgeCases shows, a rule with a high part is
    // stored as a "low-high" range.
    if (rng_() % 2)
      for (auto& p : r.high) part(p);
  }
  std::vector<tagNetcardAccess> cards(64);
  for (auto& r : cards) {
    r.weekday = static_cast<uint8_t>(1 + rng_() % 7);
    r.start = U32();
    r.end = U32();
    for (auto& b : r.card) b = static_cast<uint8_t>(rng_());
  }
  std::vector<tagDataPeriod> periods(16);
  // threads is kept in 1..32, because loading clamps 0 to 1 and 99 to 32, and a clamped value
  // would not read back unchanged.
  for (auto& r : periods) r = {static_cast<uint8_t>(rng_() % 8), U32(), U32(), U32(), 1 + U32() % 32};
  std::vector<tagNetSpeed> speeds(64);
  for (auto& r : speeds) r = {0, static_cast<uint8_t>(1 + rng_() % 7), U32(), U32(), U32(), U32()};
  // Flags are never zero. Loading puts dates in ascending order unless a bit in 0xF0 is set, and
  // puts sizes in order when 0x10 is set, so the generator sorts the same way in advance. "*.*"
  // and "" load as "*", so the pattern is never empty and "*.*" becomes "x".
  auto randomMask = [&](tagFileMask& m) {
    m.flags = 1 + U32() % 0x1FFF;
    uint32_t d1 = U32(), d2 = U32(), s1 = U32(), s2 = U32();
    bool sortDates = (m.flags & 0xF0) == 0, sortSizes = (m.flags & 0x10) != 0;
    m.date1 = sortDates ? std::min(d1, d2) : d1;
    m.date2 = sortDates ? std::max(d1, d2) : d2;
    m.days = U32();
    m.size1 = sortSizes ? std::min(s1, s2) : s1;
    m.size2 = sortSizes ? std::max(s1, s2) : s2;
    std::string pattern = RandomText(31, false);
    qvm::SetField(m.pattern, pattern == "*.*" ? std::string("x") : pattern);
  };
  std::vector<tagFileMask> masks(8);
  for (auto& m : masks) randomMask(m);
  std::vector<tagAutoDelInfo> dels(16);
  for (auto& r : dels) {
    r = {1 + U32() % 0xFFFFF, static_cast<uint8_t>(rng_() % 8), U32(), U32(), U32(), U32(), U32(), U32(), U32(), {}};
    qvm::SetField(r.pattern, RandomText(31));
  }
  std::vector<tagMapedPath> folders(16);
  for (size_t i = 0; i < folders.size(); ++i) {
    auto& f = folders[i];
    f.access = U32();
    f.quotaMB = U32();
    qvm::SetField(f.name, RandomText(63, false));
    // Paths are given already normalised (single slashes, no trailing one), so loading leaves them
    // unchanged. Names are never empty.
    qvm::SetField(f.path, "/data/f" + std::to_string(i) + "/sub folder");
    // Each folder gets 1..8 masks, and the rest stay zeroed.
    size_t n = 1 + rng_() % 8;
    for (size_t m = 0; m < n; ++m) randomMask(f.masks[m]);
  }

  auto again = SaveAndReopen([&](IQVIniCtrl& ini) {
    EXPECT_EQ(ini.SaveIPAccess("rules", ip.data(), ip.size()), 1);
    EXPECT_EQ(ini.SaveNetcard("rules", cards.data(), cards.size()), 1);
    EXPECT_EQ(ini.SavePeriod("rules", periods.data(), periods.size()), 1);
    EXPECT_EQ(ini.SaveSpeed("rules", speeds.data(), speeds.size()), 1);
    EXPECT_EQ(ini.SaveFilemask("masks", masks.data(), masks.size()), 1);
    EXPECT_EQ(ini.SaveAutoDel("rules", dels.data(), dels.size()), 1);
    EXPECT_EQ(ini.SaveMapedPath("folders", folders.data(), folders.size()), 1);
  });
  // Equal only when the lengths match and every byte is the same, padding included.
  auto same = [](const auto& a, const auto& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
  };
  std::vector<tagIPAccess> ip2(64);
  // Each Load returns how many records it read.
  EXPECT_EQ(again->LoadIPAccess("rules", ip2.data(), ip2.size()), 64u);
  EXPECT_TRUE(same(ip, ip2));
  std::vector<tagNetcardAccess> cards2(64);
  EXPECT_EQ(again->LoadNetcard("rules", cards2.data(), cards2.size()), 64u);
  EXPECT_TRUE(same(cards, cards2));
  std::vector<tagDataPeriod> periods2(16);
  EXPECT_EQ(again->LoadPeriod("rules", periods2.data(), periods2.size()), 16u);
  EXPECT_TRUE(same(periods, periods2));
  std::vector<tagNetSpeed> speeds2(64);
  EXPECT_EQ(again->LoadSpeed("rules", speeds2.data(), speeds2.size()), 64u);
  EXPECT_TRUE(same(speeds, speeds2));
  std::vector<tagFileMask> masks2(8);
  EXPECT_EQ(again->LoadFilemask("masks", masks2.data(), masks2.size()), 8u);
  EXPECT_TRUE(same(masks, masks2));
  std::vector<tagAutoDelInfo> dels2(16);
  EXPECT_EQ(again->LoadAutoDel("rules", dels2.data(), dels2.size()), 16u);
  EXPECT_TRUE(same(dels, dels2));
  std::vector<tagMapedPath> folders2(16);
  EXPECT_EQ(again->LoadMapedPath("folders", folders2.data(), folders2.size()), 16u);
  EXPECT_TRUE(same(folders, folders2));
}

TEST_F(IniRecords, ListEdgeCases) {
  IQVIniCtrl ini("%s", File().c_str());
  // A refused address drops its rule and the next key takes its place.
  ini.SetString("s", "ipaccess0", "0|0|235959|1|0|192.168.1.*");
  // The 300 octet causes this rule to be dropped. The fifth field of the next key, 300, is its
  // session limit.
  ini.SetString("s", "ipaccess1", "0|0|235959|1|0|300.1.1.1");
  ini.SetString("s", "ipaccess2", "0|0|235959|1|300|10.0.0.1-10.0.0.9");
  tagIPAccess ip[4] = {};
  ASSERT_EQ(ini.LoadIPAccess("s", ip, 4), 2u);
  EXPECT_STREQ(ip[0].low[3], "*");
  EXPECT_STREQ(ip[1].high[3], "9");
  EXPECT_EQ(uint32_t(ip[1].sessionLimit), 300u);  // 32 bits, not one byte
  // Only the two loaded rules are written from the four slots, and the existing ipaccess2 key is
  // removed.
  ASSERT_EQ(ini.SaveIPAccess("s", ip, 4), 1);
  EXPECT_STREQ(ini.GetKey("s", "ipaccess1"), "0|0|235959|1|300|10.0.0.1-10.0.0.9");
  EXPECT_EQ(ini.GetKey("s", "ipaccess2"), nullptr);

  // Loading clamps threads: 0 becomes 1 and 99 becomes 32.
  ini.SetString("s", "period0", "0|0|235959|60|0");
  ini.SetString("s", "period1", "0|0|235959|60|99");
  ini.SetString("s", "period2", "0|0|235959");  // short: ends the list
  ini.SetString("s", "period3", "0|0|235959|60|5");
  tagDataPeriod periods[16] = {};
  ASSERT_EQ(ini.LoadPeriod("s", periods, 16), 2u);
  EXPECT_EQ(uint32_t(periods[0].threads), 1u);
  EXPECT_EQ(uint32_t(periods[1].threads), 32u);

  // The card bytes are written as uppercase hex without zero padding: 0x00 becomes "0" and 0x1A
  // becomes "1A".
  tagNetcardAccess card[1] = {{0, 80000, 180000, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}};
  ini.SaveNetcard("s", card, 1);
  EXPECT_STREQ(ini.GetKey("s", "card0"), "0|80000|180000|0|1A|2B|3C|4D|5E");

  tagNetSpeed five[5] = {};
  for (int i = 0; i < 5; ++i) five[i] = {0, 0, 0, 235959, uint32_t(i + 1), 1};
  ini.SaveSpeed("s", five, 5);
  ASSERT_NE(ini.GetKey("s", "netspeed4"), nullptr);
  // Saving a shorter list removes the keys past its end, here netspeed3 and netspeed4.
  ini.SaveSpeed("s", five, 3);
  EXPECT_NE(ini.GetKey("s", "netspeed2"), nullptr);
  EXPECT_EQ(ini.GetKey("s", "netspeed3"), nullptr);
  EXPECT_EQ(ini.GetKey("s", "netspeed4"), nullptr);

  // Masks as loaded: ascending dates and sizes, "*" for "" and "*.*".
  ini.SetString("m", "mask0", "1|20260201|20260101|0|0|0|*.*");
  // Flags 16 holds bit 0x10, so the dates stay in the order written, while the sizes 900 and 100
  // are swapped so that size1 is 100. The empty pattern loads as "*". In mask0, flags 1 has no
  // 0xF0 bit, so its two dates are swapped.
  ini.SetString("m", "mask1", "16|20260201|20260101|0|900|100|");
  tagFileMask masks[8] = {};
  ASSERT_EQ(ini.LoadFilemask("m", masks, 8), 2u);
  EXPECT_EQ(uint32_t(masks[0].date1), 20260101u);
  EXPECT_STREQ(masks[0].pattern, "*");
  EXPECT_EQ(uint32_t(masks[1].date1), 20260201u);  // bit 0x10 keeps the dates as they are
  EXPECT_EQ(uint32_t(masks[1].size1), 100u);
  EXPECT_STREQ(masks[1].pattern, "*");

  // Folder paths are normalised; a folder without masks takes everything.
  ini.SetString("f", "info0", "2048|10|docs");
  // Unescaped, the value is \\server\share//docs\\sub/. Backslashes become '/', repeated slashes
  // collapse except for the leading pair, and the trailing one is dropped. mask10 is mask 0 of
  // folder 1.
  ini.SetString("f", "path0", "\\\\server\\share//docs\\\\sub/");
  ini.SetString("f", "info1", "1|0|root");
  ini.SetString("f", "path1", "/srv//ftp/");
  ini.SetString("f", "mask10", "1|0|0|0|0|0|*.txt");
  tagMapedPath folders[4] = {};
  ASSERT_EQ(ini.LoadMapedPath("f", folders, 4), 2u);
  EXPECT_STREQ(folders[0].path, "//server/share/docs/sub");
  EXPECT_EQ(uint32_t(folders[0].masks[0].flags), 1u);
  EXPECT_STREQ(folders[0].masks[0].pattern, "*");
  EXPECT_STREQ(folders[1].path, "/srv/ftp");
  EXPECT_STREQ(folders[1].masks[0].pattern, "*.txt");
  EXPECT_EQ(uint32_t(folders[1].masks[1].flags), 0u);
  // Saving one folder leaves no keys of the second behind.
  ASSERT_EQ(ini.SaveMapedPath("f", folders, 1), 1);
  // The default mask that loading gave folder 0 is written as mask00.
  EXPECT_NE(ini.GetKey("f", "mask00"), nullptr);
  EXPECT_EQ(ini.GetKey("f", "info1"), nullptr);
  EXPECT_EQ(ini.GetKey("f", "path1"), nullptr);
  EXPECT_EQ(ini.GetKey("f", "mask10"), nullptr);
}

// Records that the file could not hold as they are ('|' in a field of a
// '|'-separated value, a line break): the check says so before anything is
// changed, and the saver refuses too, leaving the store as it was. What the
// check lets through is saved and reads back as it was written.
TEST_F(IniRecords, StorableChecksAndSaversAgree) {
  // One record of each kind, saved and loaded as a unit, so a single row changes one field against
  // a baseline that passes every check.
  struct Records {
    tagNetConnInfo net{};
    tagDBConnInfo db{};
    tagFileMask masks[3] = {};
    tagAutoDelInfo dels[2] = {};
    tagMapedPath folders[2] = {};
    tagIPAccess ip[2] = {};
  };
  auto good = [] {
    auto r = std::make_unique<Records>();
    qvm::SetField(r->net.user, "\xD6\xD0\xCE\xC4 user");
    qvm::SetField(r->net.host, "peer.example");
    r->net.port = 9981;
    qvm::SetField(r->net.pipeName, "\\\\.\\pipe\\qorsys\\query");
    r->net.connectTimeout = 15;
    r->db.kind = 1;
    qvm::SetField(r->db.server, "srv");
    qvm::SetField(r->db.owner, "own");
    r->masks[0].flags = 1;
    qvm::SetField(r->masks[0].pattern, "*.txt");
    r->dels[0].flags = 1;
    qvm::SetField(r->dels[0].pattern, "*.tmp");
    qvm::SetField(r->folders[0].name, "\xD6\xD0 home");
    qvm::SetField(r->folders[0].path, "/srv/home");
    r->folders[0].masks[0].flags = 1;
    qvm::SetField(r->folders[0].masks[0].pattern, "*");
    r->ip[0].allow = 1;
    r->ip[0].end = 235959;
    for (int i = 0; i < 4; ++i) qvm::SetField(r->ip[0].low[i], i < 3 ? "10" : "*");
    return r;
  };
  // Each predicate is given the same counts that save passes to its saver.
  auto check = [](const Records& r) {
    return QVICanStoreConnInfo(r.net) && QVICanStoreDBInfo(r.db) && QVICanStoreFilemask(r.masks, 3) &&
           QVICanStoreAutoDel(r.dels, 2) && QVICanStoreMapedPath(r.folders, 2) && QVICanStoreIPAccess(r.ip, 2);
  };
  auto save = [](IQVIniCtrl& ini, const Records& r) {
    // Bitwise & rather than && makes every saver run even after one refuses, and the result is 1
    // only when all of them return 1.
    return ini.SaveConnInfo("peer", &r.net) & ini.SaveDBInfo("db", &r.db) & ini.SaveFilemask("masks", r.masks, 3) &
           ini.SaveAutoDel("dels", r.dels, 2) & ini.SaveMapedPath("folders", r.folders, 2) &
           ini.SaveIPAccess("ip", r.ip, 2);
  };
  auto load = [](IQVIniCtrl& ini) {
    auto r = std::make_unique<Records>();
    ini.LoadConnInfo("peer", &r->net);
    ini.LoadDBInfo("db", &r->db);
    ini.LoadFilemask("masks", r->masks, 3);
    ini.LoadAutoDel("dels", r->dels, 2);
    ini.LoadMapedPath("folders", r->folders, 2);
    ini.LoadIPAccess("ip", r->ip, 2);
    return r;
  };
  struct Row {
    const char* what;
    std::function<void(Records&)> change;
    bool storable;
  } rows[] = {
      {"as they are", [](Records&) {}, true},
      {"a mask pattern holding '|'", [](Records& r) { qvm::SetField(r.masks[0].pattern, "*.jpg|*.png"); }, false},
      {"a mapped folder's mask holding '|'",
       [](Records& r) {
         r.folders[0].masks[1].flags = 1;
         qvm::SetField(r.folders[0].masks[1].pattern, "*.jpg|*.png");
       },
       false},
      {"a mapped folder's name holding '|'", [](Records& r) { qvm::SetField(r.folders[0].name, "na|me"); }, false},
      {"a mapped path holding LF", [](Records& r) { qvm::SetField(r.folders[0].path, "/srv/a\nb"); }, false},
      {"an automatic deletion pattern holding CR", [](Records& r) { qvm::SetField(r.dels[0].pattern, "a\rb"); },
       false},
      {"a host holding '|'", [](Records& r) { qvm::SetField(r.net.host, "evil|1234"); }, false},
      {"a proxy user holding CR LF", [](Records& r) { qvm::SetField(r.net.proxyUser, "a\r\nb"); }, false},
      {"a local path holding LF", [](Records& r) { qvm::SetField(r.net.localPath, "line\nbreak"); }, false},
      {"a database server holding '|'", [](Records& r) { qvm::SetField(r.db.server, "a|b"); }, false},
      {"a stamp column holding LF", [](Records& r) { qvm::SetField(r.db.stampColumn, "a\nb"); }, false},
      {"an IP rule address that does not read back", [](Records& r) { qvm::SetField(r.ip[0].low[0], "1|"); }, false},
      {"'|' in a mask after the list's end",
       [](Records& r) {
         // masks[1] stays zeroed, so the list ends there, and both the check and the saver accept
         // the '|' in masks[2].
         r.masks[2].flags = 1;
         qvm::SetField(r.masks[2].pattern, "a|b");
       },
       true},
      {"'|' in a folder after the first without a path",
       [](Records& r) { qvm::SetField(r.folders[1].name, "a|b"); }, true},
      {"'|' in a mapped folder's mask after its first empty one",
       [](Records& r) {
         // folders[0].masks[1] is zeroed, so this mask comes after the end of that folder's list.
         r.folders[0].masks[2].flags = 1;
         qvm::SetField(r.folders[0].masks[2].pattern, "a|b");
       },
       true},
      {"'|' where the form has no fields (pipe, path, passwords)",
       [](Records& r) {
         // These values are written on their own rather than inside a '|'-separated value, so '|'
         // is accepted there.
         qvm::SetField(r.net.pipeName, "a|b");
         qvm::SetField(r.net.localPath, "/a|b");
         qvm::SetField(r.net.password, "p|w");
         qvm::SetField(r.db.password, "p|w");
         qvm::SetField(r.folders[0].path, "/srv/a|b");
       },
       true},
  };
  // The good records are saved and written first. Saving them again changes nothing, so any
  // dirtiness after the row's save comes from the changed record alone.
  for (const Row& row : rows) {
    std::filesystem::remove(File());
    IQVIniCtrl ini("%s", File().c_str());
    ASSERT_EQ(save(ini, *good()), 1) << row.what;
    ASSERT_EQ(ini.Save(), 1);
    auto records = good();
    row.change(*records);
    EXPECT_EQ(check(*records), row.storable) << row.what;
    EXPECT_EQ(save(ini, *records), row.storable ? 1 : 0) << row.what;
    // A clean store after a refusal shows that no saver in the group wrote part of a refused
    // record.
    if (!row.storable) {
      EXPECT_FALSE(ini.IsDirty()) << row.what << ": a refused record changed the store";
      continue;
    }
    ASSERT_EQ(ini.Save(), 1);
    // What loads is what was saved: saving it again changes nothing.
    IQVIniCtrl again("%s", File().c_str());
    auto loaded = load(again);
    EXPECT_EQ(save(again, *loaded), 1) << row.what;
    EXPECT_FALSE(again.IsDirty()) << row.what;
  }
}

// Values and passwords: the same rule as the savers, before anything is stored.
TEST_F(IniRecords, StorableTexts) {
  // plain is what SetString accepts, field is what may stand inside a '|'-separated value, and
  // password is what SetPasswd accepts. CR LF inside a text and a lone CR in the middle pass as
  // plain, while a lone LF, an LF at the start or a CR at the end do not.
  struct Row {
    std::string text;
    bool plain, field, password;
  } rows[] = {
      {"", true, true, true},
      {"\xD6\xD0\xCE\xC4 and blanks", true, true, true},
      {"*.jpg|*.png", true, false, true},
      {"line one\r\nline two", true, false, false},
      {"lone\nLF", false, false, false},
      {"\nat the start", false, false, false},
      {"lone\rCR", true, false, false},
      {"CR at the end\r", false, false, false},
      {std::string(600, 'x'), true, true, true},  // cut by the store, never refused
  };
  IQVIniCtrl ini("%s", File().c_str());
  for (const Row& row : rows) {
    EXPECT_EQ(QVICanStoreText(row.text), row.plain) << row.text;
    EXPECT_EQ(QVICanStoreField(row.text), row.field) << row.text;
    EXPECT_EQ(QVICanStorePassword(row.text), row.password) << row.text;
    // SetString returns 1 exactly when QVICanStoreText accepts the value.
    EXPECT_EQ(ini.SetString("s", "k", row.text.c_str()), row.plain ? 1 : 0) << row.text;
    EXPECT_EQ(ini.SetPasswd("s", "p", row.text.c_str(), 1), row.password ? 1 : 0) << row.text;
  }
  // A section name must be non-empty, at most 31 characters and free of line breaks. The
  // 32-character name is refused by SetString too.
  for (const char* name : {"account", "@a table name of thirty-one cha"}) EXPECT_TRUE(QVICanStoreSection(name));
  for (const char* name : {"", "@a table name of thirty-two char", "a\nb"}) EXPECT_FALSE(QVICanStoreSection(name));
  EXPECT_EQ(ini.SetString("@a table name of thirty-two char", "k", "v"), 0);
}

}  // namespace
