/*
 * Exercises the online-session registry IQVOnline: session ids, logon and logout, client status
 * categories and their move counters, 64-bit transfer totals, text setters with the change
 * counter, admission by session limits and address rules, and totals under many threads. Each test
 * builds its own registries. Ids, however, come from one sequence shared by every registry and
 * QVPGetNewID. The first test therefore depends on no id having been drawn before it runs.
 */
#include "qvplus/online.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"

namespace {

const unsigned char kAddress[4] = {10, 0, 0, 7};

// Must stay the first test of this binary: nothing before it asked for an id.
TEST(Online, IdsStartAtOneAndNeverRepeatAcrossRegistries) {
  // The two registries have different constructor arguments but draw from one counter: a gets 1, b
  // gets 2, the direct QVPGetNewID call takes 3, and a's next logon gets 4, so no id repeats
  // across registries.
  IQVOnline a(1, 0), b(0, 0);
  EXPECT_EQ(a.OnLogon("x", nullptr, nullptr), 1u);
  EXPECT_EQ(b.OnLogon("y", nullptr, nullptr), 2u);
  EXPECT_EQ(QVPGetNewID(), 3u);
  EXPECT_EQ(a.OnLogon("x", nullptr, nullptr), 4u);
}

TEST(Online, LogonAndLogoutKeepTheEntryAndCounts) {
  IQVOnline reg(1, 0);
  // The address and remark are copied into the entry; GetOnline fills a tagOnlineInfo whose text
  // fields are read through qvm::GetField.
  uint64_t id = reg.OnLogon("alice", kAddress, "via ftp");
  tagOnlineInfo info{};
  ASSERT_EQ(reg.GetOnline(id, &info), 1);
  EXPECT_EQ(qvm::GetField(info.user), "alice");
  EXPECT_EQ(qvm::GetField(info.remark), "via ftp");
  EXPECT_EQ(std::memcmp(info.address, kAddress, 4), 0);
  EXPECT_EQ(reg.GetCount(nullptr), 1u);
  // User names are matched without regard to case, so "ALICE" counts alice's session; a null name
  // counts every session.
  EXPECT_EQ(reg.GetCount("ALICE"), 1u);

  // An id that was never issued: Logout still sets the caller's variable to zero and, like a zero
  // id, leaves the change counter untouched.
  uint64_t unknown = id + 1000;
  uint64_t before = reg.ChangeCounter();
  reg.Logout(unknown, nullptr);
  EXPECT_EQ(unknown, 0u);
  uint64_t zero = 0;
  reg.Logout(zero, nullptr);
  EXPECT_EQ(reg.ChangeCounter(), before);

  tagOnlineInfo gone{};
  // Logout copies the entry out before removing it, so gone.user and gone.id stay readable while
  // the registry no longer finds the id.
  reg.Logout(id, &gone);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(qvm::GetField(gone.user), "alice");
  EXPECT_EQ(reg.GetCount(nullptr), 0u);
  EXPECT_EQ(reg.GetOnline(gone.id, &info), 0);
  uint64_t logons = 0;
  // The logon total in the second slot is cumulative and stays at 1 after the only session has
  // left.
  reg.GetInfo(nullptr, &logons, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(logons, 1u);
}

TEST(Online, ClientStatusMovesBetweenCategories) {
  IQVOnline reg(0, 0);
  uint64_t id = reg.OnLogon("job", nullptr, nullptr);
  struct Step {
    unsigned long status;
    const char* text;
    unsigned long busy, idle, failed;
    uint64_t busyMoves, failedMoves;
    bool changes;
  };
  // In this table 1 counts as idle, 2 to 4 as busy and 5 as failed. busyMoves grows only when a
  // session enters busy from another category: idle 1 to busy 2 makes it 2, but 3 to 4 does not.
  // failedMoves grows only on entry into failed.
  const Step steps[] = {
      {3, "copying", 1, 0, 0, 1, 0, true},
      {3, "copying", 1, 0, 0, 1, 0, false},  // same status and text: nothing moves
      {4, "copying", 1, 0, 0, 1, 0, true},   // busy to busy is no new move
      {5, "failed", 0, 0, 1, 1, 1, true},
      {1, nullptr, 0, 1, 0, 1, 1, true},
      {2, nullptr, 1, 0, 0, 2, 1, true},
      {9, "odd", 0, 0, 0, 2, 1, true},  // above 5: no category
  };
  for (const Step& s : steps) {
    uint64_t before = reg.ChangeCounter();
    reg.SetStatus(id, s.status, s.text);
    unsigned long busy, idle, failed;
    uint64_t busyMoves, failedMoves;
    // For this registry the second and third GetInfo slots are read as moves into busy and failed,
    // while the registry in the logon test returns its logon total from the second slot.
    reg.GetInfo(nullptr, &busyMoves, &failedMoves, &busy, &idle, &failed, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(busy, s.busy) << s.status;
    EXPECT_EQ(idle, s.idle) << s.status;
    EXPECT_EQ(failed, s.failed) << s.status;
    EXPECT_EQ(busyMoves, s.busyMoves) << s.status;
    EXPECT_EQ(failedMoves, s.failedMoves) << s.status;
    // The counter changes whenever status or text differs, even for 3 to 4, which moves no
    // category.
    EXPECT_EQ(reg.ChangeCounter() != before, s.changes) << s.status;
  }
  // A session that leaves while failed is also taken out of the failed count.
  reg.SetStatus(id, 5, nullptr);
  reg.Logout(id, nullptr);
  unsigned long failed = 1;
  reg.GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &failed, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(failed, 0u);
}

TEST(Online, AmountsCarryPastThirtyTwoBits) {
  IQVOnline reg(1, 0);
  uint64_t id = reg.OnLogon("big", nullptr, nullptr);
  // Each call adds to two 64-bit totals: amount1 gets 0xFFFFFFFF + 2 = 0x100000001 and amount2
  // gets 3 + 0x100000000 = 0x100000003, both beyond 32 bits.
  reg.AddTransInfo(id, 0xFFFFFFFFull, 3);
  reg.AddTransInfo(id, 2, 0x100000000ull);
  // count1 sums 0xFFFFFFFF + 1 = 0x100000000 although each increment fits in 32 bits; count2
  // reaches 2.
  reg.AddTransCount(id, 0xFFFFFFFFul, 1);
  reg.AddTransCount(id, 1, 1);
  tagOnlineInfo info{};
  reg.GetOnline(id, &info);
  EXPECT_EQ(+info.amount1, 0x100000001ull);
  EXPECT_EQ(+info.amount2, 0x100000003ull);
  EXPECT_EQ(+info.count1, 0x100000000ull);
  uint64_t a1, a2, c1, c2;
  // The registry-wide totals in the last four GetInfo slots carry the same 64-bit sums as the
  // single session.
  reg.GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &a1, &a2, &c1, &c2);
  EXPECT_EQ(a1, 0x100000001ull);
  EXPECT_EQ(a2, 0x100000003ull);
  EXPECT_EQ(c1, 0x100000000ull);
  EXPECT_EQ(c2, 2u);
}

TEST(Online, TextSettersChangeOnlyWhenSomethingDiffers) {
  IQVOnline reg(1, 0);
  uint64_t id = reg.OnLogon("u", nullptr, nullptr);
  // c tracks the expected counter; each ++c marks a call that must register exactly one change.
  uint64_t c = reg.ChangeCounter();
  reg.SetCurrInfo(id, "file.txt", 1, 2, 3, 4, 5);
  EXPECT_EQ(reg.ChangeCounter(), ++c);
  reg.SetCurrInfo(id, "file.txt", 1, 2, 3, 4, 5);
  EXPECT_EQ(reg.ChangeCounter(), c);
  reg.SetCurrInfo(id, nullptr, 1, 2, 3, 4, 5);  // null text with a stored item: unchanged
  EXPECT_EQ(reg.ChangeCounter(), c);
  reg.SetCurrInfo(id, nullptr, 1, 2, 3, 4, 6);
  EXPECT_EQ(reg.ChangeCounter(), ++c);
  // After SetCurrInfo has stored "file.txt", SetSrvurl with the same text counts no change; null
  // clears it once, and a second null finds nothing to change.
  reg.SetSrvurl(id, "file.txt");
  EXPECT_EQ(reg.ChangeCounter(), c);
  reg.SetSrvurl(id, nullptr);
  EXPECT_EQ(reg.ChangeCounter(), ++c);
  reg.SetSrvurl(id, nullptr);
  EXPECT_EQ(reg.ChangeCounter(), c);
  std::string longName(100, 'n');
  reg.SetCLNT(id, longName.c_str());
  reg.SetRemark(id, std::string(300, 'r').c_str());
  tagOnlineInfo info{};
  reg.GetOnline(id, &info);
  // The client name keeps its first 31 characters and the remark its first 179; longer input is
  // cut, not refused.
  EXPECT_EQ(qvm::GetField(info.client), longName.substr(0, 31));
  EXPECT_EQ(qvm::GetField(info.remark).size(), 179u);
  reg.SetRemark(id + 99, "nobody");
  // SetCLNT and SetRemark added one change each; a remark for an id that is not online adds none.
  EXPECT_EQ(reg.ChangeCounter(), c + 2);
}

// Builds an address rule that matches on its low pattern only and applies all day, from 0 through
// 235959. It carries a per-user session limit, and its high parts stay empty.
tagIPAccess Rule(uint8_t allow, const char* a, const char* b, const char* c, const char* d, uint32_t limit) {
  tagIPAccess r{};
  r.allow = allow;
  r.end = 235959;
  r.sessionLimit = limit;
  qvm::SetField(r.low[0], a);
  qvm::SetField(r.low[1], b);
  qvm::SetField(r.low[2], c);
  qvm::SetField(r.low[3], d);
  return r;
}

TEST(Online, AdmissionChecksLimitsThenRules) {
  // Each list ends with a zeroed rule, and the counts passed below include that terminator.
  const tagIPAccess refuseAll[] = {Rule(0, "*", "*", "*", "*", 0), {}};
  // The first rule admits 10.0.0.* with a limit of two sessions per user; the second refuses
  // everything else.
  const tagIPAccess allowTwo[] = {Rule(1, "10", "0", "0", "*", 2), Rule(0, "*", "*", "*", "*", 0), {}};
  const unsigned char other[4] = {192, 168, 1, 1};
  {
    // A registry with 10 as its second argument, already holding ten sessions.
    IQVOnline reg(1, 10);
    for (int i = 0; i < 10; ++i) reg.OnLogon("u", nullptr, nullptr);
    // The session limit answers before any rule is looked at.
    EXPECT_EQ(reg.CHKAccess("v", kAddress, refuseAll, 2, 0), unsigned(QV_ERR_OVERMAX));
  }
  IQVOnline reg(1, 0);
  EXPECT_EQ(reg.CHKAccess("u", kAddress, refuseAll, 2, 0), unsigned(QV_ERR_IPADDRESS));
  EXPECT_EQ(reg.CHKAccess("u", kAddress, allowTwo, 3, 0), 0u);
  EXPECT_EQ(reg.CHKAccess("u", other, allowTwo, 3, 0), unsigned(QV_ERR_IPADDRESS));
  // Sessions for "u" and "U" count together, so the allowing rule's limit of two is reached for u,
  // while w, with no sessions, is still admitted.
  reg.OnLogon("u", kAddress, nullptr);
  reg.OnLogon("U", kAddress, nullptr);
  EXPECT_EQ(reg.CHKAccess("u", kAddress, allowTwo, 3, 0), unsigned(QV_ERR_OVERMAX));
  EXPECT_EQ(reg.CHKAccess("w", kAddress, allowTwo, 3, 0), 0u);
  // Without rules the last argument acts as a per-user limit: two existing sessions pass a limit
  // of 3 and are refused at 2.
  EXPECT_EQ(reg.CHKAccess("u", kAddress, nullptr, 0, 3), 0u);
  EXPECT_EQ(reg.CHKAccess("u", kAddress, nullptr, 0, 2), unsigned(QV_ERR_OVERMAX));
}

// Separate check-then-logon lets racing logons pass a limit together; the
// combined call admits exactly the limit.
TEST(Online, CombinedCheckAndLogonHoldsTheLimitUnderRace) {
  // Ten rounds of 32 threads racing for ten places give the race many chances; each admitted
  // thread must also receive a nonzero id.
  for (int round = 0; round < 10; ++round) {
    IQVOnline reg(1, 10);
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i)
      threads.emplace_back([&reg, &admitted] {
        uint64_t id = 0;
        // CheckAndLogon returns 0 on admission and writes the new id; a refused thread's id stays
        // 0.
        if (reg.CheckAndLogon("u", kAddress, nullptr, 0, 0, nullptr, &id) == 0 && id != 0) ++admitted;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted.load(), 10);
    EXPECT_EQ(reg.GetCount(nullptr), 10u);
  }
}

TEST(Online, ThirtyTwoThreadsLeaveExactTotals) {
  constexpr int kThreads = 32, kRounds = 200;
  IQVOnline server(1, 0), client(0, 0);
  std::vector<std::thread> threads;
  // Each round draws one server and one client session. Every client session passes through busy
  // and failed into idle, and only odd rounds log the client out, so half of them remain.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        uint64_t s = server.OnLogon("user", kAddress, nullptr);
        uint64_t c = client.OnLogon("job", nullptr, nullptr);
        server.AddTransInfo(s, 0x100000000ull, 1);
        server.AddTransCount(s, 1, 2);
        server.SetStatus(s, r % 3, "x");
        unsigned long tick;
        server.SetAccessTime(s, &tick);
        client.SetStatus(c, 3, "busy");
        client.SetStatus(c, 5, "failed");
        client.SetStatus(c, 0, "idle");
        tagOnlineInfo list[4];
        server.GetList(list, 4);
        server.GetCount("USER");
        server.Logout(s, nullptr);
        if (r % 2) client.Logout(c, nullptr);
      }
    });
  for (auto& t : threads) t.join();
  // n = 32 × 200 = 6400 rounds. Each round adds 2^32 to amount1, 1 to amount2, and 1 and 2 to the
  // two counts, giving n << 32, n, n and 2n.
  const uint64_t n = uint64_t(kThreads) * kRounds;
  unsigned long sessions, busy, idle, failed;
  uint64_t logons, a1, a2, c1, c2, busyMoves, failedMoves;
  server.GetInfo(&sessions, &logons, nullptr, nullptr, nullptr, nullptr, &a1, &a2, &c1, &c2);
  EXPECT_EQ(sessions, 0u);
  EXPECT_EQ(logons, n);
  EXPECT_EQ(a1, n << 32);
  EXPECT_EQ(a2, n);
  EXPECT_EQ(c1, n);
  EXPECT_EQ(c2, 2 * n);
  // GetList with no buffer returns the number of sessions still held: zero on the server and n / 2
  // = 3200 on the client.
  EXPECT_EQ(server.GetList(nullptr, 0), 0u);
  client.GetInfo(nullptr, &busyMoves, &failedMoves, &busy, &idle, &failed, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(busyMoves, n);
  EXPECT_EQ(failedMoves, n);
  EXPECT_EQ(busy, 0u);
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(idle, n / 2);
  EXPECT_EQ(client.GetList(nullptr, 0), n / 2);
}

}  // namespace
