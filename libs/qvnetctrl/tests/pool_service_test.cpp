#include "qvnetctrl/pool_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "frame_test_client.h"
#include "platform/install_path.h"
#include "qvnetctrl/pipe_path.h"
#include "qvnetctrl/srv_ctrl.h"
#include "qvnetctrl/traffic.h"
#include "temp_folder.h"
#include "test_pool.h"

namespace {

std::atomic<int> g_sessionsAlive{0};
std::atomic<int> g_handlerDelayMs{0};
std::atomic<int> g_framesDirtyPastContent{0};

// A wait of a handler that only a cancel (or the test's end) ends, as a logon
// waiting for its turn: how many began, and how many a cancel ended.
std::mutex g_waitLock;
std::condition_variable g_waitWake;
bool g_waitsReleased = false;
int g_waitsBegun = 0;
int g_waitsCancelled = 0;
// A step that neither a cancel nor a stop cuts short (a long query, a slow
// disk): it ends when the test lets it, and says so as its last act.
bool g_stubbornBegun = false;
bool g_stubbornReleased = false;
std::atomic<bool> g_stubbornEnded{false};
// Requests that reached their handler, by the peer that sent them, and those
// of them whose connection was marked to close by then.
struct Handled {
  int all = 0;
  int closing = 0;
};
std::mutex g_handledLock;
std::map<std::string, Handled> g_handled;

Handled HandledFrom(const std::string& peer) {
  std::lock_guard<std::mutex> hold(g_handledLock);
  auto found = g_handled.find(peer);
  return found == g_handled.end() ? Handled() : found->second;
}

class Session : public ISRVCommand {
 public:
  Session() { ++g_sessionsAlive; }
  ~Session() override { --g_sessionsAlive; }
  const tagCmdEntry* GetCommandTable() override {
    static const tagCmdEntry table[] = {
        {0, 1, static_cast<SRVHandler>(&Session::Echo)},
        {0, 7, static_cast<SRVHandler>(&Session::Peer)},
        {0, 8, static_cast<SRVHandler>(&Session::LogOn)},
        {4, 9, static_cast<SRVHandler>(&Session::SpeakForClient)},
        {0, 10, static_cast<SRVHandler>(&Session::WaitForCancel)},
        {0, 11, static_cast<SRVHandler>(&Session::Stubborn)},
        {0, 12, static_cast<SRVHandler>(&Session::PaceReceiving)},
        {0, 13, static_cast<SRVHandler>(&Session::CountHandled)},
        {0, 0, nullptr},
    };
    return table;
  }

