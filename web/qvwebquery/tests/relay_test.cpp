// The relay against real frame servers on loopback: the pool service with an echo
// session (over TCP and the local socket), and a plain frame server that can hold
// its answers back and notices torn frames.
#include "qvwebquery/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/install_path.h"
#include "qvnetctrl/frame.h"
#include "qvnetctrl/pool_service.h"
#include "qvwebquery/relay_config.h"
#include "raw_frame_server.h"
#include "session_id.h"
#include "temp_folder.h"
#include "test_pool.h"

namespace {

const std::string kZeros16(16, '\0');
const char kPipe[] = "\\\\.\\pipe\\rq\\q";

std::string Call(CQVWebRelay& relay, const std::string& vr) {
  RelayBlock va;
  EXPECT_EQ(relay.Exchange(vr.data(), vr.size(), &va), kRelayDone);
  return std::string(va.Data(), va.Size());
}

std::string Frame(uint32_t token, uint32_t command, const std::string& body, bool compress = false) {
  tagNetHeader h{token, command, static_cast<uint32_t>(body.size()), 0};
  std::string wire = body;
  if (compress) {
    wire.resize(body.size() * 2 + 64);
    h.compressedLength = static_cast<uint32_t>(NETCompress(wire.data(), wire.size(), body.data(), body.size()));
    wire.resize(h.compressedLength);
  }
  return std::string(reinterpret_cast<const char*>(&h), sizeof(h)) + wire;
}

tagNetHeader HeaderOf(const std::string& reply) {
  tagNetHeader h{};
  if (reply.size() >= sizeof(h)) std::memcpy(&h, reply.data(), sizeof(h));
  return h;
}

std::string Open(CQVWebRelay& relay) {
  std::string answer = Call(relay, std::string(8, '\0'));
  EXPECT_EQ(answer.size(), 16u);
  EXPECT_EQ(answer.substr(8), std::string(8, '\0'));
  return answer.substr(0, 8);
}

// One install folder for the whole test program: the local socket's path lives under it.
class RelayEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempFolder>();
    setenv("QORSYS_HOME", home_->Path().c_str(), 1);
    qvplat::ResetInstallFolder();
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempFolder> home_;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RelayEnv);

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_.factory = [] { return static_cast<ISRVCtrl*>(new EchoSession); };
    pool_.IOPolicy(IPoolService::kPipeName, const_cast<char*>(kPipe), 0);
    char err[128] = {};
    port_ = StartOnFreePort(&pool_, err);
    ASSERT_NE(port_, 0) << err;
    config_.port = port_;
    config_.pipeName = kPipe;
  }
  void TearDown() override { pool_.Destory(); }

  RelayOptions Manual() {
    RelayOptions options;
    options.runSweeper = false;
    options.clockMs = [this] { return now_.load(); };
    return options;
  }

  IPoolService pool_;
  uint16_t port_ = 0;
  RelayConfig config_;
  std::atomic<uint64_t> now_{1000000};
};

TEST_F(RelayTest, SessionOpensExchangesFramesAndCloses) {
  for (uint32_t access : {1u, 2u}) {  // TCP, then the local socket
    SCOPED_TRACE(access);
    config_.access = access;
    CQVWebRelay relay(config_, Manual());
    std::string id = Open(relay);
    for (char c : id) EXPECT_NE(std::strchr(relay::kSessionIdAlphabet, c), nullptr) << id;
    EXPECT_EQ(relay.SessionCount(), 1u);

    // A raw frame comes back raw: header + body, 116 bytes for 100.
    std::string body(100, 'x');
    std::string reply = Call(relay, id + Frame(0, 1, body));
    ASSERT_EQ(reply.size(), 116u);
    tagNetHeader h = HeaderOf(reply);
    EXPECT_EQ(h.command, 1u);
    EXPECT_EQ(h.rawLength, 100u);
    EXPECT_EQ(h.compressedLength, 0u);
    EXPECT_EQ(reply.substr(16), body);

    // The token chain runs through the relay; a compressed request gets a compressed answer.
    std::string text(5000, 'a');
    reply = Call(relay, id + Frame(h.token, 1, text, true));
    tagNetHeader h2 = HeaderOf(reply);
    ASSERT_GT(h2.compressedLength, 0u);
    ASSERT_EQ(reply.size(), 16u + h2.compressedLength);
    std::string inflated(h2.rawLength, '\0');
    EXPECT_TRUE(NETInflate(inflated.data(), h2.rawLength, reply.data() + 16, h2.compressedLength));
    EXPECT_EQ(inflated, text);

    // The id alone closes; the id is unknown afterwards.
    EXPECT_EQ(Call(relay, id), kZeros16);
    EXPECT_EQ(relay.SessionCount(), 0u);
    EXPECT_EQ(Call(relay, id + Frame(h2.token, 1, body)), kZeros16);
    EXPECT_TRUE(relay.CanUnload());
  }
}

