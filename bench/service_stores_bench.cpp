// Account stores of the services: the cost of one FTP account change (which
// rewrites the domain's list and the changed account's file) with 1,000 and
// 10,000 users, and file-service logon checks per second with 10,000 accounts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvtimer/clock.h"

namespace {

// Every call makes a new unique folder, so no two benchmark runs share store files.
std::string MakeRoot() {
  char tmpl[] = "/tmp/qvbench.XXXXXX";
  return std::string(mkdtemp(tmpl)) + "/";
}

// A domain folder with n users, written the way the store writes it.
std::string MakeDomain(int n) {
  // The domain sits two levels below the root, which is why cleanup removes folder + "../../".
  const std::string folder = MakeRoot() + "ftpdomains/bench/";
  std::filesystem::create_directories(folder + "users");
  std::ofstream ini(folder + "service.ini", std::ios::binary);
  // User i gets id i + 1, so idmax is n + 1. For n = 1,000, ids run from 1 to 1,000 and idmax is
  // 1,001.
  ini << "[system]\r\nidmax=" << n + 1 << "\r\nmaxonline=0\r\nactive=15\r\n[users]\r\n";
  for (int i = 0; i < n; ++i) {
    ini << "user" << i << "=user" << i << "|" << i + 1 << "\r\n";
    std::ofstream(folder + "users/user" + std::to_string(i) + ".ini", std::ios::binary)
        << "[account]\r\ndisabled=0\r\naccess=99991231|0|0\r\nmaxonline=0\r\npassword=1|pw\r\nusername=User\r\n"
           "memo=\r\n[homepath]\r\ninfo0=2057|0|/\r\npath0=/srv/ftp\r\nmask00=1|0|0|0|0|0|*\r\n";
  }
  return folder;
}

void BM_FtpSetUserInfo(benchmark::State& state) {
  QVTKeepwatch();
  const int n = static_cast<int>(state.range(0));
  const std::string folder = MakeDomain(n);
  tagFtpDomain record{};
  qvm::SetField(record.name, "bench");
  auto service = std::make_unique<CQVFTPService>(&record, nullptr, folder.c_str(), 0, 0);
  auto reply = std::make_unique<tagAnsGetFtpUserInfo>();
  // The middle account. For n = 1,000 this is id 500, which belongs to user499.
  const uint32_t id = static_cast<uint32_t>(n / 2);
  // This fills reply, and its user record is sent back in every later change.
  service->GetUserInfo(id, reply.get());
  int round = 0;
  // The first save after loading rewrites the whole list once; that is not
  // the cost of a change.
  service->SetUserInfo(id, &reply->user, "bench");
  for (auto _ : state) {
    // The memo differs each round, so each call carries a real change.
    qvm::SetField(reply->user.memo, std::to_string(++round));
    if (service->SetUserInfo(id, &reply->user, "bench") != 0) state.SkipWithError("SetUserInfo failed");
  }
  service.reset();
  // Removes the whole root from MakeRoot, after the service has been destroyed.
  std::filesystem::remove_all(folder + "../../");
}
BENCHMARK(BM_FtpSetUserInfo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Adding and deleting an account: both rewrite the domain's list of users.
void BM_FtpAddAndDeleteUser(benchmark::State& state) {
  QVTKeepwatch();
  const int n = static_cast<int>(state.range(0));
  const std::string folder = MakeDomain(n);
  tagFtpDomain record{};
  qvm::SetField(record.name, "bench");
  auto service = std::make_unique<CQVFTPService>(&record, nullptr, folder.c_str(), 0, 0);
  auto user = std::make_unique<tagAccountFTPUser>();
  for (auto _ : state) {
    *user = tagAccountFTPUser{};
    qvm::SetField(user->name, "extra");
    if (service->SetUserInfo(0, user.get(), "bench") != 0) state.SkipWithError("add failed");
    if (service->DelAccount(user->id, 0, "bench") != 0) state.SkipWithError("delete failed");
  }
  service.reset();
  std::filesystem::remove_all(folder + "../../");
}
BENCHMARK(BM_FtpAddAndDeleteUser)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FlLogonCheck(benchmark::State& state) {
  QVTKeepwatch();
  const int n = static_cast<int>(state.range(0));
  const std::string root = MakeRoot();
  {
    // This scope destroys the service before its root folder is removed.
    auto service = std::make_unique<CQVFLService>(0, 0, root.c_str());
    auto account = std::make_unique<tagAccountFLService>();
    // Accounts acct0 to acct{n-1}, all with password "pw" and expiry 99991231. They are added with
    // id 0 before Start.
    for (int i = 0; i < n; ++i) {
      *account = tagAccountFLService{};
      char name[32];
      std::snprintf(name, sizeof name, "acct%d", i);
      qvm::SetField(account->name, name);
      qvm::SetField(account->password, "pw");
      account->expiry = 99991231;
      account->cardPolicy = 1;
      service->SetUserInfo(0, account.get());
    }
    service->Start("bench");
    tagReqSafeLogin block{};
    const uint8_t address[4] = {127, 0, 0, 1};
    int i = 0;
    for (auto _ : state) {
      char name[32];
      // Logons go round the accounts in order: with n = 10,000, the 10,001st iteration reuses
      // acct0.
      std::snprintf(name, sizeof name, "acct%d", i++ % n);
      qvm::SetField(block.user, name);
      qvm::SetField(block.password, "pw");
      uint32_t id = 0, version = 0;
      int64_t online = 0;
      if (service->OnLogon(&block, id, online, version, nullptr, address) != 0) state.SkipWithError("logon failed");
      // Each logon is paired with a logout that uses the id and online values OnLogon filled in.
      service->OnLogout(id, online, "bench");
    }
    state.SetItemsProcessed(state.iterations());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_FlLogonCheck)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
