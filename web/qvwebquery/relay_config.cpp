#include "qvwebquery/relay_config.h"

#include <cstdlib>
#include <cstring>

#include "qvinfoctrl/ini_ctrl.h"
#include "qvnetctrl/listen_setting.h"
#include "qvnetctrl/pipe_path.h"

void RelayParseListen(const char* listen, RelayConfig* config) {
  // Read as the daemon reads it: a value of only a port keeps the default pipe.
  const NETListenSetting setting = NETParseListen(listen);
  // The port is a 16-bit value, as the daemon stores it.
  config->port = static_cast<uint16_t>(setting.port & 0xFFFF);
  if (config->port == 0) config->port = 9981;
  config->pipeName = NETKeptPipeName(setting.pipeName);
}

void RelayReadConfig(const std::string& path, RelayConfig* config) {
  IQVIniCtrl ini("%s", path.c_str());
  config->access = static_cast<uint32_t>(ini.GetInt("system", "access", -1));
  char listen[128];
  ini.GetString("system", "listen", kNETDefaultListen, listen, sizeof(listen));
  RelayParseListen(listen, config);
  const size_t slash = path.rfind('/');
  config->keyPath = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "relay.key";
}