TEST_F(RelayTest, MalformedCallsAnswerZerosAndCloseTheirSession) {
  struct Case {
    const char* name;
    std::string tail;  // after the id
    bool knownId;
  };
  std::string header100 = Frame(0, 1, std::string(100, 'b')).substr(0, 16);
  std::string compressed = Frame(0, 1, std::string(300, 'c'), true);
  const Case cases[] = {
      {"id and fewer than 16 frame bytes", std::string(15, 'h'), true},
      {"body one byte short of its header", header100 + std::string(99, 'b'), true},
      {"body one byte over its header", header100 + std::string(101, 'b'), true},
      {"compressed body cut", compressed.substr(0, compressed.size() - 1), true},
      {"header alone for a body", header100, true},
      {"unknown id", Frame(0, 1, "x"), false},
  };
  CQVWebRelay relay(config_, Manual());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = c.knownId ? Open(relay) : std::string("qwertyui");
    EXPECT_EQ(Call(relay, id + c.tail), kZeros16);
    EXPECT_EQ(relay.SessionCount(), 0u);
    // Nothing of the bad frame reached a later session's daemon connection.
    std::string next = Open(relay);
    EXPECT_EQ(Call(relay, next + Frame(0, 1, "fine")).substr(16), "fine");
    EXPECT_EQ(Call(relay, next), kZeros16);
  }
  for (size_t n : {0, 1, 7}) EXPECT_EQ(Call(relay, std::string(n, '\0')), kZeros16) << n;
}

TEST_F(RelayTest, DaemonThatCannotBeReachedAnswersOne) {
  std::string one = std::string(1, '1') + std::string(15, '\0');
  qvplat::ListenResult closed = qvplat::TcpListen(0, 1);
  uint16_t deadPort = qvplat::LocalPort(closed.fd.Get());
  closed.fd.Reset();
  struct Case {
    uint32_t access;
    uint16_t port;
    std::string pipe;
  } cases[] = {
      {1, deadPort, kPipe},              // TCP only, nobody listens
      {0xFFFFFFFF, deadPort, "\\\\.\\pipe\\rq\\none"},  // both, neither answers
      {2, port_, ""},                    // pipe only, but no pipe configured
      {0, port_, kPipe},                 // nothing allowed
  };
  for (const Case& c : cases) {
    RelayConfig config = config_;
    config.access = c.access;
    config.port = c.port;
    config.pipeName = c.pipe;
    CQVWebRelay relay(config, Manual());
    EXPECT_EQ(Call(relay, std::string(8, '\0')), one) << c.access;
    EXPECT_EQ(relay.SessionCount(), 0u);
  }
  // TCP fails, the pipe answers.
  RelayConfig config = config_;
  config.port = deadPort;
  CQVWebRelay relay(config, Manual());
  std::string id = Open(relay);
  EXPECT_EQ(Call(relay, id + Frame(0, 1, "via pipe")).substr(16), "via pipe");
}

// The daemon's listener and the relay cut a long pipe name alike, so a pipe-only
// daemon named with one is still reached.
TEST_F(RelayTest, LongPipeNamesAreCutAlikeOnBothEnds) {
  for (size_t extra : {0, 1, 30}) {
    std::string name = "\\\\.\\pipe\\rq\\" + std::string(63 - 12 + extra, 'l');
    SCOPED_TRACE(name.size());
    IPoolService daemon;
    daemon.factory = [] { return static_cast<ISRVCtrl*>(new EchoSession); };
    daemon.IOPolicy(IPoolService::kPipeName, name.data(), 0);
    char err[128] = {};
    ASSERT_TRUE(daemon.Create(err)) << err;
    RelayConfig config;
    RelayParseListen(("0|" + name).c_str(), &config);
    config.access = 2;
    CQVWebRelay relay(config, Manual());
    std::string id = Open(relay);
    EXPECT_EQ(Call(relay, id + Frame(0, 1, "long pipe")).substr(16), "long pipe");
    daemon.Destory();
  }
}

