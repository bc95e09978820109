/*
 * Tests INETClient against an in-process pool server whose sessions echo, close or answer late.
 * Also checks GetSrvString and INETSoap::NextFileName without a server. Last, a bare loopback
 * listener captures the one frame a client sends. ClientTest points QORSYS_HOME at a temporary
 * folder, then starts the pool on a free port with a pipe name, so each test can connect over TCP
 * or the local socket. TearDown destroys the pool after each test.
 */
#include "qvnetctrl/net_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/pool_service.h"
#include "qvnetctrl/soap_client.h"
#include "qvnetctrl/srv_ctrl.h"
#include "temp_folder.h"
#include "test_pool.h"

namespace {

// Twice the one-second time-out used below, so the reply arrives only if the client waits longer
// than its record asks.
constexpr int kSlowAnswerMs = 2000;

// Echoes command 1; closes the connection on command 2; echoes command 3 after kSlowAnswerMs.
class RefusingSession : public EchoSession {
 public:
  const tagCmdEntry* GetCommandTable() override {
    // Row 1 reuses the handler of EchoSession's first row. The first field of each row is the body
    // size the handler may read. The zero-command row ends the table for FindCommand.
    static const tagCmdEntry table[] = {{0, 1, EchoSession::GetCommandTable()[0].handler},
                                        {0, 2, static_cast<SRVHandler>(&RefusingSession::Refuse)},
                                        {0, 3, static_cast<SRVHandler>(&RefusingSession::Slow)},
                                        {0, 0, nullptr}};
    return table;
  }

 private:
  // Returning false makes HandleBody mark the connection closed, so the client sees the stream end
  // without a reply.
  bool Refuse(char*) { return false; }
  bool Slow(char* body) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowAnswerMs));
    return PostData(body, ReceivedCount()) != 0;
  }
};

// The third argument is the port left unshown. TCP on 9981 prints only the host, while 9982 adds
// ":9982". SOAP leaves out port 80 but shows 8080.
TEST(GetSrvString, ShowsEachTransport) {
  struct Case {
    uint32_t flags, port, soapPort;
    const char* text;
  } cases[] = {
      {QV_CONN_TCP | QV_PROXY_NONE, 9981, 0, "db1"},
      {QV_CONN_TCP | QV_PROXY_NONE, 9982, 0, "db1:9982"},
      {QV_CONN_PIPE, 9981, 0, "PIPE://\\\\.\\pipe\\qorsys\\query"},
      {QV_CONN_PATH, 9981, 0, "FILE:/srv/share"},
      {QV_CONN_SOAP, 9981, 80, "SOAP://web1"},
      {QV_CONN_SOAP, 9981, 8080, "SOAP://web1:8080"},
  };
  for (const Case& c : cases) {
    tagNetConnInfo info{};
    info.flags = c.flags;
    info.port = c.port;
    info.soapPort = c.soapPort;
    qvm::SetField(info.host, "db1");
    qvm::SetField(info.soapHost, "web1");
    qvm::SetField(info.pipeName, "\\\\.\\pipe\\qorsys\\query");
    qvm::SetField(info.localPath, "/srv/share");
    char out[300];
    EXPECT_STREQ(INETClient::GetSrvString(&info, out, 9981), c.text);
  }
}

