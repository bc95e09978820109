#include "qvwebquery/relay_config.h"

#include <cstdlib>
#include <cstring>

#include "qvinfoctrl/ini_ctrl.h"
#include "qvnetctrl/pipe_path.h"

namespace {

const char kDefaultListen[] = "9981|\\\\.\\pipe\\qorsys\\query";

}  // namespace

void RelayParseListen(const char* listen, RelayConfig* config) {
  const char* bar = std::strchr(listen, '|');
  // The port is a 16-bit value, as the daemon stores it.
  unsigned long port = std::strtoul(listen, nullptr, 10);
  config->port = static_cast<uint16_t>(port & 0xFFFF);
  if (config->port == 0) config->port = 9981;
  config->pipeName = bar ? NETKeptPipeName(bar + 1) : std::string();
}

void RelayReadConfig(const std::string& path, RelayConfig* config) {
  IQVIniCtrl ini("%s", path.c_str());
  config->access = static_cast<uint32_t>(ini.GetInt("system", "access", -1));
  char listen[128];
  ini.GetString("system", "listen", kDefaultListen, listen, sizeof(listen));
  RelayParseListen(listen, config);
}