TEST_F(RelayTest, SessionIdsAreDistinctLettersAcrossManySessions) {
  CQVWebRelay relay(config_, Manual());
  std::set<std::string> ids;
  for (int i = 0; i < 60; ++i) ids.insert(Open(relay));
  EXPECT_EQ(ids.size(), 60u);
  EXPECT_EQ(relay.SessionCount(), 60u);
  // Ids opened in the same second share no fixed positions the way clock-made ids would.
  std::set<char> firstLetters;
  for (const std::string& id : ids) firstLetters.insert(id[0]);
  EXPECT_GT(firstLetters.size(), 10u);
  for (const std::string& id : ids) EXPECT_EQ(Call(relay, id), kZeros16);
  EXPECT_EQ(relay.SessionCount(), 0u);
}

TEST_F(RelayTest, SweeperRemovesEveryExpiredSessionOnEachWake) {
  RelayOptions options = Manual();
  options.sweepPeriodMs = 60000;
  CQVWebRelay relay(config_, options);
  std::vector<std::string> unused;
  for (int i = 0; i < 5; ++i) unused.push_back(Open(relay));
  std::string used = Open(relay);
  ASSERT_EQ(Call(relay, used + Frame(0, 1, "u")).size(), 17u);

  now_ += 2 * 60000;  // two periods idle: an unused session still lives
  relay.Sweep();
  EXPECT_EQ(relay.SessionCount(), 6u);
  now_ += 1;  // past two periods: all five unused ones go in one wake
  relay.Sweep();
  EXPECT_EQ(relay.SessionCount(), 1u);
  for (const std::string& id : unused) EXPECT_EQ(Call(relay, id + Frame(0, 1, "x")), kZeros16);

  now_ += 177 * 60000;  // a used session lives 180 idle periods (179 and a bit so far)
  relay.Sweep();
  EXPECT_EQ(relay.SessionCount(), 1u);
  now_ += 60000;
  relay.Sweep();
  EXPECT_EQ(relay.SessionCount(), 0u);
  EXPECT_EQ(relay.Pool().FreeBlocks(), 0u);  // each wake empties the pool
}

TEST_F(RelayTest, SweeperThreadWakesOnItsOwnAndPassesOverBusySessions) {
  RawFrameServer server;
  config_.port = server.Port();
  config_.access = 1;  // TCP alone: the local socket leads to the echo pool
  RelayOptions options;
  options.clockMs = [this] { return now_.load(); };
  options.sweepPeriodMs = 20;
  CQVWebRelay relay(config_, options);
  std::string idle = Open(relay);
  std::string busy = Open(relay);
  server.Hold();
  std::string reply;
  std::thread call([&] { reply = Call(relay, busy + Frame(0, 1, "held")); });
  for (int i = 0; i < 500 && server.Waiting() == 0; ++i) qvplat::SleepMs(10);
  ASSERT_EQ(server.Waiting(), 1);
  now_ += 1000000;  // everything is long expired by this clock
  for (int i = 0; i < 500 && relay.SessionCount() > 1; ++i) qvplat::SleepMs(10);
  EXPECT_EQ(relay.SessionCount(), 1u);  // the idle one went, the one in a call stays
  server.Release();
  call.join();
  EXPECT_EQ(reply.substr(16), "held");
  EXPECT_EQ(Call(relay, idle + Frame(0, 1, "x")), kZeros16);
}

TEST_F(RelayTest, CloseWaitsForTheCallUsingTheSession) {
  RawFrameServer server;
  config_.port = server.Port();
  config_.access = 1;  // TCP alone: the local socket leads to the echo pool
  CQVWebRelay relay(config_, Manual());
  std::string id = Open(relay);
  server.Hold();
  std::string reply, closeAnswer;
  std::thread call([&] { reply = Call(relay, id + Frame(0, 1, "in flight")); });
  for (int i = 0; i < 500 && server.Waiting() == 0; ++i) qvplat::SleepMs(10);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    closeAnswer = Call(relay, id);
    closed = true;
  });
  qvplat::SleepMs(100);
  EXPECT_FALSE(closed.load());  // the close queues behind the running exchange
  server.Release();
  call.join();
  closer.join();
  EXPECT_EQ(reply.substr(16), "in flight");
  EXPECT_EQ(closeAnswer, kZeros16);
  EXPECT_EQ(relay.SessionCount(), 0u);
}