 private:
  // Every frame queued for sending must keep the buffer's promise: zero past its content.
  int SendData(QVMData* frame) override {
    for (uint32_t i = frame->Length(); i < frame->Capacity(); ++i) {
      if (frame->Buffer()[i] != 0) {
        ++g_framesDirtyPastContent;
        break;
      }
    }
    return ISRVCommand::SendData(frame);
  }
  bool Echo(char* body) {
    if (int ms = g_handlerDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return PostData(body, ReceivedCount()) != 0;
  }
  // As the daemon's logons do: a logged-on connection may send large frames.
  bool LogOn(char* body) {
    SetFrameCap(NETMaxFrameBytes());
    return PostData(body, ReceivedCount()) != 0;
  }
  // As a relay's 2040 does: the connection speaks for the client whose address the body holds.
  bool SpeakForClient(char* body) {
    uint32_t address;
    std::memcpy(&address, body, sizeof address);
    if (!SpeakFor(address, "client")) return false;
    const uint32_t code = 0;
    return PostData(&code, sizeof code) != 0;
  }
  void CancelWaits() override {
    std::lock_guard<std::mutex> hold(g_waitLock);
    cancelled_ = true;
    g_waitWake.notify_all();
  }
  bool WaitForCancel(char* body) {
    std::unique_lock<std::mutex> hold(g_waitLock);
    cancelled_ = false;
    ++g_waitsBegun;
    g_waitWake.notify_all();
    g_waitWake.wait(hold, [this] { return cancelled_ || g_waitsReleased; });
    if (cancelled_) ++g_waitsCancelled;
    g_waitWake.notify_all();
    hold.unlock();
    return PostData(body, ReceivedCount()) != 0;
  }
  bool Stubborn(char*) {
    std::unique_lock<std::mutex> hold(g_waitLock);
    g_stubbornBegun = true;
    g_waitWake.notify_all();
    g_waitWake.wait(hold, [] { return g_stubbornReleased; });
    g_stubbornEnded = true;
    return false;
  }
  // A byte per millisecond from now on, as an account's speed rule sets it.
  bool PaceReceiving(char* body) {
    SetRateLimits(0, 1);
    return PostData(body, ReceivedCount()) != 0;
  }
  bool CountHandled(char* body) {
    {
      std::lock_guard<std::mutex> hold(g_handledLock);
      Handled& handled = g_handled[PeerText()];
      ++handled.all;
      if (CloseMarked()) ++handled.closing;
    }
    return PostData(body, 1) != 0;
  }
  bool Peer(char*) {
    std::string text = std::to_string(PeerAddress()) + "|" + PeerText();
    return PostData(text.data(), text.size()) != 0;
  }
  bool cancelled_ = false;  // under g_waitLock
};

template <class Pred>
bool Eventually(Pred pred, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Bytes the server has not read yet of what a client sent from source (a
// loopback address) over TCP to port, as the kernel's table of TCP sockets
// shows the server's end; -1 while it shows none.
long UnreadByServer(const char* source, uint16_t clientPort, uint16_t port) {
  uint32_t address = 0;
  if (::inet_pton(AF_INET, source, &address) != 1) return -1;
  char remote[32], local[16];
  std::snprintf(remote, sizeof remote, "%08X:%04X", address, clientPort);
  std::snprintf(local, sizeof local, ":%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues;
    fields >> slot >> localAddress >> remoteAddress >> state >> queues;
    if (remoteAddress != remote || !localAddress.ends_with(local)) continue;
    const size_t colon = queues.find(':');
    if (colon == std::string::npos) return -1;
    return std::stol(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = folder_.Path();
    setenv("QORSYS_HOME", home_.c_str(), 1);
    qvplat::ResetInstallFolder();
    pool_.factory = [] { return static_cast<ISRVCtrl*>(new Session); };
  }
  void TearDown() override {
    pool_.Destory();
    g_handlerDelayMs = 0;
    EXPECT_EQ(g_sessionsAlive.load(), 0);
  }

  // Listens on a free TCP port (and the pipe when named); returns the port.
  uint16_t Start(const char* pipe = "") {
    pool_.IOPolicy(IPoolService::kPipeName, const_cast<char*>(pipe), 0);
    char err[128];
    uint16_t port = StartOnFreePort(&pool_, err);
    if (!port) ADD_FAILURE() << err;
    return port;
  }

  uint32_t Live() {
    uint32_t live, idle;
    pool_.GetCounts(&live, &idle);
    return live;
  }
  uint32_t Idle() {
    uint32_t live, idle;
    pool_.GetCounts(&live, &idle);
    return idle;
  }
  // Connections counted as not logged on, and the addresses that hold any.
  std::pair<uint32_t, uint32_t> PreLogon() {
    uint32_t total, addresses;
    pool_.GetPreLogonCounts(&total, &addresses);
    return {total, addresses};
  }

  TempFolder folder_;
  std::string home_;
  IPoolService pool_;
};

TEST_F(PoolTest, CreateWithoutListenersFailsSilently) {
  char err[128] = "untouched";
  EXPECT_EQ(pool_.Create(err), 0);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(pool_.listenersStarted, 0);
}

TEST_F(PoolTest, CreateReportsTheFailingStepAndLeavesNothingRunning) {
  qvplat::ListenResult taken = qvplat::TcpListen(0, 1);
  uint32_t port = qvplat::LocalPort(taken.fd.Get());
  pool_.IOPolicy(IPoolService::kTcpPort, &port, 0);
  pool_.IOPolicy(IPoolService::kPipeName, const_cast<char*>("\\\\.\\pipe\\t\\q"), 0);
  char err[128];
  EXPECT_EQ(pool_.Create(err), 0);
  EXPECT_STREQ(err, "bind error:98");
  EXPECT_EQ(pool_.listenersStarted, 0);
  // The pipe was never left listening.
  std::string path, why;
  ASSERT_TRUE(NETPipePath("\\\\.\\pipe\\t\\q", &path, &why));
  EXPECT_FALSE(qvplat::LocalConnect(path).Valid());
}

TEST_F(PoolTest, PipeNameKeepsItsFirst63Characters) {
  std::string name(100, 'p');
  pool_.IOPolicy(IPoolService::kPipeName, name.data(), 0);
  char got[64];
  ASSERT_EQ(pool_.IOPolicy(IPoolService::kPipeName, got, 1), 1);
  EXPECT_EQ(std::string(got), name.substr(0, 63));
  EXPECT_EQ(pool_.IOPolicy(99, got, 1), 0);
}

TEST_F(PoolTest, ServesTcpAndPipeAndShowsThePeer) {
  uint16_t port = Start("\\\\.\\pipe\\qorsys\\query");
  EXPECT_EQ(pool_.listenersStarted, IPoolService::kTcpStarted | IPoolService::kPipeStarted);
  TestFrameClient tcp;
  ASSERT_TRUE(tcp.ConnectTcp(port));
  TestReply r = tcp.Exchange(7, "x");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, std::to_string(0x0100007F) + "|127.0.0.1");
  tcp.Close();
  // The object that served TCP now serves the pipe: no address is left behind.
  ASSERT_TRUE(Eventually([&] { return Idle() == 1; }));
  TestFrameClient local;
  ASSERT_TRUE(local.ConnectLocal(home_ + "run/qorsys/query"));
  r = local.Exchange(7, "x");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, "0|");
}

TEST_F(PoolTest, MaximumOfThreeServesTwo) {
  uint32_t max = 3;
  pool_.IOPolicy(IPoolService::kMaxConnections, &max, 0);
  uint16_t port = Start();
  TestFrameClient c[3];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(c[i].ConnectTcp(port));
    ASSERT_TRUE(c[i].Exchange(1, "hi").ok);
  }
  ASSERT_TRUE(c[2].ConnectTcp(port));
  EXPECT_TRUE(c[2].ClosedByPeer());
  c[0].Close();
  ASSERT_TRUE(Eventually([&] { return Live() == 1; }));
  TestFrameClient again;
  ASSERT_TRUE(again.ConnectTcp(port));
  EXPECT_TRUE(again.Exchange(1, "hi").ok);
}

TEST_F(PoolTest, KeepsAtMostEightIdleObjectsAndReusesThem) {
  uint16_t port = Start();
  {
    TestFrameClient c[12];
    for (auto& client : c) {
      ASSERT_TRUE(client.ConnectTcp(port));
      ASSERT_TRUE(client.Exchange(1, "x").ok);
    }
    EXPECT_EQ(g_sessionsAlive.load(), 12);
  }
  ASSERT_TRUE(Eventually([&] { return Live() == 0 && g_sessionsAlive.load() == 8; }));
  EXPECT_EQ(Idle(), 8u);
  TestFrameClient next;
  ASSERT_TRUE(next.ConnectTcp(port));
  EXPECT_TRUE(next.Exchange(1, "x").ok);
  EXPECT_EQ(g_sessionsAlive.load(), 8);
  EXPECT_EQ(Idle(), 7u);
}

TEST_F(PoolTest, IdleConnectionsCloseAfterThreeMinuteTicks) {
  uint16_t port = Start();
  TestFrameClient c;
  ASSERT_TRUE(c.ConnectTcp(port));
  ASSERT_TRUE(c.Exchange(1, "x").ok);
  EXPECT_EQ(pool_.BadClient(), 0);
  // The server notes its last activity just after sending; let it before the clock moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 3; ++i) NETSetMinuteTick();
  EXPECT_FALSE(c.ClosedByPeer(600));  // last activity + 3 is not yet below the tick
  NETSetMinuteTick();
  EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(PoolTest, BadClientSeesAConnectionIdleForFifteenTicks) {
  uint16_t port = Start();
  TestFrameClient c;
  ASSERT_TRUE(c.ConnectTcp(port));
  g_handlerDelayMs = 1500;  // keep the connection inside a handler while ticks pass
  ASSERT_TRUE(c.Send(1, "x", false));
  ASSERT_TRUE(Eventually([&] { return Live() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 16; ++i) NETSetMinuteTick();
  EXPECT_EQ(pool_.BadClient(), 1);
}

TEST_F(PoolTest, DestoryStopsBusyConnectionsAndCanStartAgain) {
  uint16_t port = Start();
  g_handlerDelayMs = 300;
  TestFrameClient c[4];
  for (auto& client : c) {
    ASSERT_TRUE(client.ConnectTcp(port));
    ASSERT_TRUE(client.Send(1, "busy", true));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pool_.Destory();
  EXPECT_EQ(g_sessionsAlive.load(), 0);
  for (auto& client : c) EXPECT_TRUE(client.ClosedByPeer());
  g_handlerDelayMs = 0;
  port = Start();
  TestFrameClient again;
  ASSERT_TRUE(again.ConnectTcp(port));
  EXPECT_TRUE(again.Exchange(1, "back").ok);
}

TEST_F(PoolTest, RepliesReusingAConnectionsBlockAreZeroPastTheirContent) {
  uint16_t port = Start();
  TestFrameClient client;
  ASSERT_TRUE(client.ConnectTcp(port));
  ASSERT_TRUE(client.Exchange(8, "logon", false).ok);
  struct Case {
    size_t size;
    char fill;
    bool compress;
  } cases[] = {
      {3u << 20, 'a', false},        // leaves a large block full of bytes
      {100, 'b', false},             // a short reply on that block
      {2u << 20, 'c', true},         // compressed: far shorter than the room it was built in
      {10, 'd', true},
      {(3u << 20) + 1000, 'e', false},  // longer than the block: a new one
      {(1u << 20), 'f', false},
  };
  g_framesDirtyPastContent = 0;
  for (const Case& c : cases) {
    std::string body(c.size, c.fill);
    TestReply r = client.Exchange(1, body, c.compress);
    ASSERT_TRUE(r.ok) << c.size;
    EXPECT_TRUE(r.body == body) << c.size;
  }
  EXPECT_EQ(g_framesDirtyPastContent.load(), 0);
}

TEST_F(PoolTest, CountsTrafficBothWays) {
  uint16_t port = Start();
  int64_t up = net_up_bytes, down = net_dn_bytes;
  TestFrameClient c;
  ASSERT_TRUE(c.ConnectTcp(port));
  ASSERT_TRUE(c.Exchange(1, std::string(100, 'a'), false).ok);
  // The server counts a reply just after sending it.
  EXPECT_TRUE(Eventually([&] { return net_dn_bytes - down == 116; }));
  EXPECT_EQ(net_up_bytes - up, 116);
}

TEST_F(PoolTest, PerConnectionCapRefusesLargerHeaders) {
  uint32_t cap = 1000;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  uint16_t port = Start();
  TestFrameClient c;
  ASSERT_TRUE(c.ConnectTcp(port));
  EXPECT_TRUE(c.Exchange(1, std::string(1000, 'a'), false).ok);
  ASSERT_TRUE(c.Send(1, std::string(1001, 'a'), false));
  EXPECT_TRUE(c.ClosedByPeer());
}

// Beyond the limit the oldest connection that has not logged on is closed to
// make room: a newcomer is never shut out by those before it.
TEST_F(PoolTest, ConnectionsNotLoggedOnAreLimitedAndLoggedOnOnesAreNot) {
  uint32_t cap = 1000, limit = 3;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogon, &limit, 0);
  uint16_t port = Start();
  TestFrameClient anonymous[3], fourth;
  for (auto& c : anonymous) {
    ASSERT_TRUE(c.ConnectTcp(port));
    ASSERT_TRUE(c.Exchange(1, "x").ok);
  }
  // One of the three logs on: it leaves the count, and it alone may send large frames.
  TestFrameClient& loggedOn = anonymous[0];
  ASSERT_TRUE(loggedOn.Exchange(8, "logon").ok);
  TestFrameClient third;
  ASSERT_TRUE(third.ConnectTcp(port));
  ASSERT_TRUE(third.Exchange(1, "x").ok);
  EXPECT_EQ(PreLogon().first, 3u);

  ASSERT_TRUE(fourth.ConnectTcp(port));
  EXPECT_TRUE(fourth.Exchange(1, "x").ok) << "a newcomer beyond the limit is served";
  EXPECT_TRUE(anonymous[1].ClosedByPeer()) << "the oldest not logged on makes room";
  EXPECT_TRUE(anonymous[2].Exchange(1, "y").ok);
  EXPECT_TRUE(third.Exchange(1, "y").ok);
  TestReply big = loggedOn.Exchange(1, std::string(5000, 'b'), false);
  ASSERT_TRUE(big.ok) << "a logged-on connection is never closed for room";
  EXPECT_EQ(big.body.size(), 5000u);
  EXPECT_EQ(PreLogon().first, 3u);

  for (TestFrameClient* c : {&anonymous[2], &third, &fourth, &loggedOn}) c->Close();
  ASSERT_TRUE(Eventually([&] { return Live() == 0; }));
  EXPECT_EQ(PreLogon(), std::make_pair(0u, 0u));
}

// A connection closed to make room is closed at once, not after what its
// thread waits for: its wait is cancelled, its socket shut, its thread ended.
TEST_F(PoolTest, AConnectionClosedToMakeRoomEndsItsWaitAtOnce) {
  uint32_t cap = 1000, limit = 1;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogon, &limit, 0);
  uint16_t port = Start();
  {
    std::lock_guard<std::mutex> hold(g_waitLock);
    g_waitsReleased = false;
    g_waitsBegun = g_waitsCancelled = 0;
  }
  TestFrameClient waiting, newcomer;
  ASSERT_TRUE(waiting.ConnectTcp(port));
  ASSERT_TRUE(waiting.Send(10, "wait", false));
  {
    std::unique_lock<std::mutex> hold(g_waitLock);
    ASSERT_TRUE(g_waitWake.wait_for(hold, std::chrono::seconds(30), [] { return g_waitsBegun == 1; }));
  }
  ASSERT_TRUE(newcomer.ConnectTcp(port));
  EXPECT_TRUE(newcomer.Exchange(1, "x").ok) << "the newcomer is served";
  bool cancelled;
  {
    // Only a cancel ends the wait before the release below: a generous bound, no speed.
    std::unique_lock<std::mutex> hold(g_waitLock);
    cancelled = g_waitWake.wait_for(hold, std::chrono::seconds(20), [] { return g_waitsCancelled == 1; });
    g_waitsReleased = true;
    g_waitWake.notify_all();
  }
  EXPECT_TRUE(cancelled) << "the wait of the connection closed for room was cancelled";
  EXPECT_TRUE(waiting.ClosedByPeer(20000));
  EXPECT_TRUE(Eventually([&] { return Live() == 1; }, 20000)) << "its thread gave its object back";
  EXPECT_EQ(PreLogon().first, 1u);
}

// A connection closed to make room hands nothing more to its handlers, not
// even a request its thread had read in full just before (held here after the
// read by a receive pace): a logon would otherwise still take its turn at the
// logon guard, count its failure against the account and sleep its delay on
// a shut socket. With a pre-logon cap the pool also looks whether the peer
// has gone: the closed connection has sent a byte of its next request, so its
// socket does not look gone.
TEST_F(PoolTest, AConnectionClosedToMakeRoomHandsNoRequestItReadToItsHandler) {
  const struct {
    const char* what;
    uint32_t frameCap;
  } cases[] = {
      {"a pool that knows logons by their frame cap", 8000},
      {"a pool without a pre-logon frame cap", 0},
  };
  const char* const closedFrom = "127.0.1.1";
  const char* const newcomerFrom = "127.0.2.1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pool_.Destory();
    {
      std::lock_guard<std::mutex> hold(g_handledLock);
      g_handled.clear();
    }
    uint32_t cap = c.frameCap, limit = 1;
    pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
    pool_.IOPolicy(IPoolService::kMaxPreLogon, &limit, 0);
    const uint16_t port = Start();
    TestFrameClient closed, newcomer;
    ASSERT_TRUE(closed.ConnectTcpFrom(closedFrom, port));
    ASSERT_TRUE(closed.Exchange(12, "pace").ok);
    // A request that takes four seconds to pace, and the first byte of the next.
    const char next = 0;
    ASSERT_TRUE(closed.Send(13, std::string(4000, 'r'), false));
    ASSERT_TRUE(closed.SendRaw(&next, 1));
    const uint16_t closedPort = qvplat::LocalPort(closed.Fd());
    // 1: the request read, its thread pacing; 0: a test thread that came
    // back after the pace finds the request handled, which proves nothing but is no fault.
    ASSERT_TRUE(Eventually(
        [&] {
          const long unread = UnreadByServer(closedFrom, closedPort, port);
          return unread == 0 || unread == 1;
        },
        20000))
        << "its thread has read the request";
    ASSERT_TRUE(newcomer.ConnectTcpFrom(newcomerFrom, port));
    EXPECT_TRUE(newcomer.Exchange(13, "x").ok) << "the newcomer is served";
    EXPECT_TRUE(closed.ClosedByPeer(20000)) << "the oldest not logged on made room";
    ASSERT_TRUE(Eventually([&] { return Live() == 1; }, 30000)) << "its thread gave its object back";
    // Had this thread come back only after the pace, the request would have
    // been handled before the close: that is no fault, so the handler tells.
    EXPECT_EQ(HandledFrom(closedFrom).closing, 0) << "the request read before the close never reached its handler";
    EXPECT_EQ(HandledFrom(newcomerFrom).all, 1);
  }
}

}  // namespace

namespace {

// One address holds only its share of the connections that have not logged
// on (a newcomer closes the address's oldest), and each has a short time for
// its first whole frame; the local socket counts in no bound, so root's
// console always gets in.
TEST_F(PoolTest, PreLogonConnectionsAreBoundedPerAddressAndTimedOut) {
  uint32_t cap = 1000, total = 3, perAddress = 2, firstFrameMs = 400;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogon, &total, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogonPerAddress, &perAddress, 0);
  pool_.IOPolicy(IPoolService::kFirstFrameMs, &firstFrameMs, 0);
  const char* pipe = "\\\\.\\pipe\\t\\b";
  uint16_t port = Start(pipe);
  std::string path, why;
  ASSERT_TRUE(NETPipePath(pipe, &path, &why));
  TestFrameClient tcp[3], local[4], silent;
  for (auto& c : tcp) {
    ASSERT_TRUE(c.ConnectTcp(port));
    ASSERT_TRUE(c.Exchange(1, "x").ok);
  }
  EXPECT_TRUE(tcp[0].ClosedByPeer()) << "a third from 127.0.0.1 closes the address's oldest";
  for (auto& c : local) {
    ASSERT_TRUE(c.ConnectLocal(path));
    EXPECT_TRUE(c.Exchange(1, "x").ok) << "the local socket is beyond every bound";
  }
  ASSERT_TRUE(silent.ConnectLocal(path));
  EXPECT_TRUE(silent.ClosedByPeer(5000)) << "no first frame in its time";
  for (int i : {1, 2}) EXPECT_TRUE(tcp[i].Exchange(1, "y").ok) << "a connection past its first frame stays";
}

// At the process-wide limit the newcomer closes the oldest connection of the
// /24 that holds the most not logged on (itself counted in its own), not the
// oldest of all: that one is a user waiting his prefix's turn at a braked
// account, whom a flood from other prefixes would otherwise flush.
TEST_F(PoolTest, AtTheLimitTheFullestPrefixGivesUpItsOldest) {
  uint32_t cap = 1000, limit = 4, perAddress = 100;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogon, &limit, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogonPerAddress, &perAddress, 0);
  uint16_t port = Start();
  struct Case {
    const char* what;
    std::vector<const char*> sources;  // connected in this order, the limit is 4
    std::vector<size_t> closed;
  } cases[] = {
      {"a lone connection from A, then a flood from B",
       {"127.0.1.1", "127.0.2.1", "127.0.2.2", "127.0.2.3", "127.0.2.4", "127.0.2.5", "127.0.2.6"},
       {1, 2, 3}},
      {"a lone connection from A, then a flood from B and C (ties: the oldest of theirs)",
       {"127.0.1.1", "127.0.2.1", "127.0.3.1", "127.0.2.2", "127.0.3.2", "127.0.2.3", "127.0.3.3", "127.0.2.4"},
       {1, 2, 3, 4}},
      {"the newcomer's own prefix is the fullest",
       {"127.0.2.1", "127.0.1.1", "127.0.1.2", "127.0.3.1", "127.0.1.3"},
       {1}},
      {"the newcomer's own prefix holds one, as every other: its own goes",
       {"127.0.1.1", "127.0.2.1", "127.0.3.1", "127.0.4.1", "127.0.2.2"},
       {1}},
      {"every prefix holds one: the oldest goes",
       {"127.0.1.1", "127.0.2.1", "127.0.3.1", "127.0.4.1", "127.0.5.1"},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestFrameClient> clients(c.sources.size());
    for (size_t i = 0; i < clients.size(); ++i) {
      ASSERT_TRUE(clients[i].ConnectTcpFrom(c.sources[i], port)) << c.sources[i];
      ASSERT_TRUE(clients[i].Exchange(1, "x").ok) << "connection " << i << " is served";
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      if (std::find(c.closed.begin(), c.closed.end(), i) != c.closed.end()) {
        EXPECT_TRUE(clients[i].ClosedByPeer(20000)) << "connection " << i << " made room";
      } else {
        EXPECT_TRUE(clients[i].Exchange(1, "y").ok) << "connection " << i << " stays";
      }
    }
    for (auto& client : clients) client.Close();
    ASSERT_TRUE(Eventually([&] { return Live() == 0; }, 20000));
    EXPECT_EQ(PreLogon(), std::make_pair(0u, 0u));
  }
}

// The time before logon is bounded as a whole, from the accept, whatever
// arrives meanwhile: neither a trickle of bytes nor frames that never log on
// keep a connection; a logged-on one stays, over TCP and the local socket.
TEST_F(PoolTest, TheTimeBeforeLogonIsBoundedWhateverArrives) {
  uint32_t cap = 1000, preLogonMs = 1500;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  pool_.IOPolicy(IPoolService::kPreLogonMs, &preLogonMs, 0);
  const char* pipe = "\\\\.\\pipe\\t\\p";
  uint16_t port = Start(pipe);
  std::string path, why;
  ASSERT_TRUE(NETPipePath(pipe, &path, &why));
  enum Behaviour { kTrickle, kFrames, kLogsOn };
  struct Case {
    const char* what;
    bool local;
    Behaviour behaviour;
    bool closed;
  } cases[] = {
      {"a frame, then a byte of the next now and then", false, kTrickle, true},
      {"whole frames that never log on", false, kFrames, true},
      {"a logon", false, kLogsOn, false},
      {"a trickle over the local socket", true, kTrickle, true},
      {"a logon over the local socket", true, kLogsOn, false},
  };
  std::vector<TestFrameClient> clients(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(cases[i].local ? clients[i].ConnectLocal(path) : clients[i].ConnectTcp(port));
    ASSERT_TRUE(clients[i].Exchange(cases[i].behaviour == kLogsOn ? 8 : 1, "x").ok) << cases[i].what;
  }
  // Three times the bound, each connection doing its part every 200 ms.
  const char header[16] = {1};
  size_t sent = 0;
  for (int step = 0; step < 3 * 1500 / 200; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t i = 0; i < std::size(cases); ++i) {
      // Never the whole header: the frame rules would close the connection for its token.
      if (cases[i].behaviour == kTrickle && sent + 1 < sizeof header) clients[i].SendRaw(&header[sent], 1);
      if (cases[i].behaviour == kFrames) clients[i].Exchange(1, "x");
    }
    ++sent;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].closed) {
      EXPECT_TRUE(clients[i].ClosedByPeer(3000));
    } else {
      EXPECT_TRUE(clients[i].Exchange(1, "still here").ok);
    }
  }
}