// The counter lives across calls: the same two arguments step it, while a new second argument
// starts again at 0001. The expected values hold only if no earlier call in the process used (14,
// 10).
TEST(SoapFileName, CounterRestartsEachHour) {
  std::string a = INETSoap::NextFileName(14, 10);
  std::string b = INETSoap::NextFileName(14, 10);
  std::string c = INETSoap::NextFileName(14, 11);
  EXPECT_EQ(a, "qv14100001");
  EXPECT_EQ(b, "qv14100002");
  EXPECT_EQ(c, "qv14110001");
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = folder_.Path();
    // The install folder is reset after the variable is set, so later lookups see the temporary
    // home.
    setenv("QORSYS_HOME", home_.c_str(), 1);
    qvplat::ResetInstallFolder();
    pool_.factory = [] { return static_cast<ISRVCtrl*>(new RefusingSession); };
    pool_.IOPolicy(IPoolService::kPipeName, const_cast<char*>("\\\\.\\pipe\\c"), 0);
    char err[128];
    // Returns 0 when the pool cannot start, with the reason left in err.
    port_ = StartOnFreePort(&pool_, err);
    ASSERT_NE(port_, 0u) << err;
  }
  void TearDown() override { pool_.Destory(); }

  tagNetConnInfo Tcp() {
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    qvm::SetField(info.host, "127.0.0.1");
    info.port = port_;
    return info;
  }

  TempFolder folder_;
  std::string home_;
  IPoolService pool_;
  uint32_t port_ = 0;
};

TEST_F(ClientTest, ExchangesOverTcpAndThePipe) {
  tagNetConnInfo tcp = Tcp();
  tagNetConnInfo pipe{};
  pipe.flags = QV_CONN_PIPE;
  qvm::SetField(pipe.pipeName, "\\\\.\\pipe\\c");
  for (tagNetConnInfo* info : {&tcp, &pipe}) {
    INETClient client(info);
    char err[512];
    ASSERT_EQ(client.NETConnect(home_.c_str(), err), 1);
    // 70000 is well above the 8192 minRecv, so the reply exceeds the size the caller asked to
    // read.
    for (size_t size : {1u, 100u, 70000u}) {
      std::string body(size, 'q');
      ASSERT_EQ(client.NETCommand(1, body.data(), body.size(), 8192), size);
      EXPECT_EQ(std::memcmp(client.GetRecv(), body.data(), size), 0);
      // The caller may read minRecv bytes whatever the reply's length.
      for (size_t i = size; i < std::max<size_t>(size, 8192) + 1024; ++i) ASSERT_EQ(client.GetRecv()[i], 0) << i;
    }
    EXPECT_EQ(client.NETShutdown(), 1);
    // A second shutdown finds nothing open and returns 0.
    EXPECT_EQ(client.NETShutdown(), 0);
  }
}

TEST_F(ClientTest, AFailedExchangeReturnsZeroAndReconnectStartsAgain) {
  tagNetConnInfo info = Tcp();
  INETClient client(&info);
  char err[512];
  ASSERT_EQ(client.NETConnect(home_.c_str(), err), 1);
  // The failed exchange leaves the client unconnected, so the next command also returns 0 until
  // NETConnect runs again.
  EXPECT_EQ(client.NETCommand(2, "x", 1, 0), 0u);  // the handler closes the connection
  EXPECT_EQ(client.NETCommand(1, "x", 1, 0), 0u);
  ASSERT_EQ(client.NETConnect(home_.c_str(), err), 1);
  EXPECT_EQ(client.NETCommand(1, "x", 1, 0), 1u);
}

