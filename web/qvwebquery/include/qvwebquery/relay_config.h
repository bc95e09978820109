// Where the relay finds the daemon: [system] access and listen of the daemon's
// config/system.ini, read from the install folder the relay shares with it.
//   access  bit 0: try TCP to 127.0.0.1; bit 1: try the pipe (default -1: both)
//   listen  "<port>|<pipe name>", default "9981|\\.\pipe\qorsys\query"; port 0
//           means 9981; without '|' there is no pipe.
#pragma once
#include <cstdint>
#include <string>

struct RelayConfig {
  uint32_t access = 0xFFFFFFFF;
  uint16_t port = 9981;
  std::string pipeName;     // empty: no pipe
  std::string host = "127.0.0.1";

  bool TryTcp() const { return (access & 1) != 0; }
  bool TryPipe() const { return (access & 2) != 0 && !pipeName.empty(); }
};

// Reads the value of listen into config (port and pipe). A pipe name over 63
// characters is cut as the daemon cuts it (NETKeptPipeName).
void RelayParseListen(const char* listen, RelayConfig* config);

// Reads <path> (a missing file gives the defaults).
void RelayReadConfig(const std::string& path, RelayConfig* config);