// A relayed connection's count moves to the client it speaks for, and goes
// when it closes: relay sessions opened and closed past the address's limit
// leave nothing behind, and one more still gets in and logs on.
TEST_F(PoolTest, RelayedConnectionsMoveTheirCountAndLeaveNoneBehind) {
  uint32_t cap = 1000, perAddress = 2;
  pool_.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  pool_.IOPolicy(IPoolService::kMaxPreLogonPerAddress, &perAddress, 0);
  uint16_t port = Start();
  const uint32_t client = 0x0302010A;  // 10.1.2.3, network order
  const std::string body(reinterpret_cast<const char*>(&client), sizeof client);
  struct Case {
    const char* what;
    bool logsOn;
  } cases[] = {{"closed before its logon", false}, {"closed after its logon", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int session = 0; session < 3 * static_cast<int>(perAddress); ++session) {
      TestFrameClient relay;
      ASSERT_TRUE(relay.ConnectTcp(port));
      ASSERT_TRUE(relay.Exchange(9, body).ok) << "session " << session;
      if (c.logsOn) {
        ASSERT_TRUE(relay.Exchange(8, "logon").ok) << "session " << session;
      }
      relay.Close();
      ASSERT_TRUE(Eventually([&] { return Live() == 0; }));
      EXPECT_EQ(PreLogon(), std::make_pair(0u, 0u)) << "session " << session;
    }
  }
  TestFrameClient further;
  ASSERT_TRUE(further.ConnectTcp(port));
  ASSERT_TRUE(further.Exchange(9, body).ok);
  EXPECT_EQ(PreLogon(), std::make_pair(1u, 1u));
  EXPECT_TRUE(further.Exchange(8, "logon").ok);
  EXPECT_EQ(PreLogon(), std::make_pair(0u, 0u));
}

