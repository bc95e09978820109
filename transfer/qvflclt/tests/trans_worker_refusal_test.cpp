// Runs that must not touch the mirror: a vanished or unreadable source, a home
// folder on a share that is not mounted, and home or start paths that would
// leave the tree. Each ends in status 5 with its reason, and the local tree
// (which holds what a mode-0 download would delete) stays as it was.
#include <gtest/gtest.h>

#include "mirror_fixture.h"

namespace {

class RefusedRun : public MirrorFixture {
 protected:
  // Waits for the account's online entry to report status 5; its text, or "" on time-out.
  std::string FailureText(int timeoutMs = 15000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      tagOnlineInfo rows[8];
      const unsigned long n = client_->m_online.GetList(rows, 8);
      for (unsigned long i = 0; i < n; ++i)
        if (rows[i].status == 5) return qvm::GetField(rows[i].remark);
      qvplat::SleepMs(20);
    }
    return "";
  }
};

TEST_F(RefusedRun, TheMirrorStaysAndTheReasonIsShown) {
  struct Case {
    const char* what;
    void (*change)(tagAccountFLTrans& a, const std::string& remote);
    const char* reason;  // part of the status text
  } cases[] = {
      {"the remote folder renamed away",
       [](tagAccountFLTrans&, const std::string& remote) { fs::rename(remote, remote + ".away"); }, "not a folder"},
      {"the remote folder replaced by a file",
       [](tagAccountFLTrans&, const std::string& remote) {
         fs::remove_all(remote);
         PutFile(remote, "a file now", 1700000000);
       },
       "not a folder"},
      {"the start folder gone from the remote side",
       [](tagAccountFLTrans& a, const std::string& remote) {
         fs::create_directories(remote + "/gone");
         qvm::SetField(a.startpath, "/gone/");
         fs::remove_all(remote + "/gone");
       },
       "mirror failed"},
      {"a home folder on a share that is not mounted",
       [](tagAccountFLTrans& a, const std::string&) { qvm::SetField(a.louser, "shareuser"); }, "share"},
      {"a relative home folder",
       [](tagAccountFLTrans& a, const std::string&) { qvm::SetField(a.homepath, "relative/home"); }, "absolute"},
      {"a start path that climbs out of the home folder",
       [](tagAccountFLTrans& a, const std::string&) { qvm::SetField(a.startpath, "/../"); }, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp_ / (std::string("refused") + std::to_string(&c - cases));
    const std::string home = root + "/local", remote = root + "/remote";
    PutFile(home + "/kept.txt", "a mirror that a download would empty", now_ - 86400);
    PutFile(home + "/gone/kept.txt", "also in the start folder", now_ - 86400);
    fs::create_directories(remote);
    tagAccountFLTrans a = PathAccount(0, home, remote);
    qvm::SetField(a.connection.name, "refused" + std::to_string(&c - cases));
    c.change(a, remote);
    const unsigned long id = Store(a);
    Tick();
    client_->OnControl(2, 0);
    EXPECT_NE(FailureText().find(c.reason), std::string::npos);
    EXPECT_TRUE(fs::exists(home + "/kept.txt"));
    EXPECT_TRUE(fs::exists(home + "/gone/kept.txt"));
    tagAccountFLTrans stored{};
    ASSERT_EQ(client_->GetUserInfo(id, &stored), 0u);
    EXPECT_EQ(stored.lastaccess, 0u);
    EXPECT_EQ(client_->DelAccount(id), 0u);
  }
}

}  // namespace

namespace {

TEST_F(RefusedRun, FailedPassesBackOff) {
  // The start folder is missing on the remote side: every pass fails. Retries
  // wait 1 s, then 2 s, 4 s...: the gaps between logons are taken as each
  // logon shows, so a slow machine only makes them longer.
  PutFile(local_ + "/kept.txt", "kept", now_ - 86400);
  tagAccountFLTrans a = PathAccount(0, local_, remote_);
  qvm::SetField(a.startpath, "/missing/");
  const unsigned long id = Store(a);
  Tick();
  client_->OnControl(2, 0);
  std::vector<int64_t> seen;  // when the count of logons grew to 1, 2 and 3
  for (const uint64_t end = qvplat::MonotonicMs() + 30000; seen.size() < 3 && qvplat::MonotonicMs() < end;) {
    tagTransDayInfo days[QVP_TRANS_DAYS];
    client_->GetTransInfo(id, days);
    while (seen.size() < std::min<size_t>(days[0].logons, 3)) seen.push_back(qvplat::MonotonicMs());
    qvplat::SleepMs(10);
  }
  ASSERT_EQ(seen.size(), 3u);
  // Bounds below 1 s and 2 s leave room for a late look at the count.
  EXPECT_GE(seen[1] - seen[0], 800);
  EXPECT_GE(seen[2] - seen[1], 1600);
  EXPECT_TRUE(fs::exists(local_ + "/kept.txt"));
}

}  // namespace
