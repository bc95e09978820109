// A server on the pool service for the protocol tests and the benchmarks.
// usage: frame_test_server [--port N] [--pipe NAME] [--max N] [--cap N]
// Prints "ready <tcp port>" once listening and serves until its stdin closes.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "qvnetctrl/pool_service.h"
#include "qvnetctrl/srv_ctrl.h"
#include "qvnetctrl/traffic.h"
#include "test_pool.h"

namespace {

IPoolService* g_pool = nullptr;

uint32_t ThreadCount() {
  uint32_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class TestSession : public ISRVCommand {
 public:
  const tagCmdEntry* GetCommandTable() override {
    static const tagCmdEntry table[] = {
        {0, 1, static_cast<SRVHandler>(&TestSession::Echo)},
        {0, 2, static_cast<SRVHandler>(&TestSession::Refuse)},
        {0, 3, static_cast<SRVHandler>(&TestSession::Silent)},
        {65536, 4, static_cast<SRVHandler>(&TestSession::ZeroTail)},
        {8, 5, static_cast<SRVHandler>(&TestSession::Generate)},
        {4, 6, static_cast<SRVHandler>(&TestSession::Stats)},
        {0, 7, static_cast<SRVHandler>(&TestSession::Peer)},
        // The frame with which a relay names its client, taken as the daemon takes it.
        {8, 2040, static_cast<SRVHandler>(&TestSession::RelayClient)},
        {0, 0, nullptr},
    };
    return table;
  }

 private:
  bool Echo(char* body) { return PostData(body, ReceivedCount()) != 0; }
  bool Refuse(char*) { return false; }
  bool RelayClient(char*) {
    const uint32_t code = 0;
    const bool replied = PostData(&code, sizeof code) != 0;
    ChainAfresh();
    return replied;
  }
  bool Silent(char*) { return true; }

  // How many bytes past the body, up to the row's buffer size, are not zero.
  bool ZeroTail(char* body) {
    uint32_t reply[2] = {0, ReceivedCount()};
    for (uint32_t i = ReceivedCount(); i < 65536; ++i) reply[0] += body[i] != 0;
    return PostData(reply, sizeof(reply)) != 0;
  }

  // {u32 size, u32 random}: a reply of that many bytes, text or random.
  bool Generate(char* body) {
    uint32_t size, random;
    std::memcpy(&size, body, 4);
    std::memcpy(&random, body + 4, 4);
    std::vector<char> out(size);
    if (random) {
      std::mt19937 gen(size);
      for (auto& c : out) c = static_cast<char>(gen());
    } else {
      static const char text[] = "the quick brown fox jumps over the lazy dog 0123456789\n";
      for (size_t i = 0; i < out.size(); ++i) out[i] = text[i % (sizeof(text) - 1)];
    }
    return PostData(out.data(), out.size()) != 0;
  }

  // {u32 ticks}: advances the minute tick, then reports {live, idle, threads, tick}.
  bool Stats(char* body) {
    uint32_t ticks;
    std::memcpy(&ticks, body, 4);
    for (uint32_t i = 0; i < ticks; ++i) NETSetMinuteTick();
    uint32_t reply[4];
    g_pool->GetCounts(&reply[0], &reply[1]);
    reply[2] = ThreadCount();
    reply[3] = NETMinuteTick();
    return PostData(reply, sizeof(reply)) != 0;
  }

  bool Peer(char*) {
    std::string text = std::to_string(PeerAddress()) + " " + PeerText() + "|";
    return PostData(text.data(), text.size()) != 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  uint32_t port = 0, maxConn = 0, cap = 0;
  std::string pipe;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--port") port = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    else if (opt == "--pipe") pipe = argv[i + 1];
    else if (opt == "--max") maxConn = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    else if (opt == "--cap") cap = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  IPoolService pool;
  g_pool = &pool;
  pool.factory = [] { return static_cast<ISRVCtrl*>(new TestSession); };
  pool.IOPolicy(IPoolService::kPipeName, pipe.data(), 0);
  pool.IOPolicy(IPoolService::kMaxConnections, &maxConn, 0);
  pool.IOPolicy(IPoolService::kFrameCap, &cap, 0);
  // Load tests open many connections from one address; the bound per address has tests of its own.
  uint32_t perAddress = 1u << 20;
  pool.IOPolicy(IPoolService::kMaxPreLogonPerAddress, &perAddress, 0);
  // Its sessions never log on: with a cap, they would otherwise be closed after the time before logon.
  uint32_t preLogonMs = UINT32_MAX;
  pool.IOPolicy(IPoolService::kPreLogonMs, &preLogonMs, 0);
  char err[128] = {};
  bool ok;
  if (port == 0) {  // any free port
    ok = StartOnFreePort(&pool, err) != 0;
  } else {
    pool.IOPolicy(IPoolService::kTcpPort, &port, 0);
    ok = pool.Create(err) != 0;
  }
  if (!ok) {
    std::fprintf(stderr, "create failed: %s\n", err);
    return 1;
  }
  std::printf("ready %u\n", pool.ListeningPort());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  pool.Destory();
  return 0;
}
