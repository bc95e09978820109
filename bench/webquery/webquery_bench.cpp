// Exchanges per second through the web query relay beside direct TCP to the same
// frame server (the pool service with an echo session, in process):
//   direct TCP         INETClient over TCP
//   relay in process   the relay's Exchange, no HTTP (what the relay itself costs)
//   relay over HTTP    INETClient with the SOAP flag -> webquery's HTTP host -> relay
// usage: webquery_bench [--seconds S]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_host.h"
#include "platform/install_path.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvnetctrl/pool_service.h"
#include "qvwebquery/relay.h"
#include "test_pool.h"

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
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
  char tmpl[] = "/tmp/qvwbXXXXXX";
  setenv("QORSYS_HOME", mkdtemp(tmpl), 1);
  qvplat::ResetInstallFolder();

  IPoolService pool;
  pool.factory = [] { return static_cast<ISRVCtrl*>(new EchoSession); };
  char err[128] = {};
  uint16_t port = StartOnFreePort(&pool, err);
  if (!port) {
    std::fprintf(stderr, "pool: %s\n", err);
    return 1;
  }
  RelayConfig config;
  config.access = 1;
  config.port = port;
  CQVWebRelay relay(config);
  WebQueryHost host(relay);
  std::string why;
  if (!host.Start("127.0.0.1", 0, &why)) {
    std::fprintf(stderr, "host: %s\n", why.c_str());
    return 1;
  }

  std::printf("One connection, echo of the request body, %.1f s each\n%-10s %-18s %14s %10s\n", seconds, "body",
              "path", "exchanges/s", "vs direct");
  for (size_t size : {100, 4096, 65536}) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = "abcdefgh"[i % 8] ^ static_cast<char>((i * 2654435761u) >> 29);
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    qvm::SetField(info.host, "127.0.0.1");
    info.port = port;
    info.sendTimeout = info.recvTimeout = 60;
    double direct = ClientRate(info, seconds, body);
    double inProcess = RelayRate(relay, seconds, body);
    info.flags = QV_CONN_SOAP | QV_PROXY_NONE;
    qvm::SetField(info.soapHost, "127.0.0.1");
    info.soapPort = host.Port();
    double http = ClientRate(info, seconds, body);
    auto row = [&](const char* name, double rate) {
      std::printf("%-10zu %-18s %14.0f %10s\n", size, name, rate,
                  direct > 0 && rate > 0 ? std::to_string(rate / direct).substr(0, 5).c_str() : "-");
    };
    row("direct TCP", direct);
    row("relay in process", inProcess);
    row("relay over HTTP", http);
  }
  host.Stop();
  pool.Destory();
  return 0;
}
