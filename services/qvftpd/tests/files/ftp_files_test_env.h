// A domain in a temporary install folder and a session around the file side:
// a real control connection on loopback (the test holds the client's end), the
// session's replies collected as lines.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ftp_data_conn.h"
#include "ftp_session_io.h"
#include "ftp_virtual_fs.h"
#include "platform/socket.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "service_test_env.h"
#include "../../../qvftpsrv/ftp_domain_store.h"

// Implements the session interface that the file commands use. Replies are stored as text lines
// instead of being sent. The control socket is a real loopback connection whose client end the
// test holds, so code that reads the control connection during a transfer (ABOR, a lost client)
// sees real traffic.
class TestSession : public IFtpSessionIO {
 public:
  explicit TestSession(CQVFTPService& service) : service_(service), vfs_(*this), data_(*this) {
    qvplat::ListenResult l = qvplat::TcpListen(0, 1);
    uint16_t port = qvplat::LocalPort(l.fd.Get());
    client_ = qvplat::TcpConnect("127.0.0.1", port, 2000);
    control_ = qvplat::Accept(l.fd.Get(), 2000, nullptr);
    const unsigned char address[4] = {127, 0, 0, 1};
    online_ = service_.Online().OnLogon("tester", address, "");
  }
  ~TestSession() override { service_.Online().Logout(online_, nullptr); }

  void Reply(std::string_view line) override { replies.emplace_back(line); }
  // The domain's text for the slot has its trailing CR and LF stripped, so a stored reply compares
  // equal to what Slot() builds for the same code and slot.
  void ReplyCode(int code, uint32_t slot) override {
    std::string text = service_.Store().Message(slot);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    replies.push_back(std::to_string(code) + " " + text);
  }
  CQVFTPService& Service() override { return service_; }
  const char* UserName() const override { return "tester"; }
  uint32_t UserId() const override { return userId; }
  uint64_t OnlineId() const override { return online_; }
  bool Compressed() const override { return compressed; }
  int ControlSocket() const override { return control_.Get(); }
  // The buffer and a pointer to its fill count are handed out. Bytes the session reads from the
  // control socket but does not consume stay in input_, where Pending() shows them.
  FtpControlInput ControlInput() override { return FtpControlInput{input_, &fill_, sizeof input_}; }
  void SetLastActivity(uint32_t) override {}
  // No stop is ever requested here, so only client traffic, the data connection or the account can
  // end a transfer.
  bool StopRequested() const override { return false; }
  CFtpVirtualFS& VirtualFS() override { return vfs_; }
  CFtpDataConn& DataConn() override { return data_; }

  std::string Last() const { return replies.empty() ? std::string() : replies.back(); }
  // The text of a slot as a coded reply carries it.
  std::string Slot(int code, uint32_t slot) {
    std::string text = service_.Store().Message(slot);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return std::to_string(code) + " " + text;
  }
  // The client's end of the control connection.
  int Client() const { return client_.Get(); }
  void CloseClient() { client_.Reset(); }
  std::string Pending() const { return std::string(input_, fill_); }

  // Public so tests can set the logged-on user and MODE Z and clear the replies between commands.
  std::vector<std::string> replies;
  uint32_t userId = 0;
  bool compressed = false;

 private:
  CQVFTPService& service_;
  CFtpVirtualFS vfs_;
  CFtpDataConn data_;
  qvplat::UniqueFd client_;
  qvplat::UniqueFd control_;
  uint64_t online_ = 0;
  char input_[4096] = {};
  size_t fill_ = 0;
};

// One domain with an install folder under /tmp.
class FtpFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestClock(20261214, 120000);
    qvm::SetField(record_.name, "main");
    record_.id = 1;
    service_ = std::make_unique<CQVFTPService>(&record_, &log_, (root_ / "ftpdomains/main/").c_str(), 0, 0);
  }
  // The service is destroyed before the fixture's destructor runs. A derived fixture must
  // therefore drop its sessions in its own TearDown first, as FtpTransfer does.
  void TearDown() override { service_.reset(); }

  // Maps a virtual name to a real folder with access bits and a quota in MB.
  static tagMapedPath Mapping(const std::string& name, const std::string& path, uint32_t access, uint32_t quotaMB = 0) {
    tagMapedPath m{};
    qvm::SetField(m.name, name);
    qvm::SetField(m.path, path);
    m.access = access;
    m.quotaMB = quotaMB;
    return m;
  }
  // Adds a user whose home is home/ in the test folder; returns its id.
  uint32_t AddUser(const std::string& name, uint32_t homeAccess, std::vector<tagMapedPath> maps = {},
                   std::vector<std::string> groups = {}) {
    auto u = std::make_unique<tagAccountFTPUser>();
    qvm::SetField(u->name, name);
    u->expiry = 99991231;
    u->homepath = Mapping("", Folder("home"), homeAccess);
    for (size_t i = 0; i < maps.size(); ++i) u->mapedpath[i] = maps[i];
    for (size_t i = 0; i < groups.size(); ++i) qvm::SetField(u->ingroup[i], groups[i]);
    EXPECT_EQ(service_->SetUserInfo(0, u.get(), "admin"), 0u);
    return u->id;
  }
  uint32_t AddGroup(const std::string& name, std::vector<tagMapedPath> maps) {
    auto g = std::make_unique<tagAccountFTPGroup>();
    qvm::SetField(g->name, name);
    for (size_t i = 0; i < maps.size(); ++i) g->mapedpath[i] = maps[i];
    EXPECT_EQ(service_->SetGroupInfo(0, g.get(), "admin"), 0u);
    return g->id;
  }
  // A folder inside the test folder, created, without a trailing '/'.
  std::string Folder(const std::string& name) {
    std::string path = root_ / name;
    std::filesystem::create_directories(path);
    return path;
  }
  // The session is logged on to the virtual file system directly, skipping USER and PASS, so the
  // account's mappings are in force from the first command.
  std::unique_ptr<TestSession> LoggedOn(uint32_t id) {
    auto s = std::make_unique<TestSession>(*service_);
    s->userId = id;
    s->VirtualFS().Logon(id);
    return s;
  }

  TestRoot root_;
  tagFtpDomain record_{};
  // Declared after root_ so that the test folder exists, and its path is valid, when the log
  // control is built with it.
  IQVLogCtrl log_{0, "%sloginfo/", root_.Path().c_str()};
  std::unique_ptr<CQVFTPService> service_;
};