// A session thread that the stop could not cut short keeps its object; the
// owner may wait for it to end before it frees what the thread reaches.
TEST_F(PoolTest, WaitLingeringReturnsOnlyOnceAThreadTheStopLeftRunningHasEnded) {
  uint16_t port = Start();
  TestFrameClient client;
  ASSERT_TRUE(client.ConnectTcp(port));
  ASSERT_TRUE(client.Send(11, "stubborn", false));
  {
    std::unique_lock<std::mutex> hold(g_waitLock);
    ASSERT_TRUE(g_waitWake.wait_for(hold, std::chrono::seconds(20), [] { return g_stubbornBegun; }));
  }
  pool_.Destory();
  EXPECT_EQ(g_sessionsAlive.load(), 1) << "the object of the running thread is kept";
  // The step ends a while after the wait began (no bound on either is checked).
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard<std::mutex> hold(g_waitLock);
    g_stubbornReleased = true;
    g_waitWake.notify_all();
  });
  pool_.WaitLingering();
  EXPECT_TRUE(g_stubbornEnded.load()) << "the wait returned before the thread's step ended";
  EXPECT_EQ(g_sessionsAlive.load(), 0) << "the object of the ended thread is freed";
  release.join();
  // Nothing lingers now: a stop after it has nothing to wait for.
  pool_.WaitLingering();
}

