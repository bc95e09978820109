// Where the relay finds the daemon: [system] access and listen of the daemon's
// config/system.ini, read from the install folder the relay shares with it;
// and relay.key beside it, the key that proves the relay to the daemon (the
// daemon makes it; the relay's user must be in its group, [network] relay_group).
//   access  bit 0: try TCP to 127.0.0.1; bit 1: try the pipe (default -1: both)
//   listen  "<port>|<pipe name>", default "9981|\\.\pipe\qorsys\query"; port 0
//           means 9981; read by the daemon's own parser (NETParseListen), so a
//           value without a pipe name keeps the default pipe, as the daemon does.
#pragma once
#include <cstdint>
#include <string>

struct RelayConfig {
  uint32_t access = 0xFFFFFFFF;
  uint16_t port = 9981;
  std::string pipeName;     // empty: no pipe
  std::string host = "127.0.0.1";
  std::string keyPath;      // empty: no key (a daemon takes no client's name)

  bool TryTcp() const { return (access & 1) != 0; }
  bool TryPipe() const { return (access & 2) != 0 && !pipeName.empty(); }
};

// Reads the value of listen into config (port and pipe). A pipe name over 63
// characters is cut as the daemon cuts it (NETKeptPipeName).
void RelayParseListen(const char* listen, RelayConfig* config);

// Reads <path> (a missing file gives the defaults); the key is relay.key in its folder.
void RelayReadConfig(const std::string& path, RelayConfig* config);
