// Feeds request bodies of arbitrary bytes to a daemon session, one well-formed
// frame per record, so the fuzzer spends its time in the logon blocks and in
// the bodies the handlers parse rather than in the framing (which has its own
// target). The daemon runs in process over a scratch install folder.
//
// Input: byte 0 bit 0 logs the session on as the built-in administrator
// first (console commands are reached), bit 1 as the file-service client
// "fuzz" instead, whose home folder lies in the scratch folder and which may
// do everything (the file commands are reached). Then records: u8 row of the command table (modulo the
// rows), u16 body length (little-endian, at least 1), the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/install_path.h"
#include "platform/settings.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/cmd_table.h"
#include "qvdaemon/system_module.h"
#include "qvflsrv/fl_service.h"
#include "qvmemory/data.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"

namespace {

class FuzzSession : public CCmdSession {
 public:
  int SendData(QVMData* frame) override {
    frame->Release();
    return 1;
  }
  uint32_t Expected() const { return ExpectedToken(); }
};

std::string g_folder;
std::string g_home;
constexpr const char* kFileClient = "fuzz";

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
  std::filesystem::remove_all(g_home, ec);
}

CSystemModule* Daemon() {
  static CSystemModule* module = [] {
    char folder[] = "/tmp/qvdfuzz.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    g_folder = folder;
    // An account's home never lies in the install folder: beside it.
    char home[] = "/tmp/qvdfuzzh.XXXXXX";
    if (!mkdtemp(home)) std::abort();
    g_home = home;
    std::atexit(RemoveFolder);
    setenv("QORSYS_HOME", (std::string(folder) + "/").c_str(), 1);
    qvplat::ResetInstallFolder();
    qvplat::ReloadSettings();
    if (!QVPlusInitialize()) std::abort();
    auto* m = new CSystemModule();  // lives for the whole run
    CSystemModule::StartOptions options;
    options.tcpPort = 0;
    std::string error;
    if (!m->Start(options, &error)) std::abort();
    tagAccountFLService account{};
    qvm::SetField(account.name, kFileClient);
    qvm::SetField(account.password, kFileClient);
    qvm::SetField(account.homepath.path, g_home);
    account.homepath.access = 0xFFFFFFFF;
    account.expiry = 99991231;
    account.cardPolicy = 1;
    account.type = 1;
    if (!m->FLService() || m->FLService()->SetUserInfo(0, &account) != 0) std::abort();
    return m;
  }();
  return module;
}

bool SendFrame(FuzzSession& session, uint32_t command, const void* body, uint32_t length) {
  tagNetHeader header{session.Expected(), command, length, 0};
  return session.Feed(&header, sizeof header) && session.Feed(body, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Daemon();
  size_t rows = 0;
  const tagCmdRow* table = QVDCommandRows(&rows);
  FuzzSession session;
  if (!session.OnConnect()) return 0;
  if (data[0] & 3) {
    const bool console = (data[0] & 1) != 0;
    tagLogonBlock block{};
    qvm::SetField(block.user, console ? "admin" : kFileClient);
    qvm::SetField(block.password, console ? kQVDDefaultAdminPassword : kFileClient);
    block.type = console ? 0 : 1;
    const uint32_t command = console ? 3001 : 3221;  // tagReqSafeLogin has the logon block's layout
    if (!SendFrame(session, command, &block, sizeof block)) {
      session.OnClose();
      return 0;
    }
  }
  size_t at = 1;
  while (size - at >= 3) {
    const tagCmdRow& row = table[data[at] % rows];
    size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (length > size - at) length = size - at;
    if (length == 0) break;
    if (!SendFrame(session, row.command, data + at, static_cast<uint32_t>(length))) break;
    at += length;
  }
  session.OnClose();
  return 0;
}
