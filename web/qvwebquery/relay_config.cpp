#include "qvwebquery/relay_config.h"

#include <cstdlib>
#include <cstring>

#include "qvinfoctrl/ini_ctrl.h"

namespace {

const char kDefaultListen[] = "9981|\\\\.\\pipe\\qorsys\\query";

}  // namespace

bool RelayParseListen(const char* listen, RelayConfig* config, std::string* error) {
  const char* bar = std::strchr(listen, '|');
  // The port is a 16-bit value, as the daemon stores it.
  unsigned long port = std::strtoul(listen, nullptr, 10);
  config->port = static_cast<uint16_t>(port & 0xFFFF);
  if (config->port == 0) config->port = 9981;
  config->pipeName.clear();
  if (!bar) return true;
  std::string pipe = bar + 1;
  if (pipe.size() > kRelayPipeNameMax) {
    *error = "pipe name longer than " + std::to_string(kRelayPipeNameMax) + " characters: " + pipe;
    return false;
  }
  config->pipeName = pipe;
  return true;
}

bool RelayReadConfig(const std::string& path, RelayConfig* config, std::string* error) {
  IQVIniCtrl ini("%s", path.c_str());
  config->access = static_cast<uint32_t>(ini.GetInt("system", "access", -1));
  char listen[128];
  ini.GetString("system", "listen", kDefaultListen, listen, sizeof(listen));
  return RelayParseListen(listen, config, error);
}
