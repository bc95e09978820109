// webquery: the relay between SOAP clients on HTTP and the daemon of this install
// folder. Reads [system] access and listen of config/system.ini to find the
// daemon, serves /qorsystem/webquery.WSDL, prints "ready <port>" once listening
// and runs until SIGTERM or SIGINT.
// usage: webquery [--port N] [--bind IPV4] [--system-ini PATH]
//   defaults: [webquery] port (80) and bind (0.0.0.0) of config/settings.ini,
//   <install folder>config/system.ini
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_host.h"
#include "platform/install_path.h"
#include "platform/settings.h"
#include "platform/stop_signal.h"
#include "qvwebquery/relay.h"
#include "qvwebquery/relay_config.h"

int main(int argc, char** argv) {
  qvplat::BlockStopSignals();
  long port = qvplat::SettingInt("webquery", "port", 80);
  std::string bind = qvplat::SettingText("webquery", "bind", "0.0.0.0");
  std::string systemIni = qvplat::InstallFolder() + "config/system.ini";
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "webquery: %s needs a value\n", opt.c_str());
      return 2;
    }
    const char* value = argv[++i];
    if (opt == "--port") port = std::strtol(value, nullptr, 10);
    else if (opt == "--bind") bind = value;
    else if (opt == "--system-ini") systemIni = value;
    else {
      std::fprintf(stderr, "usage: webquery [--port N] [--bind IPV4] [--system-ini PATH]\n");
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "webquery: bad port %ld\n", port);
    return 2;
  }
  RelayConfig config;
  RelayReadConfig(systemIni, &config);
  if (!config.TryTcp() && !config.TryPipe())
    std::fprintf(stderr, "webquery: %s allows neither TCP nor a pipe; every session open will fail\n",
                 systemIni.c_str());

  CQVWebRelay relay(config);
  WebQueryHost host(relay);
  std::string why;
  if (!host.Start(bind, static_cast<uint16_t>(port), &why)) {
    std::fprintf(stderr, "webquery: %s\n", why.c_str());
    return 1;
  }
  std::printf("ready %u\n", host.Port());
  std::fflush(stdout);
  int sig = qvplat::WaitStopSignal();
  std::fprintf(stderr, "webquery: signal %d, stopping\n", sig);
  host.Stop();
  return 0;
}
