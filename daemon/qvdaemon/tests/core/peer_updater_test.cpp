// The peer updater's queue under transfer clients calling from several threads
// while its own thread works through the entries (peers that cannot be
// reached), and its stop with entries still queued.
#include "qvdaemon/peer_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qvmemory/fields.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"

namespace {

tagNetConnInfo Unreachable() {
  tagNetConnInfo info{};
  info.flags = QV_CONN_TCP | QV_PROXY_NONE;
  qvm::SetField(info.host, "127.0.0.1");
  info.port = 1;  // nothing listens there
  info.connectTimeout = info.sendTimeout = info.recvTimeout = 2;
  return info;
}

TEST(PeerUpdater, CallbacksFromManyThreadsWhileTheUpdaterWorks) {
  QVTKeepwatch();  // today's date bounds the versions that are believed
  TempFolder root;
  const uint8_t cards[8][6] = {};
  CPeerUpdater updater(root.Path(), cards);
  ASSERT_TRUE(updater.Start());
  const uint32_t newer[4] = {20090101, 20090101, 20090101, 20090101};
  const tagNetConnInfo info = Unreachable();
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i)
        updater.OnPeerFound(t % 2 ? CPeerUpdater::ClientKind::Database : CPeerUpdater::ClientKind::File, 1, newer,
                            info);
    });
  for (auto& c : clients) c.join();
  // One entry a second: some are taken, the rest stay queued until the stop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (updater.ConnectionsMade() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(updater.ConnectionsMade(), 0u);
  EXPECT_LT(updater.QueuedPeers(), 20u);
  EXPECT_TRUE(updater.Stop(3000));
}

}  // namespace
