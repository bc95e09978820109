// The real worker inside the account store: stops in the middle of a run, and
// the store's calls racing a running worker (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mirror_fixture.h"
#include "qvrecords/file_rules.h"

namespace {

class StoreWorker : public MirrorFixture {
 protected:
  void ManyFiles(const std::string& folder, int n) {
    for (int i = 0; i < n; ++i)
      PutFile(folder + "/f" + std::to_string(i / 100) + "/n" + std::to_string(i) + ".dat", std::string(64, 'x'),
              now_ - 86400);
  }
  static size_t Count(const std::string& folder) {
    size_t n = 0;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(folder, ec)) n += e.is_regular_file();
    return n;
  }
};

// A run stopped before its mirror was whole is not done: the account's window
// of one run an hour takes it up again at once, and only the run that
// completes counts. Counted as done, the stopped run would keep the rest of
// the mirror waiting an hour.
TEST_F(StoreWorker, AStoppedRunIsNotDone) {
  constexpr int kFiles = 1500;
  ManyFiles(remote_, kFiles);
  tagAccountFLTrans a = PathAccount(0, local_, remote_);
  a.period[0] = tagDataPeriod{0, 0, 235959, 3600, 1};  // every day, all day, a run an hour
  const unsigned long id = Store(a);
  auto lastaccess = [&] {
    tagAccountFLTrans stored{};
    EXPECT_EQ(client_->GetUserInfo(id, &stored), 0u);
    return stored.lastaccess;
  };
  auto status = [&]() -> int {
    tagOnlineInfo rows[8];
    const unsigned long n = client_->m_online.GetList(rows, 8);
    for (unsigned long i = 0; i < n; ++i)
      if (qvm::GetField(rows[i].user) == "mirror") return static_cast<int>(rows[i].status);
    return -1;
  };
  for (int waited = 0; waited < 20000 && Count(local_) < 20; waited += 1) qvplat::SleepMs(1);
  ASSERT_EQ(status(), 3) << "the window did not start a run";
  client_->OnControl(3, 0);
  // The stopped run shows idle until the window takes it up again a second later.
  for (int waited = 0; waited < 20000 && status() != 0; waited += 1) qvplat::SleepMs(1);
  EXPECT_EQ(lastaccess(), 0u);
  EXPECT_LT(Count(local_), static_cast<size_t>(kFiles)) << "the run was not interrupted";
  for (int waited = 0; waited < 60000 && lastaccess() == 0; waited += 20) qvplat::SleepMs(20);
  EXPECT_EQ(lastaccess(), TMTick.load());
  EXPECT_EQ(RsyncChanges(remote_, local_, "-t --delete"), "");
}

TEST_F(StoreWorker, StoreCallsRaceARunningWorker) {
  ManyFiles(remote_, 400);
  tagAccountFLTrans a = PathAccount(0, local_, remote_);
  const unsigned long id = Store(a);
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (int i = 0; !done.load(); ++i) {
      client_->OnControl(i % 2 ? 3 : 2, 0);
      qvplat::SleepMs(3);
    }
  });
  std::thread minute([&] {
    while (!done.load()) {
      client_->OnMinute();
      tagTransDayInfo days[QVP_TRANS_DAYS];
      client_->GetTransInfo(id, days);
      qvplat::SleepMs(5);
    }
  });
  for (int i = 0; i < 15; ++i) {
    tagAccountFLTrans changed = a;
    changed.tolerance = static_cast<uint32_t>(i);
    EXPECT_EQ(client_->SetUserInfo(id, &changed), 0u);  // stops the running worker, starts a new one
    qvplat::SleepMs(40);
  }
  client_->OnControl(2, 0);
  qvplat::SleepMs(50);
  EXPECT_EQ(client_->DelAccount(id), 0u);  // during a run
  done.store(true);
  control.join();
  minute.join();

  // The store still runs accounts afterwards, and the mirror completes.
  tagAccountFLTrans again = PathAccount(0, local_, remote_);
  qvm::SetField(again.connection.name, "again");
  const unsigned long second = Store(again);
  ASSERT_TRUE(Run(second));
  EXPECT_EQ(RsyncChanges(remote_, local_, "-t --delete"), "");
  tagTransDayInfo days[QVP_TRANS_DAYS];
  client_->GetTransInfo(second, days);
  EXPECT_GE(days[0].logons, 1u);
}

}  // namespace

namespace {

TEST_F(StoreWorker, ActionZeroRunsOnlyTheNamedAccount) {
  PutFile(remote_ + "/one.txt", "1", now_ - 86400);
  tagAccountFLTrans a = PathAccount(0, local_ + "/a", remote_);
  tagAccountFLTrans b = PathAccount(0, local_ + "/b", remote_);
  qvm::SetField(a.connection.name, "first");
  qvm::SetField(b.connection.name, "second");
  const unsigned long first = Store(a), second = Store(b);
  auto lastaccess = [&](unsigned long id) {
    tagAccountFLTrans stored{};
    client_->GetUserInfo(id, &stored);
    return stored.lastaccess;
  };
  auto onlineId = [&](const char* name) -> int64_t {
    tagOnlineInfo rows[8];
    const unsigned long n = client_->m_online.GetList(rows, 8);
    for (unsigned long i = 0; i < n; ++i)
      if (qvm::GetField(rows[i].user) == name) return static_cast<int64_t>(rows[i].id);
    return 0;
  };
  for (int waited = 0; waited < 5000 && (!onlineId("first") || !onlineId("second")); waited += 10)
    qvplat::SleepMs(10);
  Tick();
  client_->OnControl(0, onlineId("first"));  // action 0: this account only
  for (int waited = 0; waited < 20000 && lastaccess(first) == 0; waited += 10) qvplat::SleepMs(10);
  EXPECT_EQ(lastaccess(first), TMTick.load());
  qvplat::SleepMs(300);
  EXPECT_EQ(lastaccess(second), 0u);
  EXPECT_TRUE(fs::exists(local_ + "/a/one.txt"));
  EXPECT_FALSE(fs::exists(local_ + "/b/one.txt"));
}

}  // namespace
