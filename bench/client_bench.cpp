// Requests per second of INETClient over direct TCP, through an HTTP CONNECT proxy
// and through a SOCKS5 proxy, against an in-process echo server on the pool
// service; beside them a raw echo of the same bytes through socat.
//
// usage: client_bench --port P [--http-proxy P] [--socks-proxy P] [--socat P] [--seconds S]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/install_path.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvnetctrl/pool_service.h"
#include "qvnetctrl/srv_ctrl.h"
#include "test_pool.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Connects one client with its own copy of info and sends request code 1 carrying body until the
// time is up. A failed connect, or any reply whose length differs from the body's, makes the
// result -1. The caller may change info's flags and proxy port between calls without touching an
// earlier run.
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
  // The rate divides by the measured time, not by seconds, because the last request may finish
  // after the deadline: 20,000 requests over 2.01 s give about 9,950/s.
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

// A raw round-trip baseline with no client framing. It sends frameBytes bytes, reads back exactly
// as many, and repeats; any failed send or receive gives -1.
double EchoRate(uint16_t port, double seconds, size_t frameBytes) {
  qvplat::UniqueFd fd = qvplat::TcpConnect("127.0.0.1", port, 2000);
  if (!fd.Valid()) return -1;
  qvplat::SetNoDelay(fd.Get());
  std::string out(frameBytes, 'e'), in(frameBytes, '\0');
  long done = 0;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (!qvplat::SendAll(fd.Get(), out.data(), out.size()) || !qvplat::RecvAll(fd.Get(), in.data(), in.size()))
      return -1;
    ++done;
  }
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t port = 0, httpProxy = 0, socksProxy = 0, socat = 0;
  double seconds = 2;
  // Options are read in pairs, so a trailing option with no value is ignored. A value that isn't a
  // number reads as 0, which leaves that proxy's or socat's row out.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    uint32_t v = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (opt == "--port") port = v;
    else if (opt == "--http-proxy") httpProxy = v;
    else if (opt == "--socks-proxy") socksProxy = v;
    else if (opt == "--socat") socat = v;
    else if (opt == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  TempFolder home;  // removed on every way out
  // The home is set before the install folder is reset, so ClientRate's InstallFolder() call comes
  // after both.
  setenv("QORSYS_HOME", home.Path().c_str(), 1);
  qvplat::ResetInstallFolder();
  IPoolService pool;
  pool.factory = [] { return static_cast<ISRVCtrl*>(new EchoSession); };
  pool.IOPolicy(IPoolService::kTcpPort, &port, 0);
  char err[128];
  if (!pool.Create(err)) {
    std::fprintf(stderr, "pool: %s\n", err);
    return 1;
  }
  const std::string body(100, 'b');  // a small request, as most console and transfer commands are
  tagNetConnInfo info{};
  qvm::SetField(info.host, "127.0.0.1");
  qvm::SetField(info.proxyHost, "127.0.0.1");
  info.port = port;
  info.sendTimeout = info.recvTimeout = 60;
  std::printf("One connection, 100-byte requests, %.1f s each\n%-22s %14s %10s\n", seconds, "path", "requests/s",
              "vs echo");
  // The socat frame is 116 bytes, the body's 100 plus 16. It is measured once, before any client
  // run.
  double echo = socat ? EchoRate(static_cast<uint16_t>(socat), seconds, 16 + 100) : 0;
  // The ratio is rate / echo cut to five characters: 9,000 against 20,000 gives "0.450". It prints
  // "-" when either side is 0 or -1.
  auto row = [&](const char* name, double rate) {
    std::printf("%-22s %14.0f %10s\n", name, rate,
                echo > 0 && rate > 0 ? std::to_string(rate / echo).substr(0, 5).c_str() : "-");
  };
  // The same info serves every row, and flags are reset each time. proxyHost is set once, and
  // proxyPort is set only for the proxy rows.
  info.flags = QV_CONN_TCP | QV_PROXY_NONE;
  row("direct TCP", ClientRate(info, seconds, body));
  if (httpProxy) {
    info.flags = QV_CONN_TCP | QV_PROXY_HTTP;
    info.proxyPort = httpProxy;
    row("tinyproxy (CONNECT)", ClientRate(info, seconds, body));
  }
  if (socksProxy) {
    info.flags = QV_CONN_TCP | QV_PROXY_SOCKS5;
    info.proxyPort = socksProxy;
    row("dante (SOCKS5)", ClientRate(info, seconds, body));
  }
  if (socat) row("raw echo (socat)", echo);
  pool.Destory();
  return 0;
}
