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

// The longest pipe name the relay takes; a longer one is dropped (no pipe), not cut.
constexpr size_t kRelayPipeNameMax = 63;

// Reads the value of listen into config (port and pipe). False, with the reason
// in error, when the pipe name is too long (config then has no pipe).
bool RelayParseListen(const char* listen, RelayConfig* config, std::string* error);

// Reads <path> (a missing file gives the defaults). False with a reason in error
// when a value could not be used as it stands; config still holds what could be.
bool RelayReadConfig(const std::string& path, RelayConfig* config, std::string* error);