TEST_F(RelayTest, StopWakesCallsWaitingOnTheDaemon) {
  RawFrameServer server;
  config_.port = server.Port();
  config_.access = 1;  // TCP alone: the local socket leads to the echo pool
  CQVWebRelay relay(config_, Manual());
  std::string id = Open(relay);
  server.Hold();
  std::string reply;
  std::thread call([&] { reply = Call(relay, id + Frame(0, 1, "never answered")); });
  for (int i = 0; i < 500 && server.Waiting() == 0; ++i) qvplat::SleepMs(10);
  relay.Stop();
  call.join();
  EXPECT_EQ(reply, kZeros16);
  EXPECT_EQ(relay.SessionCount(), 0u);
  EXPECT_EQ(Call(relay, std::string(8, '\0')), kZeros16);  // no new sessions after the stop
  server.Release();
}

// Body: 4-byte thread, 4-byte sequence, then bytes derived from both.
std::string Body(uint32_t thread, uint32_t seq, size_t size) {
  std::string b(size, '\0');
  std::memcpy(b.data(), &thread, 4);
  std::memcpy(b.data() + 4, &seq, 4);
  for (size_t i = 8; i < size; ++i) b[i] = static_cast<char>((thread * 131 + seq * 7 + i) & 0xFF);
  return b;
}

bool BodyIsWhole(const std::string& b) {
  if (b.size() < 8) return false;
  uint32_t thread, seq;
  std::memcpy(&thread, b.data(), 4);
  std::memcpy(&seq, b.data() + 4, 4);
  return b == Body(thread, seq, b.size());
}

TEST_F(RelayTest, ParallelCallsOnOneSessionStayWholeAndInOrder) {
  RawFrameServer server(&BodyIsWhole);
  config_.port = server.Port();
  config_.access = 1;  // TCP alone: the local socket leads to the echo pool
  CQVWebRelay relay(config_, Manual());
  std::string id = Open(relay);
  constexpr int kThreads = 6, kCalls = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t seq = 0; seq < kCalls; ++seq) {
        // Sizes up to a few hundred kilobytes, so sends and receives come in many pieces.
        std::string body = Body(t, seq, 8 + (seq * 7919 + t * 104729) % (300 * 1024));
        RelayBlock va;
        std::string vr = id + Frame(seq, 1, body);
        if (relay.Exchange(vr.data(), vr.size(), &va) != kRelayDone || va.Size() != 16 + body.size() ||
            std::memcmp(va.Data() + 16, body.data(), body.size()) != 0)
          ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.Frames(), kThreads * kCalls);
  EXPECT_EQ(server.BadFrames(), 0);
  EXPECT_EQ(relay.SessionCount(), 1u);
}

TEST_F(RelayTest, CloseRacingWithCallsEndsThemCleanly) {
  RawFrameServer server(&BodyIsWhole);
  config_.port = server.Port();
  config_.access = 1;  // TCP alone: the local socket leads to the echo pool
  CQVWebRelay relay(config_, Manual());
  for (int round = 0; round < 10; ++round) {
    std::string id = Open(relay);
    std::atomic<int> answered{0}, zeros{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (uint32_t seq = 0; seq < 20; ++seq) {
          std::string body = Body(t, seq, 64 + seq * 1000);
          std::string reply = Call(relay, id + Frame(seq, 1, body));
          if (reply == kZeros16) ++zeros;
          else if (reply.substr(16) == body) ++answered;
        }
      });
    }
    threads.emplace_back([&] {
      qvplat::SleepMs(round);
      Call(relay, id);
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered + zeros, 80);  // every call got its own echo or the closed answer
    EXPECT_EQ(relay.SessionCount(), 0u);
  }
  EXPECT_EQ(server.BadFrames(), 0);
}

TEST_F(RelayTest, QueryAndSwapBehaveAlike) {
  CQVWebRelay relay(config_, Manual());
  QORQuery query(relay);
  NetProxy proxy(relay);
  RelayBlock a, b;
  std::string open(8, '\0');
  ASSERT_EQ(query.Query(open.data(), open.size(), &a), kRelayDone);
  std::string id(a.Data(), 8);
  std::string vr = id + Frame(0, 1, "swap");
  ASSERT_EQ(proxy.swap(vr.data(), vr.size(), &b), kRelayDone);
  tagNetHeader h = HeaderOf(std::string(b.Data(), b.Size()));
  vr = id + Frame(h.token, 1, "query");
  ASSERT_EQ(query.Query(vr.data(), vr.size(), &a), kRelayDone);
  EXPECT_EQ(std::string(a.Data() + 16, a.Size() - 16), "query");
  ASSERT_EQ(proxy.swap(id.data(), id.size(), &b), kRelayDone);
  EXPECT_EQ(std::string(b.Data(), b.Size()), kZeros16);
}

}  // namespace
