/*
 * Exercises the socket helpers end to end over loopback TCP and Unix sockets in a temp folder.
 * Listening reports the step that failed along with its errno, Accept and the receive calls time
 * out in milliseconds, and PeerClosed tells a closed peer from a quiet one. Listening on port 0
 * lets the kernel choose a free port, read back with LocalPort, so tests do not collide.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "platform/descriptors.h"
#include "temp_folder.h"

namespace {


TEST(Socket, TcpListenAcceptAndExchange) {
  qvplat::ListenResult l = qvplat::TcpListen(0, 8);
  ASSERT_EQ(l.failed, qvplat::ListenResult::kOk);
  uint16_t port = qvplat::LocalPort(l.fd.Get());
  ASSERT_NE(port, 0);
  // TcpConnect gets 2000 ms to connect; the listen backlog of 8 holds the connection until Accept
  // takes it.
  qvplat::UniqueFd client = qvplat::TcpConnect("127.0.0.1", port, 2000);
  ASSERT_TRUE(client.Valid());
  qvplat::PeerInfo peer;
  qvplat::UniqueFd served = qvplat::Accept(l.fd.Get(), 2000, &peer);
  ASSERT_TRUE(served.Valid());
  EXPECT_EQ(peer.text, "127.0.0.1");
  EXPECT_EQ(peer.ipv4, 0x0100007Fu);
  ASSERT_TRUE(qvplat::SendAll(client.Get(), "ping", 4));
  char buf[4];
  ASSERT_TRUE(qvplat::RecvAll(served.Get(), buf, 4));
  EXPECT_EQ(std::string(buf, 4), "ping");
  client.Reset();
  // RecvSome returns 0 once the client's descriptor is closed and nothing is left to read.
  EXPECT_EQ(qvplat::RecvSome(served.Get(), buf, 4), 0);  // peer closed
}

TEST(Socket, BindFailureNamesTheStep) {
  qvplat::ListenResult first = qvplat::TcpListen(0, 8);
  ASSERT_EQ(first.failed, qvplat::ListenResult::kOk);
  qvplat::ListenResult second = qvplat::TcpListen(qvplat::LocalPort(first.fd.Get()), 8);
  EXPECT_EQ(second.failed, qvplat::ListenResult::kBind);
  EXPECT_EQ(second.error, EADDRINUSE);
}

TEST(Socket, AcceptTimesOut) {
  qvplat::ListenResult l = qvplat::TcpListen(0, 8);
  // No client connects, so the 20 ms wait ends with an invalid descriptor; nullptr is accepted for
  // the peer.
  EXPECT_FALSE(qvplat::Accept(l.fd.Get(), 20, nullptr).Valid());
}

TEST(Socket, LocalSocketHasItsModeAndReplacesAStaleFile) {
  TempFolder folder;
  std::string path = folder / "query";
  {
    qvplat::ListenResult l = qvplat::LocalListen(path, 0660, 8);
    ASSERT_EQ(l.failed, qvplat::ListenResult::kOk);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // A second listener while the first answers is refused.
    EXPECT_EQ(qvplat::LocalListen(path, 0660, 8).error, EADDRINUSE);
    qvplat::UniqueFd c = qvplat::LocalConnect(path);
    ASSERT_TRUE(c.Valid());
    qvplat::PeerInfo peer;
    peer.text = "stale";
    // peer.text is preset so the test can see Accept clear it: a Unix-socket peer gets empty text
    // and a zero address.
    EXPECT_TRUE(qvplat::Accept(l.fd.Get(), 2000, &peer).Valid());
    EXPECT_EQ(peer.text, "");
    EXPECT_EQ(peer.ipv4, 0u);
  }
  // The listener is gone but its file stays: the next listener takes its place.
  qvplat::ListenResult again = qvplat::LocalListen(path, 0660, 8);
  EXPECT_EQ(again.failed, qvplat::ListenResult::kOk);
}

TEST(Socket, LocalPathOverTheLimitIsRefused) {
  // The path is LocalPathLimit()+5 characters long, above the limit, so both listening and
  // connecting are refused.
  std::string path = "/tmp/" + std::string(qvplat::LocalPathLimit(), 'a');
  qvplat::ListenResult l = qvplat::LocalListen(path, 0660, 8);
  EXPECT_EQ(l.failed, qvplat::ListenResult::kBind);
  EXPECT_EQ(l.error, ENAMETOOLONG);
  EXPECT_FALSE(qvplat::LocalConnect(path).Valid());
}

TEST(Socket, ShutdownWakesABlockedReader) {
  qvplat::ListenResult l = qvplat::TcpListen(0, 8);
  qvplat::UniqueFd client = qvplat::TcpConnect("127.0.0.1", qvplat::LocalPort(l.fd.Get()), 2000);
  qvplat::UniqueFd served = qvplat::Accept(l.fd.Get(), 2000, nullptr);
  ASSERT_TRUE(served.Valid());
  std::thread reader([&] {
    char b;
    EXPECT_LE(qvplat::RecvSome(served.Get(), &b, 1), 0);
  });
  // The 50 ms pause gives the reader time to block in RecvSome before the shutdown; the test
  // passes either way, as long as the read returns 0 or an error.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  qvplat::ShutdownBoth(served.Get());
  reader.join();
}

// A peer that has gone is told apart from one that is only quiet, and from
// one whose last bytes are still unread.
TEST(Socket, PeerClosedOnlyOnceNothingMoreCanCome) {
  qvplat::ListenResult l = qvplat::TcpListen(0, 8);
  ASSERT_EQ(l.failed, qvplat::ListenResult::kOk);
  qvplat::UniqueFd client = qvplat::TcpConnect("127.0.0.1", qvplat::LocalPort(l.fd.Get()), 2000);
  qvplat::PeerInfo peer;
  qvplat::UniqueFd served = qvplat::Accept(l.fd.Get(), 2000, &peer);
  ASSERT_TRUE(served.Valid());
  EXPECT_FALSE(qvplat::PeerClosed(served.Get())) << "quiet";
  ASSERT_TRUE(qvplat::SendAll(client.Get(), "last", 4));
  client.Reset();
  // Waiting until readable lets the sent bytes and the close both arrive before PeerClosed is
  // asked.
  ASSERT_EQ(qvplat::WaitReadable(served.Get(), 2000), qvplat::Wait::kReady);
  EXPECT_FALSE(qvplat::PeerClosed(served.Get())) << "its last bytes are unread";
  char buf[4];
  ASSERT_TRUE(qvplat::RecvAll(served.Get(), buf, 4));
  EXPECT_TRUE(qvplat::PeerClosed(served.Get())) << "gone, everything read";
}

TEST(Descriptors, CountsWhatIsOpenBelowTheLimit) {
  const long before = qvplat::OpenDescriptors();
  ASSERT_GT(before, 2);  // at least the standard three
  qvplat::ListenResult l = qvplat::TcpListen(0, 8);
  ASSERT_EQ(l.failed, qvplat::ListenResult::kOk);
  // The listening socket adds exactly one descriptor, and Reset closes it again.
  EXPECT_EQ(qvplat::OpenDescriptors(), before + 1);
  l.fd.Reset();
  EXPECT_EQ(qvplat::OpenDescriptors(), before);
  const uint64_t limit = qvplat::DescriptorLimit();
  if (limit != 0) EXPECT_GT(limit, static_cast<uint64_t>(before));
}

TEST(Socket, ReceiveTimeOutIsAFailure) {
  qvplat::ListenResult l = qvplat::TcpListen(0, 8);
  qvplat::UniqueFd client = qvplat::TcpConnect("127.0.0.1", qvplat::LocalPort(l.fd.Get()), 2000);
  qvplat::UniqueFd served = qvplat::Accept(l.fd.Get(), 2000, nullptr);
  // With a 50 ms timeout and no data sent, RecvAll returns false instead of blocking.
  ASSERT_TRUE(qvplat::SetTimeouts(served.Get(), 50));
  char b;
  EXPECT_FALSE(qvplat::RecvAll(served.Get(), &b, 1));
}

}  // namespace