// Run in a process of its own, whose descriptor table it may fill: with the
// limit lowered to 256 (a reserve of 64), leaves `spare` descriptors free once
// a connection has been accepted, then frees them all and connects again.
// Exit code: 1 when the first connection was served, 2 when the one after was,
// 4 when the table could not be set up as asked.
int ServedWithDescriptorsLeft(uint16_t port, int spare) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
  limit.rlim_cur = 256;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
  std::vector<int> fillers;
  const int source = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (source < 0) return 4;
  fillers.push_back(source);
  for (int fd; (fd = fcntl(source, F_DUPFD_CLOEXEC, 0)) >= 0;) fillers.push_back(fd);
  if (errno != EMFILE || static_cast<int>(fillers.size()) <= spare + 2) return 4;
  // One for the client's socket, one for the server's end, and the spare ones.
  for (int n = 0; n < spare + 2; ++n) {
    close(fillers.back());
    fillers.pop_back();
  }
  int code = 0;
  TestFrameClient first;
  if (!first.ConnectTcp(port)) return 4;
  if (first.Exchange(1, "first").ok) code |= 1;
  first.Close();
  for (int fd : fillers) close(fd);
  TestFrameClient after;
  if (!after.ConnectTcp(port)) return 4;
  if (after.Exchange(1, "after").ok) code |= 2;
  return code;
}

TEST_F(PoolTest, NoConnectionTakesTheDescriptorsLeftEvenWhenNoneIsLeftToCountThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    int spare;  // descriptors free once the connection is accepted
    int exitCode;
  } cases[] = {
      {"the accepted connection took the last one: they cannot even be counted", 0, 2},
      {"a few left, inside the reserve", 8, 2},
      {"more than the reserve left", 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t port = Start();
    ASSERT_NE(port, 0);
    EXPECT_EXIT(std::_Exit(ServedWithDescriptorsLeft(port, c.spare)), ::testing::ExitedWithCode(c.exitCode), "");
    pool_.Destory();
  }
}

}  // namespace