// Shipped installs have no [network] least_timeout_s: a peer that answers later
// than the record's own time-out (or one the record leaves unset) is still
// waited for, as every socket time-out is at least ten minutes.
TEST_F(ClientTest, WithoutTheSettingAPeerIsGivenTenMinutesWhateverTheRecordAsks) {
  qvplat::ReloadSettings();  // the install folder holds no config/settings.ini
  struct Case {
    const char* what;
    bool pipe;
    uint32_t seconds;  // the record's send and receive time-outs
  } cases[] = {{"one second over TCP", false, 1}, {"unset over the local socket", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tagNetConnInfo info = Tcp();
    if (c.pipe) {
      info = tagNetConnInfo{};
      info.flags = QV_CONN_PIPE;
      qvm::SetField(info.pipeName, "\\\\.\\pipe\\c");
    }
    info.sendTimeout = info.recvTimeout = c.seconds;
    INETClient client(&info);
    // Both a one-second record and an unset one come out at 600000 ms.
    EXPECT_EQ(client.ReceiveTimeoutMs(), 600u * 1000);
    char err[512];
    ASSERT_EQ(client.NETConnect(home_.c_str(), err), 1);
    // Command 3 answers after kSlowAnswerMs, longer than the record's own one second.
    EXPECT_EQ(client.NETCommand(3, "late", 4, 0), 4u);
    EXPECT_EQ(std::memcmp(client.GetRecv(), "late", 4), 0);
  }
}

TEST_F(ClientTest, NothingToConnectTo) {
  tagNetConnInfo info = Tcp();
  // Port 0 cannot connect. QV_CONN_PATH fails with no localPath set, and a client with a null
  // record fails both to connect and to send.
  info.port = 0;
  char err[512];
  EXPECT_EQ(INETClient(&info).NETConnect(home_.c_str(), err), 0);
  info = Tcp();
  info.flags = QV_CONN_PATH;
  EXPECT_EQ(INETClient(&info).NETConnect(home_.c_str(), err), 0);
  INETClient none(nullptr);
  EXPECT_EQ(none.NETConnect(home_.c_str(), err), 0);
  EXPECT_EQ(none.NETCommand(1, "x", 1, 0), 0u);
}

}  // namespace

namespace {

// The header and body of the one frame a plain listener receives.
struct Received {
  tagNetHeader header{};
  std::string body;
};

// Binds port 0 on loopback and reads back the chosen port with getsockname. The peer thread reads
// one header, then compressedLength bytes if it is nonzero and rawLength bytes otherwise. It
// closes without replying, so the client's command returns 0. readAll stops at end of stream,
// leaving any unread bytes zero.
Received OneFrame(bool raw, const std::string& data) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  Received got;
  std::thread peer([&] {
    int fd = accept(listener, nullptr, nullptr);
    auto readAll = [&](void* out, size_t n) {
      for (size_t done = 0; done < n;) {
        ssize_t r = read(fd, static_cast<char*>(out) + done, n - done);
        if (r <= 0) return;
        done += static_cast<size_t>(r);
      }
    };
    readAll(&got.header, sizeof got.header);
    got.body.resize(got.header.compressedLength ? got.header.compressedLength : got.header.rawLength);
    readAll(got.body.data(), got.body.size());
    close(fd);
  });
  tagNetConnInfo info{};
  info.flags = QV_CONN_TCP | QV_PROXY_NONE;
  qvm::SetField(info.host, "127.0.0.1");
  info.port = ntohs(address.sin_port);
  info.connectTimeout = info.sendTimeout = info.recvTimeout = 5;
  INETClient client(&info);
  char err[512];
  EXPECT_EQ(client.NETConnect("/tmp/", err), 1);
  const unsigned long n = raw ? client.NETCommandRaw(7, data.data(), data.size(), 0)
                              : client.NETCommand(7, data.data(), data.size(), 0);
  EXPECT_EQ(n, 0u);  // the listener closes without a reply
  // Joining before returning makes sure the thread has finished writing got.
  peer.join();
  close(listener);
  return got;
}

// NETCommandRaw sends the 70000 bytes as they are, with compressedLength 0. NETCommand packs the
// same repeating bytes into fewer bytes on the wire.
TEST(RawRequests, LeaveUncompressed) {
  const std::string data(70000, 'q');  // compresses well
  const Received raw = OneFrame(true, data);
  EXPECT_EQ(raw.header.command, 7u);
  EXPECT_EQ(raw.header.rawLength, data.size());
  EXPECT_EQ(raw.header.compressedLength, 0u);
  EXPECT_TRUE(raw.body == data);
  const Received packed = OneFrame(false, data);
  EXPECT_NE(packed.header.compressedLength, 0u);
  EXPECT_LT(packed.body.size(), data.size());
}

}  // namespace
