// A domain that stops or goes away while a session is in a slow step: the
// session's thread has ended (and so has all it did with the domain) by the
// time the stop returns. The ASan build also reports any use of the freed
// listener or domain by a thread that was left running.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/socket.h"
#include "qvftpd/ftp_server.h"
#include "qvftpsrv/ftp_service.h"
#include "qvmemory/fields.h"
#include "qvrecords/file_rules.h"
#include "service_test_env.h"

namespace {

// One reply line (without CR LF), or "" when the connection ends first.
std::string ReadReply(int fd) {
  std::string line;
  char c;
  while (qvplat::WaitReadable(fd, 10000) == qvplat::Wait::kReady && qvplat::RecvSome(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
  return "";
}

std::string Command(int fd, const std::string& line) {
  const std::string wire = line + "\r\n";
  if (!qvplat::SendAll(fd, wire.data(), wire.size())) return "";
  return ReadReply(fd);
}

// The port of a 227 reply "(h1,h2,h3,h4,p1,p2)", 0 when there is none.
uint16_t PassivePort(const std::string& reply) {
  unsigned h[4], p[2];
  const size_t open = reply.find('(');
  if (open == std::string::npos ||
      std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6)
    return 0;
  return static_cast<uint16_t>(p[0] * 256 + p[1]);
}

class FtpStopDuringASlowStep : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestClock(20261214, 120000);
    FTPInstallServer();
    std::filesystem::create_directories(root_ / "home");
  }

  // Starts a domain on a free loopback port with one user who needs no
  // password, in a folder of its own.
  bool StartDomain(const std::string& folder) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      qvplat::ListenResult probe = qvplat::TcpListen(0, 1);
      const uint16_t port = qvplat::LocalPort(probe.fd.Get());
      probe.fd.Reset();
      tagFtpDomain record{};
      qvm::SetField(record.name, "main");
      record.id = 1;
      record.port = port;
      record.bindAddress = 0x7F000001;
      service_ = std::make_unique<CQVFTPService>(&record, nullptr, (root_ / ("ftpdomains/" + folder + "/")).c_str(), 0, 0);
      auto user = std::make_unique<tagAccountFTPUser>();
      qvm::SetField(user->name, "tester");
      user->passwordKind = 2;
      user->expiry = 99991231;
      qvm::SetField(user->homepath.path, (root_ / "home").c_str());
      user->homepath.access = QV_MAP_READ | QV_MAP_LIST | QV_MAP_SUBFOLDERS;
      EXPECT_EQ(service_->SetUserInfo(0, user.get(), "test"), 0u);
      if (service_->Start("test")) {
        port_ = port;
        return true;
      }
      service_.reset();
    }
    return false;
  }

  TestRoot root_;
  std::unique_ptr<CQVFTPService> service_;
  uint16_t port_ = 0;
};

TEST_F(FtpStopDuringASlowStep, ASessionWaitingForItsDataConnectionHasEndedWhenTheDomainStops) {
  struct Case {
    const char* how;
    void (*end)(std::unique_ptr<CQVFTPService>& service);
  } cases[] = {
      {"the domain is stopped (its listener is freed)", [](auto& service) { service->Stop("test"); }},
      {"the domain is deleted (listener and domain are freed)", [](auto& service) { service.reset(); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(StartDomain("main" + std::to_string(++round)));
    qvplat::UniqueFd control = qvplat::TcpConnect("127.0.0.1", port_, 2000);
    ASSERT_TRUE(control.Valid());
    ASSERT_EQ(ReadReply(control.Get()).substr(0, 4), "220 ");
    ASSERT_EQ(Command(control.Get(), "USER tester").substr(0, 4), "230 ");
    const uint16_t passive = PassivePort(Command(control.Get(), "PASV"));
    ASSERT_NE(passive, 0);
    // The listing waits for a data connection that the client does not open (yet).
    ASSERT_EQ(Command(control.Get(), "LIST").substr(0, 4), "150 ");
    c.end(service_);
    // The session has ended, and with it its passive port: nobody may connect
    // to it any more, let alone make a session that is still running go on
    // with the listing.
    qvplat::UniqueFd data = qvplat::TcpConnect("127.0.0.1", passive, 2000);
    EXPECT_FALSE(data.Valid()) << "the passive port of the stopped session still takes connections";
    if (data.Valid()) {
      // Whatever the session still does with the domain happens now.
      char buffer[4096];
      while (qvplat::WaitReadable(data.Get(), 10000) == qvplat::Wait::kReady &&
             qvplat::RecvSome(data.Get(), buffer, sizeof buffer) > 0) {
      }
    }
    service_.reset();
  }
}

}  // namespace
