// Exchanges per second through the web query relay beside direct TCP to the same
// frame server (frame_test_server, echo command 1), one connection each:
//   direct TCP         INETClient over TCP to the frame server
//   relay in process   the relay library's Exchange to the frame server, no HTTP,
//                      frames sent raw (no zlib on either end)
//   relay over HTTP    INETClient with the SOAP flag -> the webquery program -> frame server
// usage: webquery_bench --port FRAME_SERVER_PORT --relay-port WEBQUERY_PORT [--seconds S]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/install_path.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvwebquery/relay.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double ClientRate(tagNetConnInfo info, double seconds, const std::string& body) {
  INETClient client(&info);
  char err[512];
  if (!client.NETConnect(qvplat::InstallFolder().c_str(), err)) return -1;
  long done = 0;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (client.NETCommand(1, body.data(), body.size(), 0) != body.size()) return -1;
    ++done;
  }
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

double RelayRate(CQVWebRelay& relay, double seconds, const std::string& body) {
  RelayBlock va;
  std::string open(8, '\0');
  if (relay.Exchange(open.data(), open.size(), &va) != kRelayDone || va.Data()[0] == '1') return -1;
  std::string id(va.Data(), 8);
  uint32_t token = 0;
  long done = 0;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    tagNetHeader h{token, 1, static_cast<uint32_t>(body.size()), 0};
    std::string vr = id + std::string(reinterpret_cast<const char*>(&h), sizeof(h)) + body;
    if (relay.Exchange(vr.data(), vr.size(), &va) != kRelayDone || va.Size() != 16 + body.size()) return -1;
    std::memcpy(&token, va.Data(), 4);
    ++done;
  }
  relay.Exchange(id.data(), id.size(), &va);
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  uint16_t port = 0, relayPort = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (opt == "--port") port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
    else if (opt == "--relay-port") relayPort = static_cast<uint16_t>(std::atoi(argv[i + 1]));
  }
  if (!port || !relayPort) {
    std::fprintf(stderr, "usage: webquery_bench --port P --relay-port R [--seconds S]\n");
    return 2;
  }
  TempFolder home;  // removed on every way out
  setenv("QORSYS_HOME", home.Path().c_str(), 1);
  qvplat::ResetInstallFolder();
  RelayConfig config;
  config.access = 1;
  config.port = port;
  CQVWebRelay relay(config);

  std::printf("One connection, echo of the request body, %.1f s each\n%-8s %-7s %-18s %12s %10s\n", seconds, "body",
              "kind", "path", "exchanges/s", "vs direct");
  std::mt19937 random(7);
  for (size_t size : {100, 4096, 65536}) {
    for (bool text : {true, false}) {
      // Text compresses well (zlib works on both ends); random bytes do not.
      std::string body(size, '\0');
      for (size_t i = 0; i < size; ++i)
        body[i] = text ? "the quick brown fox jumps over the lazy dog "[i % 44] : static_cast<char>(random());
      tagNetConnInfo info{};
      info.flags = QV_CONN_TCP | QV_PROXY_NONE;
      qvm::SetField(info.host, "127.0.0.1");
      info.port = port;
      info.sendTimeout = info.recvTimeout = 60;
      double direct = ClientRate(info, seconds, body);
      double inProcess = RelayRate(relay, seconds, body);
      info.flags = QV_CONN_SOAP | QV_PROXY_NONE;
      qvm::SetField(info.soapHost, "127.0.0.1");
      info.soapPort = relayPort;
      double http = ClientRate(info, seconds, body);
      auto row = [&](const char* name, double rate) {
        std::printf("%-8zu %-7s %-18s %12.0f %10s\n", size, text ? "text" : "random", name, rate,
                    direct > 0 && rate > 0 ? std::to_string(rate / direct).substr(0, 5).c_str() : "-");
      };
      row("direct TCP", direct);
      row("relay in process", inProcess);
      row("relay over HTTP", http);
    }
  }
  return 0;
}
