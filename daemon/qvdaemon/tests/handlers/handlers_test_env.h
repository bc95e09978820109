// Shared set-up of the handler tests: a daemon (system module and command
// pool) started in a fresh install folder on a free loopback port, and a
// console that speaks to it through the real frame-protocol client.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvrecords/daemon_records.h"
#include "qvdaemon/system_module.h"
#include "qvinfoctrl/schedule_checks.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/install.h"
#include "qvtimer/clock.h"
#include "temp_folder.h"
#include "test_clock.h"

inline constexpr uint32_t kClosed = 0xFFFFFFFFu;
inline constexpr const char* kAdminPassword = kQVDDefaultAdminPassword;


// One console connection. Every call is one request and one reply; a call on
// which the daemon closed the connection gives no reply.
class Console {
 public:
  explicit Console(uint16_t port) {
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    qvm::SetField(info.host, "127.0.0.1");
    info.port = port;
    info.connectTimeout = info.sendTimeout = info.recvTimeout = 20;
    client_ = std::make_unique<INETClient>(&info);
    char error[512] = {};
    connected_ = client_->NETConnect("/tmp/", error) != 0;
  }

  bool Connected() const { return connected_; }

  std::optional<std::string> Call(uint32_t command, const void* body, size_t length) {
    unsigned long n = client_->NETCommand(command, body, length, 0);
    if (n == 0) return std::nullopt;
    return std::string(client_->GetRecv(), n);
  }
  template <class T>
  std::optional<std::string> Call(uint32_t command, const T& body) {
    return Call(command, &body, sizeof body);
  }
  // The reply's first word, kClosed when there was no reply.
  template <class T>
  uint32_t Code(uint32_t command, const T& body) {
    auto reply = Call(command, body);
    if (!reply || reply->size() < 4) return kClosed;
    uint32_t code;
    std::memcpy(&code, reply->data(), 4);
    return code;
  }

  tagConsoleLogonReply Logon(const char* user, const char* password) {
    tagLogonBlock block{};
    qvm::SetField(block.user, user);
    qvm::SetField(block.password, password);
    tagConsoleLogonReply reply{};
    auto data = Call(3001, block);
    if (data && data->size() == sizeof reply) std::memcpy(&reply, data->data(), sizeof reply);
    else reply.result = kClosed;
    if (reply.result == 0) accountId = reply.accountId;
    return reply;
  }

  uint32_t accountId = 0;  // of the last successful logon

 private:
  std::unique_ptr<INETClient> client_;
  bool connected_ = false;
};

// A daemon in a fresh install folder, started before each test and stopped after it.
class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
    ASSERT_TRUE(QVPlusInitialize());
    SetTestClock(20261214, 120000);
    StartDaemon();
  }
  void TearDown() override { StopDaemon(); }

  void StartDaemon() {
    sys_ = std::make_unique<CSystemModule>();
    CSystemModule::StartOptions options;
    options.tcpPort = 0;
    std::string error;
    ASSERT_TRUE(sys_->Start(options, &error)) << error;
    port_ = sys_->TcpPort();
    ASSERT_NE(port_, 0);
  }
  void StopDaemon() {
    if (!sys_) return;
    sys_->Stop();
    sys_.reset();
  }

  // A console logged on as the built-in administrator.
  std::unique_ptr<Console> Admin() { return LoggedOn("admin", kAdminPassword); }
  std::unique_ptr<Console> LoggedOn(const char* user, const char* password) {
    auto c = std::make_unique<Console>(port_);
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->Logon(user, password).result, 0u) << user;
    return c;
  }

  std::string Path(const std::string& relative) const { return home_.Path() + relative; }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }

  TempFolder home_;
  std::unique_ptr<CSystemModule> sys_;
  uint16_t port_ = 0;
};
