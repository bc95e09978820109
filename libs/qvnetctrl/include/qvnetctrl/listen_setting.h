// The [system] listen value of the daemon's config/system.ini, "<port>|<pipe
// name>": where the daemon listens and where the relay and the consoles find
// it. Read here once for all of them, so they never disagree on a value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* kNETDefaultPipeName = "\\\\.\\pipe\\qorsys\\query";
constexpr const char* kNETDefaultListen = "9981|\\\\.\\pipe\\qorsys\\query";

struct NETListenSetting {
  uint32_t port = 9981;  // the number before '|' (decimal, wrapping as the ini reads numbers)
  std::string pipeName = kNETDefaultPipeName;
};

// An empty value gives the defaults. A value without a pipe name (no '|', or
// nothing after it) keeps the default pipe; the name ends at a further '|'
// (each end cuts a long one itself: NETKeptPipeName).
NETListenSetting NETParseListen(std::string_view value);

// The pipe a stored name stands for: the default one for an empty name.
std::string NETListenPipe(const std::string& pipeName);
